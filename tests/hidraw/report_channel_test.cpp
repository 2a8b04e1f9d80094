// The hidraw report channel on a SOCK_SEQPACKET socket pair, which keeps
// report boundaries as a hidraw node does.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "link/hidraw_backend.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Report(std::uint8_t fill, std::size_t length = 64)
{
    Bytes report(length, fill);
    report[0] = 0x3F;
    return report;
}

class ReportChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        channel_ = std::make_unique<HidrawReportChannel>(fds[0]);
        peer_ = fds[1];
    }
    void TearDown() override { ClosePeer(); }

    void ClosePeer()
    {
        if (peer_ >= 0) {
            ::close(peer_);
            peer_ = -1;
        }
    }

    void PeerSends(const Bytes& report) const
    {
        ASSERT_EQ(::send(peer_, report.data(), report.size(), 0),
                  static_cast<ssize_t>(report.size()));
    }

    // The next message the peer got, or nothing within a second.
    Bytes PeerReceives() const
    {
        pollfd pfd{peer_, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) != 1) {
            return {};
        }
        std::array<std::uint8_t, 512> buffer{};
        const ssize_t n = ::recv(peer_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        return n > 0 ? Bytes(buffer.begin(), buffer.begin() + n) : Bytes{};
    }

    // Makes the channel's sends block: the peer's queue is full and the peer does not read.
    int FillPeerQueue() const
    {
        const Bytes filler = Report(0xEE);
        int sent = 0;
        while (::send(channel_->Fd(), filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
            ++sent;
        }
        return sent;
    }

    std::unique_ptr<HidrawReportChannel> channel_;
    int peer_ = -1;
};

TEST_F(ReportChannelTest, WritesOneMessagePerReport)
{
    const Bytes first = Report(0x11);
    const Bytes second = Report(0x22);
    EXPECT_EQ(channel_->Write(first, 200ms), IoResult::Ok);
    EXPECT_EQ(channel_->Write(second, 200ms), IoResult::Ok);
    EXPECT_EQ(PeerReceives(), first);
    EXPECT_EQ(PeerReceives(), second);
}

TEST_F(ReportChannelTest, ReadsOneReportPerCall)
{
    const Bytes first = Report(0x33);
    const Bytes second = Report(0x44, 20);
    PeerSends(first);
    PeerSends(second);
    std::array<std::uint8_t, 256> buffer{};
    std::size_t received = 0;
    ASSERT_EQ(channel_->Read(buffer, received, 200ms), IoResult::Ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), first);
    ASSERT_EQ(channel_->Read(buffer, received, 200ms), IoResult::Ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), second);
}

TEST_F(ReportChannelTest, ReadTimesOutWhenNothingComes)
{
    std::array<std::uint8_t, 64> buffer{};
    std::size_t received = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel_->Read(buffer, received, 40ms), IoResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    EXPECT_EQ(received, 0u);
}

TEST_F(ReportChannelTest, ReadAfterThePeerLeftIsAnErrorNotATimeout)
{
    const Bytes last = Report(0x55);
    PeerSends(last);
    ClosePeer();
    std::array<std::uint8_t, 64> buffer{};
    std::size_t received = 0;
    // What came before the end is still delivered.
    ASSERT_EQ(channel_->Read(buffer, received, 5s), IoResult::Ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), last);
    EXPECT_EQ(channel_->Read(buffer, received, 5s), IoResult::Error);
}

TEST_F(ReportChannelTest, WriteAfterThePeerLeftIsAnError)
{
    ClosePeer();
    // Must not raise SIGPIPE either.
    EXPECT_EQ(channel_->Write(Report(0x66), 5s), IoResult::Error);
}

TEST_F(ReportChannelTest, WriteIsBoundedByItsTimeoutAndCompletesLater)
{
    const int queued = FillPeerQueue();
    ASSERT_GT(queued, 0);
    const Bytes stuck = Report(0x77);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel_->Write(stuck, 40ms), IoResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    // The next write finds the previous one still going on.
    EXPECT_EQ(channel_->Write(Report(0x78), 20ms), IoResult::Timeout);

    // Once the peer reads, the report that timed out goes out after the queue.
    for (int i = 0; i < queued; ++i) {
        ASSERT_EQ(PeerReceives(), Report(0xEE));
    }
    EXPECT_EQ(PeerReceives(), stuck);
    const Bytes next = Report(0x79);
    EXPECT_EQ(channel_->Write(next, 1s), IoResult::Ok);
    EXPECT_EQ(PeerReceives(), next);
}

TEST_F(ReportChannelTest, ClosingWhileAWriteWaitsDoesNotHang)
{
    ASSERT_GT(FillPeerQueue(), 0);
    EXPECT_EQ(channel_->Write(Report(0x88), 20ms), IoResult::Timeout);
    channel_.reset();
    // The channel's end is closed: the peer sees its queue and then the end.
    Bytes message;
    int messages = 0;
    while (!(message = PeerReceives()).empty()) {
        ++messages;
    }
    EXPECT_GT(messages, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(peer_, &byte, 1, MSG_DONTWAIT), 0);
}

}  // namespace
