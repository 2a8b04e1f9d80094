// Reading hostile 5 MB property files, beside the floor they are measured
// against: merely reading the same file's lines. Reported, never asserted;
// the target is each within 5 times its floor.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/property_file_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 5 * 1024 * 1024;

// One-byte S1 records with descending addresses over the whole 16-bit
// space, again and again: the first pass starts a segment per record, every
// later record continues one of tens of thousands of segments.
std::string HostileSRecords()
{
    std::string text = "S00600004844521B\r\n";
    char record[32];
    for (unsigned k = 0; text.size() < kFileBytes; ++k) {
        const unsigned address = 0xFFFFu - (k & 0xFFFFu);
        const unsigned sum = 4 + (address >> 8) + (address & 0xFF) + (k & 0xFF);
        std::snprintf(record, sizeof record, "S104%04X%02X%02X\r\n", address, k & 0xFF, ~sum & 0xFF);
        text += record;
    }
    return text;
}

// One-byte S1 records at random addresses: about 146 000 segments, each
// started or continued by a record anywhere in the 16-bit space.
std::string RandomSRecords()
{
    std::string text = "S00600004844521B\r\n";
    char record[32];
    std::uint32_t state = 0x2545F491;  // xorshift: the same file every run
    for (unsigned k = 0; text.size() < kFileBytes; ++k) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const unsigned address = state & 0xFFFFu;
        const unsigned sum = 4 + (address >> 8) + (address & 0xFF) + (k & 0xFF);
        std::snprintf(record, sizeof record, "S104%04X%02X%02X\r\n", address, k & 0xFF, ~sum & 0xFF);
        text += record;
    }
    return text;
}

// All the data on one line of about 5 MB.
std::string SingleLineTiTxt()
{
    std::string text = "@1800\r\n";
    char pair[4];
    for (unsigned k = 0; text.size() < kFileBytes; ++k) {
        std::snprintf(pair, sizeof pair, "%02X ", k & 0xFF);
        text += pair;
    }
    return text + "\r\nq\r\n";
}

// A file that lives for one benchmark.
class BenchFile {
public:
    explicit BenchFile(const std::string& text)
    {
        char pattern[] = "/tmp/bench-property.XXXXXX";
        const int fd = ::mkstemp(pattern);
        m_path = pattern;
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
    }
    ~BenchFile() { ::unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The floor: every line of the file read into a string, nothing parsed.
std::size_t ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::size_t characters = 0;
    for (std::string line; std::getline(in, line);) characters += line.size();
    return characters;
}

template <typename Work>
double MedianSeconds(int runs, Work work)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return Median(samples);
}

void MeasureReader(benchmark::State& state, const std::string& text)
{
    const BenchFile file(text);
    std::vector<MemorySegment> segments;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!ReadPropertyFile(file.Path(), segments)) {
            state.SkipWithError("the reader refused the file");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (samples.empty()) return;
    const double median = Median(samples);
    const double floor = MedianSeconds(21, [&] { benchmark::DoNotOptimize(ReadLines(file.Path())); });
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["segments"] = static_cast<double>(segments.size());
    state.counters["median_ms"] = median * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["x_floor"] = median / floor;  // target: within 5
}

void BM_HostileSRecords(benchmark::State& state) { MeasureReader(state, HostileSRecords()); }
BENCHMARK(BM_HostileSRecords)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RandomSRecords(benchmark::State& state) { MeasureReader(state, RandomSRecords()); }
BENCHMARK(BM_RandomSRecords)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SingleLineTiTxt(benchmark::State& state) { MeasureReader(state, SingleLineTiTxt()); }
BENCHMARK(BM_SingleLineTiTxt)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
