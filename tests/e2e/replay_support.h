#pragma once
// The command line run against a unit that replays a frame trace, tracing
// the run itself, so that a test can hold the run's trace against the one
// replayed.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/trace_file.h"
#include "support/temp_dir.h"
#include "unitsim/simulator.h"

namespace e2e {

struct ReplayedRun {
    CliRun run;
    Trace trace;  // what the run traced
    unitsim::ReplayProgress progress;
    std::vector<std::string> reports;  // what the replaying unit reported during the run
};

// Unit A1 replaying the trace at tracePath on a bus of its own, against
// which unitsetter-cli runs in-process, each run traced to a file of its own.
class ReplayedUnit {
public:
    // tracedUnit: of a trace of several units, the one replayed.
    explicit ReplayedUnit(const std::string& tracePath, bool strict = true, const std::string& tracedUnit = {})
    {
        auto trace = std::make_shared<unitsim::ReplayTrace>();
        std::string error;
        EXPECT_TRUE(unitsim::ReadReplayTraceFile(tracePath, *trace, error, tracedUnit)) << error;
        unitsim::UnitConfig config;
        config.serial = "A1";
        config.replay = unitsim::ReplaySetup{trace, strict, [this](const std::string& report) {
                                                 std::lock_guard lock(mutex_);
                                                 reports_.push_back(report);
                                             }};
        EXPECT_EQ(sim_.AddUnit(config), "A1");
    }
    ~ReplayedUnit() { InstallHidBackend(nullptr); }
    ReplayedUnit(const ReplayedUnit&) = delete;
    ReplayedUnit& operator=(const ReplayedUnit&) = delete;

    // unitsetter-cli --bus BUS --trace FILE args...
    ReplayedRun Run(const std::vector<std::string>& args)
    {
        const std::string tracePath = files_.File("run" + std::to_string(++runs_) + ".trace");
        std::vector<std::string> full = {"--bus", bus_.Path(), "--trace", tracePath};
        full.insert(full.end(), args.begin(), args.end());
        ReplayedRun result;
        result.run = RunCliArgs(full);
        result.trace = ReadTrace(tracePath);
        result.progress = sim_.Replayed("A1");
        std::lock_guard lock(mutex_);
        result.reports = std::exchange(reports_, {});
        return result;
    }

private:
    TempDir files_;
    TempDir bus_;
    std::mutex mutex_;  // reports come on the simulator's thread
    std::vector<std::string> reports_;
    int runs_ = 0;
    unitsim::Simulator sim_{bus_.Path()};
};

// Each frame line's kind, command and reason: what two runs of the same
// unit share, whatever their times and sequence numbers.
inline std::vector<std::string> KindsCommandsAndReasons(const Trace& trace)
{
    std::vector<std::string> lines;
    for (const TraceLine& frame : trace.frames) {
        lines.push_back(frame.kind + " " + std::to_string(frame.command) +
                        (frame.reason.empty() ? "" : " " + frame.reason));
    }
    return lines;
}

}  // namespace e2e
