// Block read and block write over the virtual bus against a simulated unit
// that answers at once, beside the floor they are measured against: eight
// bare request/response round trips of 64-byte messages on the same socket
// type. Reported, never asserted.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "protocol/commands.h"
#include "unitsim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPieces = 8;
constexpr std::size_t kReportLength = 64;

// A unit on a fresh bus, and a link to it with the given time-outs.
struct Bench {
    SimulatedBus bus;
    UnitLink link;

    Bench(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs)
    {
        unitsim::UnitConfig config;
        config.serial = "BENCH";
        bus.sim->AddUnit(config);
        link.readTimeoutMs = readTimeoutMs;
        link.writeTimeoutMs = writeTimeoutMs;
        OpenUnit(1, u"BENCH", link, 1);
    }
    ~Bench() { CloseUnit(link); }
};

// The median time of eight request/response round trips of whole 64-byte
// messages between this thread and an echoing one over SOCK_SEQPACKET, over
// runs: echo(fd) serves until the socket shuts down, ask(fd, message) makes
// one round trip.
template <typename Echo, typename Ask>
double MeasureRoundTripSeconds(int runs, Echo echo, Ask ask)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        return 0;
    }
    std::thread server([&echo, fd = fds[1]] { echo(fd); });
    std::vector<std::uint8_t> message(kReportLength, 0x3F);
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kPieces; ++i) {
            ask(fds[0], message);
        }
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    server.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return Median(samples);
}

// Blocking sends and receives: what a block read cannot beat.
double MeasureFloorSeconds(int runs)
{
    return MeasureRoundTripSeconds(
        runs,
        [](int fd) {
            std::vector<std::uint8_t> message(kReportLength);
            while (::recv(fd, message.data(), message.size(), 0) > 0) {
                ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
            }
        },
        [](int fd, std::vector<std::uint8_t>& message) {
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
            ::recv(fd, message.data(), message.size(), 0);
        });
}

// The same round trips with each side waiting as the program's link and the
// simulator do: the reader polls, then receives without blocking; the server
// polls, receives and answers. Shows how much of a read's distance from the
// bare floor is the waiting pattern itself.
double MeasurePolledSeconds(int runs)
{
    return MeasureRoundTripSeconds(
        runs,
        [](int fd) {
            std::vector<std::uint8_t> message(kReportLength);
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, -1);
                if (::recv(fd, message.data(), message.size(), MSG_DONTWAIT) <= 0) {
                    return;
                }
                ::send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        },
        [](int fd, std::vector<std::uint8_t>& message) {
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            do {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 300);
            } while (::recv(fd, message.data(), message.size(), MSG_DONTWAIT) < 0);
        });
}

void BM_PolledRoundTrips(benchmark::State& state)
{
    for (auto _ : state) {
        state.SetIterationTime(MeasurePolledSeconds(1));
    }
}
BENCHMARK(BM_PolledRoundTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BareRoundTrips(benchmark::State& state)
{
    for (auto _ : state) {
        const double seconds = MeasureFloorSeconds(1);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BareRoundTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BlockRead(benchmark::State& state)
{
    Bench bench(300, 50);
    PropertyBlock block{};
    std::atomic<int> stop{0};
    std::string error;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!ReadPropertyBlock(bench.link, block, &stop, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (samples.empty()) {
        return;
    }
    const double median = Median(samples);
    const double floor = MeasureFloorSeconds(1000);
    state.counters["median_us"] = median * 1e6;
    state.counters["floor_us"] = floor * 1e6;
    state.counters["x_floor"] = median / floor;  // target: within 1.25
    state.counters["x_polled"] = median / MeasurePolledSeconds(1000);
}
BENCHMARK(BM_BlockRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BlockWrite(benchmark::State& state)
{
    Bench bench(200, 300);
    PropertyBlock block{};
    std::atomic<int> stop{0};
    std::string error;
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!WritePropertyBlock(bench.link, block, &stop, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    // The eight 200 ms pauses are mandated; what matters is the rest.
    state.counters["worst_beyond_pauses_ms"] = (worst - 1.6) * 1e3;
    state.counters["worst_x_1.6s"] = worst / 1.6;  // target: within 1.01
}
BENCHMARK(BM_BlockWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
