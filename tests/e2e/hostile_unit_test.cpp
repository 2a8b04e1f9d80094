// A unit that floods the link with answers to other requests, and signals
// that arrive while a write is sending its pieces.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/e2e_support.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "support/recording_clock.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kTemperatureHumidityNode = 0x01;
// A write reads the unit once, onto its screen, before its first piece.
constexpr int kRequestsBeforeFirstPiece = 8;
constexpr std::size_t kPieces = 8;

class HostileUnit : public ::testing::Test {
protected:
    HostileUnit()
    {
        unitsim::UnitConfig config;
        config.serial = "A1";
        config.unitType = kTemperatureHumidityNode;
        config.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, 3);
        bus.sim.AddUnit(config);
    }

    std::size_t PiecesSent() const
    {
        std::size_t pieces = 0;
        for (const auto& request : bus.sim.Requests("A1")) {
            if (request.frame[0] == CMD_WRITE_BLOCK) ++pieces;
        }
        return pieces;
    }

    // unitsetter-cli writing unit ID 9, as a process of its own.
    pid_t StartWrite() const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(UNITSETTER_CLI_PATH, UNITSETTER_CLI_PATH, "--bus", bus.dir.Path().c_str(), "write", "--set",
                    "unit-id=9", "--no-verify", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    bool WaitForFirstPiece() const
    {
        for (int i = 0; i < 2000 && PiecesSent() == 0; ++i) std::this_thread::sleep_for(5ms);
        return PiecesSent() > 0;
    }

    // The exit status, or -1 when the process has not ended within limit
    // (it is then killed).
    static int WaitForExit(pid_t pid, std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    e2e::SimulatedBus bus;
};

TEST_F(HostileUnit, SignalsDuringAHealthyWriteLetItSendEveryPiece)
{
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        bus.sim.ClearRequests("A1");
        bus.sim.SetBlock("A1", unitsim::PlausibleBlock(kTemperatureHumidityNode, 3));
        const pid_t pid = StartWrite();
        ASSERT_TRUE(WaitForFirstPiece());
        ::kill(pid, signal);
        EXPECT_EQ(WaitForExit(pid, 60s), 0);
        EXPECT_EQ(PiecesSent(), kPieces);
        EXPECT_EQ(bus.sim.GetBlock("A1")->at(0), 9) << "the unit ID of the last written block";
    }
}

TEST_F(HostileUnit, ASignalDuringAFloodedWriteEndsItAtTheExchangesTimeLimit)
{
    bus.sim.SetFault("A1", unitsim::Fault::Flood, unitsim::FaultOn(kRequestsBeforeFirstPiece));
    const pid_t pid = StartWrite();
    ASSERT_TRUE(WaitForFirstPiece());
    ::kill(pid, SIGTERM);
    // Nothing stops a piece but the exchange's own time limit at the write's
    // read time-out of 200 ms; the margin is for a loaded machine.
    UnitLink writeLink;
    writeLink.readTimeoutMs = 200;
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(ExchangeTimeLimit(writeLink)) + 10s;
    EXPECT_EQ(WaitForExit(pid, limit), 1);
    EXPECT_EQ(PiecesSent(), 1u);
}

TEST_F(HostileUnit, FloodedWriteEndsByItself)
{
    RecordingClock clock;
    clock.SetIoTimeout(2ms);
    bus.sim.SetFault("A1", unitsim::Fault::Flood, unitsim::FaultOn(kRequestsBeforeFirstPiece));
    const e2e::CliRun run = e2e::RunCliArgs({"--bus", bus.dir.Path(), "write", "--set", "unit-id=9"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(kExchangeFailedText), std::string::npos) << run.err;
    EXPECT_EQ(PiecesSent(), 1u);
}

}  // namespace
