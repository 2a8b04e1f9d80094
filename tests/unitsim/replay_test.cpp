// A unit replaying a frame trace: the trace read as the program writes it
// (and refused when it is not), the block it shows, and requests answered as
// traced, renumbered to the live request, or left to the plain unit.

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <utility>

#include "protocol/frame_trace.h"
#include "support/temp_dir.h"
#include "unitsim/raw_client.h"
#include "unitsim/sim_frame.h"
#include "unitsim/simulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using unitsim::TracedExchange;

// Lines written by the program's own trace code.
const auto kTime = std::chrono::system_clock::from_time_t(1710000000);

// Builds one newline-ended trace line with the program's own formatter, so the tests read what the
// program would write. For a failure, frame is the request that failed and bytes is what had
// arrived; for the other kinds frame itself is shown and bytes is ignored.
std::string Line(FrameTraceKind kind, const Bytes& frame, std::string_view reason = {}, const Bytes& bytes = {})
{
    const Bytes& shown = kind == FrameTraceKind::Failed ? bytes : frame;
    // The sequence and command come from frame even for a failure, because the bytes that arrived
    // may be none at all.
    return FormatFrameTraceLine(kTime, kind, frame[1], frame[0], reason, shown) + "\n";
}
std::string Send(const Bytes& f) { return Line(FrameTraceKind::Sent, f); }
std::string Recv(const Bytes& f) { return Line(FrameTraceKind::Received, f); }
std::string Drop(const Bytes& f) { return Line(FrameTraceKind::Dropped, f); }
// The default of no arrived bytes gives a line with nothing after its '|', as when a unit never
// answered.
std::string Fail(const Bytes& request, std::string_view reason, const Bytes& arrived = {})
{
    return Line(FrameTraceKind::Failed, request, reason, arrived);
}
// A '#' line is put together by hand, since the formatter used for the other lines writes
// exchanges only. The parser still reads meaning in some of these texts: a start, an end with its
// count of lost lines, a count of dropped answers.
std::string Comment(const std::string& text) { return "# 2024-03-09 14:05:07.000000 " + text + "\n"; }

// The two data bytes are the offset and the number of bytes wanted, 0x20 being 32. Read(0x40, 0)
// therefore starts 11 40 02 00 20: command, sequence, length, data; two check bytes close the
// frame.
Bytes Read(std::uint8_t sequence, std::uint8_t offset) { return unitsim::MakeFrame(0x11, sequence, Bytes{offset, 0x20}); }
// The answer to a read of offset whose 32 bytes are all `fill`.
Bytes ReadAnswer(std::uint8_t sequence, std::uint8_t offset, std::uint8_t fill)
{
    // 33 is the offset byte plus 32 block bytes. All are set to fill first, then the first is
    // overwritten with the offset. The whole frame is 3 + 33 + 2 = 38 bytes.
    Bytes data(33, fill);
    data[0] = offset;
    return unitsim::MakeFrame(0x11, sequence, data);
}
// The data is the offset followed by the piece, so a 32-byte piece gives a length of 33. The tests
// use the same frame as the unit's answer to a write, so it serves for both Send and Recv.
Bytes Write(std::uint8_t sequence, std::uint8_t offset, const Bytes& piece)
{
    Bytes data = {offset};
    data.insert(data.end(), piece.begin(), piece.end());
    return unitsim::MakeFrame(0x12, sequence, data);
}

// Parses text in one of two ways. Without error, a refused trace fails the test at once; with
// error, the refusal is handed back for the caller to compare, and an accepted trace sets it to
// empty. A refusal test must therefore pass error and expect a text that is not empty.
unitsim::ReplayTrace Parse(const std::string& text, std::string* error = nullptr, std::string_view unit = {})
{
    std::istringstream in(text);
    unitsim::ReplayTrace trace;
    std::string why;
    const bool ok = unitsim::ParseReplayTrace(in, trace, why, unit);
    if (error) {
        *error = ok ? "" : why;
    } else {
        EXPECT_TRUE(ok) << why;
    }
    return trace;
}

TEST(TraceReader, TakesEachExchangeAsTheProgramWritesIt)
{
    const Bytes flooded = Write(0x41, 0x20, Bytes(32, 0x5A));
    const std::string text = Comment("trace started, pid 4242") +               // 1
                             Send(Read(0x40, 0)) + Recv(ReadAnswer(0x40, 0, 1)) +  // 2, 3
                             Send(flooded) +                                     // 4
                             Drop(ReadAnswer(0xC1, 0, 0xEE)) + Drop(ReadAnswer(0xC2, 0, 0xEE)) +
                             Comment("40 more answers to other requests dropped, not traced") +
                             Fail(flooded, "time limit passed") +                // 8
                             "# a note of whoever read it\n" +                  // 9
                             Send(Read(0x42, 0x40)) + Fail(Read(0x42, 0x40), "no header", {0x11, 0x42}) +
                             Send(Read(0x43, 0x60)) +                            // 12: the program was killed
                             Comment("trace started, pid 4343") +
                             Send(Read(0x00, 0x60)) + Fail(Read(0x00, 0x60), "body incomplete", {0x11, 0x00, 0x21, 0x60}) +
                             Comment("trace ended, 3 lines lost");
    const unitsim::ReplayTrace trace = Parse(text);
    ASSERT_EQ(trace.exchanges.size(), 5u);
    EXPECT_EQ(trace.linesLost, 3u);

    const TracedExchange& answered = trace.exchanges[0];
    EXPECT_EQ(answered.line, 2);
    EXPECT_EQ(answered.request, Read(0x40, 0));
    EXPECT_EQ(answered.end, TracedExchange::End::Answered);
    EXPECT_EQ(answered.answer, ReadAnswer(0x40, 0, 1));
    EXPECT_EQ(answered.foreignCount, 0u);

    const TracedExchange& flood = trace.exchanges[1];
    EXPECT_EQ(flood.end, TracedExchange::End::Failed);
    EXPECT_EQ(flood.reason, "time limit passed");
    EXPECT_EQ(flood.foreign, (std::vector<Bytes>{ReadAnswer(0xC1, 0, 0xEE), ReadAnswer(0xC2, 0, 0xEE)}));
    // 2 dropped answers traced whole plus the 40 that the '#' line only counts. The count can
    // therefore be larger than the number of frames in foreign.
    EXPECT_EQ(flood.foreignCount, 42u);

    EXPECT_EQ(trace.exchanges[2].reason, "no header");
    EXPECT_EQ(trace.exchanges[2].answer, (Bytes{0x11, 0x42}));
    EXPECT_EQ(trace.exchanges[3].line, 12);
    EXPECT_EQ(trace.exchanges[3].end, TracedExchange::End::Unfinished);
    EXPECT_EQ(trace.exchanges[4].reason, "body incomplete");

    // Only the first answers to other requests are kept whole.
    std::string many = Send(Read(0x10, 0));
    // Each dropped answer has another fill but the same sequence, and all 40 are counted though
    // only the first kKeptForeignFrames stay in memory.
    for (int i = 0; i < 40; ++i) many += Drop(ReadAnswer(0x90, 0, static_cast<std::uint8_t>(i)));
    const unitsim::ReplayTrace kept = Parse(many + Recv(ReadAnswer(0x10, 0, 1)));
    EXPECT_EQ(kept.exchanges[0].foreign.size(), unitsim::kKeptForeignFrames);
    EXPECT_EQ(kept.exchanges[0].foreignCount, 40u);
}

// A station serving several units at once names each line's unit: one is
// chosen, the others' lines passed over; without a choice the trace says
// which units it holds, unless it holds one alone.
TEST(TraceReader, TakesTheChosenUnitOfATraceOfSeveral)
{
    // Does the work of Line with a unit name passed on to the formatter, which writes it as a
    // unit= word in the line.
    const auto of = [](const std::string& unit, FrameTraceKind kind, const Bytes& frame) {
        return FormatFrameTraceLine(kTime, kind, frame[1], frame[0], {}, frame, unit) + "\n";
    };
    // The two units' exchanges overlap and both start with sequence 0. Lines have to be sorted out
    // by unit before requests are paired with answers; otherwise the second request would look
    // like one sent while the first had no end.
    const std::string text =
        Comment("trace started, pid 7") + of("1-2.1", FrameTraceKind::Sent, Read(0x00, 0)) +
        of("1-2.3", FrameTraceKind::Sent, Read(0x00, 0)) + of("1-2.3", FrameTraceKind::Received, ReadAnswer(0x00, 0, 3)) +
        of("1-2.1", FrameTraceKind::Dropped, ReadAnswer(0x80, 0, 9)) +
        "# 2024-03-09 14:05:07.000000 unit=1-2.1 5 more answers to other requests dropped, not traced\n" +
        of("1-2.1", FrameTraceKind::Received, ReadAnswer(0x00, 0, 1)) + of("1-2.3", FrameTraceKind::Sent, Read(0x01, 0x20));
    const unitsim::ReplayTrace first = Parse(text, nullptr, "1-2.1");
    ASSERT_EQ(first.exchanges.size(), 1u);
    EXPECT_EQ(first.exchanges[0].answer, ReadAnswer(0x00, 0, 1));
    // One dropped answer traced plus the 5 of the '#' line, which names its unit too and so counts
    // for 1-2.1 alone.
    EXPECT_EQ(first.exchanges[0].foreignCount, 6u);
    // The list of units covers the whole trace, in order of first appearance, even when one unit
    // was chosen.
    EXPECT_EQ(first.units, (std::vector<std::string>{"1-2.1", "1-2.3"}));
    const unitsim::ReplayTrace third = Parse(text, nullptr, "1-2.3");
    ASSERT_EQ(third.exchanges.size(), 2u);
    EXPECT_EQ(third.exchanges[0].answer, ReadAnswer(0x00, 0, 3));
    // The end of the text closes an open request as unfinished, just as a new start mark does.
    EXPECT_EQ(third.exchanges[1].end, TracedExchange::End::Unfinished);

    std::string error;
    Parse(text, &error);
    EXPECT_EQ(error, "its lines name the units 1-2.1, 1-2.3: choose the one to replay");
    Parse(text, &error, "1-2.9");
    EXPECT_EQ(error, "no request of 1-2.9 in it (it names 1-2.1, 1-2.3)");
    Parse(Send(Read(0x00, 0)), &error, "1-2.1");
    EXPECT_EQ(error, "its lines name no unit, so none of them is 1-2.1");
    const unitsim::ReplayTrace alone = Parse(of("1-4", FrameTraceKind::Sent, Read(0x00, 0)));
    EXPECT_EQ(alone.exchanges.size(), 1u) << "one unit alone needs no choice";
    std::string spaced = of("1-2.1", FrameTraceKind::Sent, Read(0x00, 0));
    // The replaced text is 11 characters long with its space, so what is left is a unit= with an
    // empty name.
    spaced.replace(spaced.find("unit=1-2.1 "), 11, "unit= ");
    Parse(spaced, &error, "1-2.1");
    EXPECT_EQ(error.rfind("line 1: a unit name that is no word", 0), 0u) << error;
}

TEST(TraceReader, RefusesWhatTheProgramDoesNotWrite)
{
    // The cases below cut this line by column: the date and time fill 26 characters and a space
    // follows, the kind is the four characters from 27, and seq=SS is the six from 32. A change to
    // the trace format has to be followed here.
    const std::string request = Send(Read(0x40, 0));
    std::string lowerCase = request;
    lowerCase.replace(lowerCase.find("| 11 40 02 00 20"), 16, "| 11 40 02 00 2a");
    std::string badLength = Send(Read(0x40, 0));
    // The length byte now says 3 while only two data bytes and the two check bytes follow, so the
    // pairs are well formed but the frame is not whole.
    badLength.replace(badLength.find("| 11 40 02"), 10, "| 11 40 03");
    struct Case {
        std::string text;
        std::string error;
    };
    // The matching answer to request. Alone it is an answer without a request; after request it
    // closes the exchange, so that the end mark in the last case is what gets refused.
    const std::string answer = Recv(ReadAnswer(0x40, 0, 1));
    // Each case breaks one rule. The row of 129 blank pairs is one more than the longest frame,
    // 123 data bytes and 5 others making 128. The failures that do not fit differ from the request
    // in sequence or command, or carry bytes that contradict the reason: three bytes are a full
    // header, so "no header" cannot be true, and 0x21 is no length beyond a frame.
    const Case cases[] = {
        {"", "no request in it"},
        {Comment("trace started, pid 1"), "no request in it"},
        {"hello\n", "line 1: neither a '#' line nor a line that starts with the date and time"},
        {request.substr(0, 27) + "sent" + request.substr(31), "line 1: no kind"},
        {request.substr(0, 32) + "seq=4" + request.substr(38), "line 1: no seq=SS cmd=CC"},
        {request.substr(0, request.find(" |")) + " x |" + request.substr(request.find(" |") + 2),
         "line 1: text between the command and '|'"},
        {request.substr(0, request.find('|')) + "\n", "line 1: no '|' before the bytes"},
        {request.substr(0, request.size() - 1) + " 0\n", "line 1: the bytes are not ' XX' pairs of a frame"},
        {request.substr(0, request.size() - 4) + " 0G\n", "line 1: the bytes are not ' XX' pairs of upper-case"},
        {request.substr(0, request.find("| ") + 1) + std::string(3 * 129, ' ') + "\n",
         "line 1: the bytes are not ' XX' pairs of a frame"},
        {std::string(1025, 'x') + "\n", "line 1: longer than 1024 characters"},
        {std::string(5000, '#') + "\n", "line 1: longer than 1024 characters"},
        {request.substr(0, 10) + std::string(1, '\0') + request.substr(11), "line 1: a NUL byte"},
        {lowerCase, "line 1: the bytes are not ' XX' pairs of upper-case"},
        {badLength, "line 1: a request that is no whole frame"},
        {answer, "line 1: an answer or failure without its request before it"},
        {request + request, "line 2: a request while the one before has no end"},
        {request + Recv(ReadAnswer(0x41, 0, 1)), "line 2: an answer that is no whole frame of its request's"},
        {request + Drop(ReadAnswer(0x40, 0, 1)), "line 2: a dropped answer that is no whole frame of another"},
        {request + Fail(Read(0x41, 0), "no header"), "line 2: a failure that does not fit"},
        {request + Fail(Write(0x40, 0, Bytes(32, 0)), "no header"), "line 2: a failure that does not fit"},
        {request + Fail(Read(0x40, 0), "no header", {0x11, 0x40, 0x21}), "line 2: a failure that does not fit"},
        {request + Fail(Read(0x40, 0), "length beyond a frame", {0x11, 0x40, 0x21}),
         "line 2: a failure that does not fit"},
        {request + Fail(Read(0x40, 0), "time limit passed", {0x11}), "line 2: a failure that does not fit"},
        {request + Fail(Read(0x40, 0), "gave up"), "line 2: no known reason for the failure"},
        {Comment("7 more answers to other requests dropped, not traced"),
         "line 1: a count of dropped answers outside an exchange"},
        {request + answer + Comment("trace ended, many lines lost"), "line 3: an end mark without its count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        std::string error;
        Parse(c.text, &error);
        // Only the start of the message is compared, so the table need not repeat its tail. A text
        // taken by mistake leaves error empty and fails here as well.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

TEST(TraceReader, TakesNoMoreRequestsOrLinesThanItsBounds)
{
    std::string text;
    for (std::size_t i = 0; i <= unitsim::kMaxTracedExchanges; ++i) {
        // The sequence is one byte and wraps after 255, so the same numbers come back many times
        // in a long trace. Each answer only has to match the request just before it.
        const auto sequence = static_cast<std::uint8_t>(i);
        text += Send(Read(sequence, 0)) + Recv(ReadAnswer(sequence, 0, 1));
    }
    std::string error;
    Parse(text, &error);
    EXPECT_EQ(error, "line 20001: more than 10000 requests");

    std::string notes;
    // Notes count towards the line bound too, though they hold no request. The loop fills the
    // bound exactly and the one line added below goes past it.
    for (std::size_t i = 0; i < unitsim::kMaxTraceLines; ++i) notes += "#\n";
    Parse(notes + "#\n", &error);
    EXPECT_EQ(error, "more than 1000000 lines");
}

TEST(TraceReader, BlockIsWhatTheAnswersLeaveIt)
{
    unitsim::Block base;
    base.fill(0xFF);
    // One byte that differs from the rest of the base, at an offset no exchange touches, shows
    // that untouched bytes are taken from base and not from a fixed filler.
    base[255] = 0x77;
    const Bytes written(32, 0x5A);
    // Later answers win over earlier ones. The write at 64 fails and the read after it shows 0x30;
    // the write at 96 is answered, yet the read after it shows 0x40, and that is what the block
    // keeps.
    const std::string text = Send(Read(0, 0)) + Recv(ReadAnswer(0, 0, 0x10)) +      // bytes 0-31
                             Send(Write(1, 32, written)) + Recv(Write(1, 32, written)) +  // 32-63 written
                             Send(Write(2, 64, written)) + Fail(Write(2, 64, written), "no header") +
                             Send(Read(3, 64)) + Recv(ReadAnswer(3, 64, 0x30)) +
                             // A unit that kept the old bytes of a written piece shows them when read.
                             Send(Write(4, 96, written)) + Recv(Write(4, 96, written)) +
                             Send(Read(5, 96)) + Recv(ReadAnswer(5, 96, 0x40));
    std::size_t shown = 0;
    const unitsim::Block block = unitsim::TracedBlock(Parse(text), base, &shown);
    // Four pieces of 32 bytes, at 0, 32, 64 and 96. The piece at 96 is both written and read but
    // counts once.
    EXPECT_EQ(shown, 128u);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::uint8_t expected = i < 32 ? 0x10 : i < 64 ? 0x5A : i < 96 ? 0x30 : i < 128 ? 0x40 : base[i];
        ASSERT_EQ(block[i], expected) << "offset " << i;
    }
}

// Units replaying traces written in the test, and a client talking to one.
class Replay : public ::testing::Test {
protected:
    // Serves a unit of the given label replaying text and connects client to it.
    void Serve(const std::string& text, bool strict, const std::string& label = "A1")
    {
        // Text that does not parse fails the test here, since Parse is called without an error.
        // The trace goes to the unit's configuration through a shared pointer, so it outlives this
        // call.
        auto trace = std::make_shared<unitsim::ReplayTrace>(Parse(text));
        unitsim::UnitConfig config;
        config.serial = label;
        // The simulator calls this from its own thread while the test reads reports, hence the
        // lock. It captures the fixture, which is why mutex and reports must outlive sim.
        config.replay = unitsim::ReplaySetup{trace, strict, [this](const std::string& report) {
                                                 std::lock_guard lock(mutex);
                                                 reports.push_back(report);
                                             }};
        // A failed ASSERT leaves only Serve, not the test that called it.
        ASSERT_EQ(sim.AddUnit(config), label);
        // Assigning a new client closes the connection of the one before, so a test may call Serve
        // again for another label.
        client = std::make_unique<rawbus::Client>(sim.EntryPaths(label).at(0));
        // The opening handshake is plain text and must be answered before reports are exchanged;
        // its reply has to be taken off the connection here or Frames would read it as a report.
        ASSERT_TRUE(client->SendText("OPEN exclusive"));
        ASSERT_EQ(client->ReceiveText().substr(0, 3), "OK\n");
    }

    std::vector<std::string> TakeReports()
    {
        std::lock_guard lock(mutex);
        // Empties the list while handing it over, so each call returns only what was reported
        // since the last one.
        return std::exchange(reports, {});
    }

    // Frames as they come, until none comes for a while; partial is what
    // came of a frame that did not end.
    std::vector<Bytes> Frames(std::size_t most = 100, Bytes* partial = nullptr)
    {
        std::vector<Bytes> frames;
        Bytes stream;
        // The limit is looked at between reports. It is what ends the call against a unit that
        // never falls silent; otherwise 150 ms without a report or the end of the connection ends
        // it.
        while (frames.size() < most) {
            const auto report = client->Receive(150);
            if (!report || report->size() < 2) break;
            // Byte 1 of a report says how many stream bytes follow from byte 2; the rest is
            // padding. Frames may span reports, so the bytes are gathered in stream before being
            // split.
            stream.insert(stream.end(), report->begin() + 2, report->begin() + 2 + (*report)[1]);
            // Byte 2 of a frame is its data length, and 5 more bytes surround the data. A length
            // above 123 belongs to no frame: splitting stops there and all that follows stays in
            // stream, which is how the test of a length beyond a frame gets it back as partial.
            while (stream.size() >= 3 && stream.size() >= stream[2] + 5u && stream[2] <= 123) {
                frames.emplace_back(stream.begin(), stream.begin() + stream[2] + 5);
                stream.erase(stream.begin(), stream.begin() + stream[2] + 5);
            }
        }
        if (partial) *partial = stream;
        return frames;
    }

    // Before the simulator, whose thread reports until it ends.
    std::mutex mutex;
    std::vector<std::string> reports;
    TempDir bus;
    // Declared after bus and before client: members are destroyed in reverse, so the client
    // disconnects first, then the simulator ends, and only then does its directory go.
    unitsim::Simulator sim{bus.Path()};
    std::unique_ptr<rawbus::Client> client;
};

TEST_F(Replay, AnswersAsTracedRenumberedToTheLiveRequest)
{
    // Sequence 0xC0 is 0x80 after the traced request's 0x40, so for the live request 0x07 it has
    // to come out as 0x87. The flipped bit spoils the check bytes.
    Bytes wrongCrc = ReadAnswer(0xC0, 0, 0xEE);
    wrongCrc.back() ^= 0x01;
    Serve(Send(Read(0x40, 0)) + Drop(wrongCrc) + Drop(ReadAnswer(0x3F, 0, 0xDD)) + Recv(ReadAnswer(0x40, 0, 1)),
          true);
    client->SendReport(Read(0x07, 0));
    const std::vector<Bytes> frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    // Renumbering changes the bytes the check covers, so the old check bytes cannot simply be
    // copied. The expected frame is built right for 0x87 and then spoiled by the same bit.
    Bytes renumbered = ReadAnswer(0x87, 0, 0xEE);
    renumbered.back() ^= 0x01;  // as wrong as it was
    EXPECT_EQ(frames[0], renumbered);
    EXPECT_EQ(frames[1], ReadAnswer(0x06, 0, 0xDD));  // the one before stays the one before
    EXPECT_EQ(frames[2], ReadAnswer(0x07, 0, 1));
    const unitsim::ReplayProgress progress = sim.Replayed("A1");
    EXPECT_EQ(progress.replayed, 1u);
    EXPECT_EQ(progress.traced, 1u);
    EXPECT_EQ(progress.unheld, 0u);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"replayed all traced requests: 1"});
}

TEST_F(Replay, WrittenPieceMatchesWhateverItsDateStamp)
{
    // The piece at 64 holds the stamp at 0x5A-0x5F: its bytes 26 to 31.
    Bytes traced(32, 0x11);
    std::fill(traced.begin() + 26, traced.end(), 0x24);
    Serve(Send(Write(0x10, 64, traced)) + Recv(Write(0x10, 64, traced)) + Send(Write(0x11, 96, traced)) +
              Recv(Write(0x11, 96, traced)),
          true);
    // Differs from the traced piece in bytes 26 to 31 alone. At 64 these are offsets 90 to 95, the
    // stamp; at 96 they are 122 to 127, where a difference counts.
    Bytes live = traced;
    std::fill(live.begin() + 26, live.end(), 0x25);
    client->SendReport(Write(0x01, 64, live));
    EXPECT_EQ(Frames(), std::vector<Bytes>{Write(0x01, 64, traced)}) << "answered as traced, old stamp and all";
    // Elsewhere the same bytes are no stamp.
    client->SendReport(Write(0x02, 96, live));
    // The unit is strict, so a request that does not match gets no answer, and the test sees
    // silence rather than a plain unit's echo.
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(sim.Replayed("A1").unheld, 1u);
}

TEST_F(Replay, RequestsTheTraceDoesNotHoldAreReportedAndAnsweredPlainOrNotAtAll)
{
    for (const bool strict : {true, false}) {
        const std::string label = strict ? "strict" : "plain";
        SCOPED_TRACE(label);
        Serve(Send(Read(0x40, 0)) + Recv(ReadAnswer(0x40, 0, 0x33)), strict, label);
        // Out of turn: the trace's next request reads offset 0.
        client->SendReport(Read(0x05, 32));
        // The plain unit answers from the block the trace shows: 0xFF where it shows nothing.
        EXPECT_EQ(Frames(), strict ? std::vector<Bytes>{} : std::vector<Bytes>{ReadAnswer(0x05, 32, 0xFF)});
        // The request out of turn did not use up the traced one, so the read of offset 0 still
        // gets its traced answer of 0x33.
        client->SendReport(Read(0x06, 0));
        EXPECT_EQ(Frames(), std::vector<Bytes>{ReadAnswer(0x06, 0, 0x33)});
        client->SendReport(Read(0x07, 0));
        EXPECT_EQ(Frames().size(), strict ? 0u : 1u) << "the trace is used up";

        const std::string outcome = strict ? "; not answered (strict)" : "; answered as the plain unit";
        const std::vector<std::string> seen = TakeReports();
        // One report for the read out of turn, one when the trace is used up, one for the read
        // after that. The replayed request itself makes no report of its own.
        ASSERT_EQ(seen.size(), 3u);
        // The request is shown as it came: sequence 05, length 2, offset 0x20 and count 0x20. The
        // traced request in the next check keeps its own sequence 40, so it can be found in the
        // trace.
        EXPECT_EQ(seen[0].rfind("request not in the trace at its turn: 11 05 02 20 20 ", 0), 0u) << seen[0];
        EXPECT_NE(seen[0].find("; the trace's next request (line 1): 11 40 02 00 20 "), std::string::npos) << seen[0];
        EXPECT_TRUE(seen[0].ends_with(outcome)) << seen[0];
        EXPECT_EQ(seen[1], "replayed all traced requests: 1");
        EXPECT_TRUE(seen[2].ends_with("; every traced request has been replayed" + outcome)) << seen[2];
        EXPECT_EQ(sim.Replayed(label).unheld, 2u);
    }
}

TEST_F(Replay, FailuresComeAtTheSamePoints)
{
    const Bytes request = Read(0x40, 0);
    const Bytes foreign = ReadAnswer(0xC0, 0, 0xEE);
    struct Case {
        std::string name;
        std::string ending;
        std::vector<Bytes> frames;  // renumbered to the live request 0x07
        Bytes partial;              // what comes of a frame that never ends
    };
    const Case cases[] = {
        {"no header", Fail(request, "no header"), {}, {}},
        {"no header, two bytes", Fail(request, "no header", {0x11, 0x40}), {}, {0x11, 0x07}},
        {"body incomplete", Fail(request, "body incomplete", {0x11, 0x40, 0x21, 0x00, 0x01}), {},
         {0x11, 0x07, 0x21, 0x00, 0x01}},
        // The announced bytes follow, so the program drops them at once.
        {"length beyond a frame", Fail(request, "length beyond a frame", {0x11, 0x40, 0xC8}), {},
         [] {
             Bytes stream = {0x11, 0x07, 0xC8};
             // 3 header bytes, the 200 that 0xC8 announces and 2 check bytes: 205 in all, zero
             // after the header. The trace holds only the header; the unit makes up the rest.
             stream.resize(3 + 0xC8 + 2, 0x00);
             return stream;
         }()},
        {"unfinished", Drop(foreign), {ReadAnswer(0x87, 0, 0xEE)}, {}},
    };
    int unit = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a unit of its own, so that no case meets what is left of another's trace.
        Serve(Send(request) + c.ending, true, "U" + std::to_string(++unit));
        client->SendReport(Read(0x07, 0));
        Bytes partial;
        // This call also fills partial, so it must come before the check of partial. A case
        // without a broken frame expects it empty.
        EXPECT_EQ(Frames(100, &partial), c.frames);
        EXPECT_EQ(partial, c.partial);
    }

    // A unit that flooded until the time limit floods for as long as it is read.
    Serve(Send(request) + Drop(foreign) + Drop(ReadAnswer(0xC1, 0, 0xEE)) + Fail(request, "time limit passed"), true,
          "flood");
    client->SendReport(Read(0x07, 0));
    // Without the limit this call would not return, as the flood leaves no silence.
    const std::vector<Bytes> flood = Frames(500);
    ASSERT_EQ(flood.size(), 500u);
    // The two traced frames take turns, so even positions hold the first, 0xC0 renumbered to 0x87,
    // and odd ones the second, 0xC1 to 0x88.
    EXPECT_EQ(flood[498], ReadAnswer(0x87, 0, 0xEE));
    EXPECT_EQ(flood[499], ReadAnswer(0x88, 0, 0xEE));
    // A new request ends it.
    client->SendReport(Read(0x08, 0));
    // Frames already on their way may still arrive, so the count is not fixed; staying below the
    // limit shows that the flood stopped. The trace is used up and the unit strict, so the request
    // itself gets no answer.
    EXPECT_LT(Frames(100000).size(), 100000u);
    client->SendReport(Read(0x09, 0));
    EXPECT_TRUE(Frames().empty());

    // A send that failed next: the unit leaves once its answer is out.
    Serve(Send(request) + Recv(ReadAnswer(0x40, 0, 1)) + Send(Read(0x41, 32)) + Fail(Read(0x41, 32), "send failed") +
              Send(Read(0x41, 32)) + Recv(ReadAnswer(0x41, 32, 2)),
          true, "gone");
    client->SendReport(Read(0x07, 0));
    EXPECT_EQ(client->ReceiveStream(38), ReadAnswer(0x07, 0, 1));
    // An empty message means the connection ended, while silence would give nullopt and fail the
    // comparison.
    EXPECT_EQ(client->Receive(), Bytes{}) << "the connection ends";
    // Only one request was sent, but the traced "send failed" counts as replayed too: the unit
    // acts it out by leaving, without waiting for a request.
    EXPECT_EQ(sim.Replayed("gone").replayed, 2u);
    // Opened again, the program meets the rest of the trace.
    client = std::make_unique<rawbus::Client>(sim.EntryPaths("gone").at(0));
    ASSERT_TRUE(client->SendText("OPEN exclusive"));
    ASSERT_EQ(client->ReceiveText().substr(0, 3), "OK\n");
    // The third exchange is next in turn, so the place in the trace belongs to the unit and
    // survives the closed connection.
    client->SendReport(Read(0x08, 32));
    EXPECT_EQ(client->ReceiveStream(38), ReadAnswer(0x08, 32, 2));
}

}  // namespace
