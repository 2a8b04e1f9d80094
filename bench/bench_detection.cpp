// Detection among many HID devices: one unit after N other HID devices on
// hidraw as the kernel shows them (the umockdev testbed of the tests). The
// time of `unitsetter-cli list`, run as a process of its own, beside a floor
// of the program's own start (`unitsetter-cli --version`) plus one
// enumeration and one open of the unit's node. The aim: list within 1.5
// times the floor at every N. Reported, never asserted.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/hidraw_backend.h"
#include "umockdev/mock_hidraw.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Runs the command line as a process of its own; it inherits the testbed's
// environment (umockdev's preload library and its directory), so it sees the
// testbed's devices. Its standard output, or nullopt when it did not end with
// status 0.
std::optional<std::string> RunCliProcess(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<std::string> words{UNITSETTER_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

void BM_ListAmongOtherHidDevices(benchmark::State& state)
{
    if (!mockhidraw::MockHidraw::Available()) {
        state.SkipWithError("umockdev's preload library could not be loaded");
        return;
    }
    const int others = static_cast<int>(state.range(0));
    mockhidraw::MockHidraw mock;
    for (int i = 0; i < others; ++i) {
        mockhidraw::UnitSpec foreign;
        foreign.foreign = true;
        foreign.vendorId = 0x046d;
        foreign.productId = 0xc31c;
        mock.Plug(foreign);
    }
    mockhidraw::UnitSpec unit;
    unit.serial = "A1";
    const std::string node = mock.Nodes(mock.Plug(unit)).at(0);
    const std::shared_ptr<HidBackend> hidraw = MakeHidrawBackend();

    std::vector<double> list, start, enumerateAndOpen;
    for (auto _ : state) {
        auto began = Clock::now();
        const auto listed = RunCliProcess({"list"});
        list.push_back(Milliseconds(Clock::now() - began));
        if (!listed || listed->rfind("units: 1\n", 0) != 0) {
            state.SkipWithError("list did not find the one unit");
            return;
        }
        began = Clock::now();
        const bool started = RunCliProcess({"--version"}).has_value();
        start.push_back(Milliseconds(Clock::now() - began));

        began = Clock::now();
        const std::vector<HidInterfaceInfo> present = hidraw->Enumerate();
        OpenError error = OpenError::None;
        const bool opened = hidraw->Open(node, ShareMode::Shared, error) != nullptr;
        enumerateAndOpen.push_back(Milliseconds(Clock::now() - began));
        if (!started || !opened || present.size() != static_cast<std::size_t>(others) + 1) {
            state.SkipWithError("the floor's start, enumeration or open failed");
            return;
        }
        state.SetIterationTime(list.back() / 1000);
    }
    const double floor = Median(start) + Median(enumerateAndOpen);
    state.counters["list_ms"] = Median(list);
    state.counters["start_ms"] = Median(start);
    state.counters["enumerate_open_ms"] = Median(enumerateAndOpen);
    state.counters["floor_ms"] = floor;
    state.counters["x_floor"] = Median(list) / floor;  // aim: 1.5 at most
}
BENCHMARK(BM_ListAmongOtherHidDevices)
    ->ArgName("others")
    ->Arg(0)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
