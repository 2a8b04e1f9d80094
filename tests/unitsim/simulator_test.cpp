/*
 * Exercises a simulated USB-style unit end to end: a Simulator puts socket entries into a
 * temporary bus directory, and a raw client connects to them as a host program would. The plain
 * SimFrame, SimTiTxt and SimBlocks tests check checksums, framing and memory images without a
 * simulator; the fixture tests then rely on those same helpers to build requests and take answers
 * apart. A client connects, sends an OPEN line, reads the reply, and then exchanges reports that
 * carry frames. Faults, stored blocks and recorded requests live in the simulator under the unit's
 * label, so they outlast a single connection. The last test covers the permissions required of the
 * bus directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "support/counting_block.h"
#include "support/temp_dir.h"
#include "unitsim/raw_client.h"
#include "unitsim/sim_frame.h"
#include "unitsim/simulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using unitsim::Fault;

// A frame is command, sequence number, payload length, payload and two checksum bytes. Here that
// is command 0x11, sequence 0 and 2 payload bytes: offset 0x00 and count 0x20, so 32 bytes are
// asked for.
const Bytes kReadOffset0 = {0x11, 0x00, 0x02, 0x00, 0x20, 0xF5, 0x05};
// The same read with sequence 5 and offset 0xE0, which is 224. With 32 bytes it ends exactly at
// the last byte of a 256-byte block.
const Bytes kReadOffset224Seq5 = {0x11, 0x05, 0x02, 0xE0, 0x20, 0x59, 0xF2};

std::set<std::string> Entries(const std::string& dir)
{
    // Directory iteration has no defined order, so a set makes the result comparable with a
    // literal list.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The unit answers a read of offset 0 as usual: one 38-byte frame.
void ExpectPlainAnswer(rawbus::Client& client)
{
    // Needs a connection whose OPEN was already granted, and no unread answer left on it, since
    // only the byte count is checked.
    client.SendReport(kReadOffset0);
    // 38 is 3 header bytes, the echoed offset, 32 data bytes and 2 checksum bytes.
    EXPECT_EQ(client.ReceiveStream(38).size(), 38u);
}

// Gives each test its own bus directory and simulator, so labels, faults and recorded requests do
// not carry over between tests.
class SimulatorTest : public ::testing::Test {
protected:
    // Must stay declared before the simulator: members are built in order and destroyed in
    // reverse, so the directory exists before the sockets are made and until they are gone.
    TempDir bus;
    unitsim::Simulator sim{bus.Path()};

    // Fills in only what the caller left unset, so a test can change one property, such as the
    // report length, and still get serial A1 and a known block. Returns the label the simulator
    // gave the unit, which is empty if it refused.
    std::string AddA1(unitsim::UnitConfig config = {})
    {
        if (config.serial.empty()) {
            config.serial = "A1";
        }
        if (!config.block) {
            // A block whose bytes are known beforehand lets tests tell old content from written
            // content.
            config.block = CountingBlock();
        }
        return sim.AddUnit(config);
    }

    // An opened connection to interface `index` of `label`.
    std::unique_ptr<rawbus::Client> Open(const std::string& label, const char* mode = "OPEN exclusive",
                                         std::size_t index = 0)
    {
        // The bounds-checked at() turns a wrong label or index into an exception that fails the
        // test, instead of undefined behaviour.
        auto client = std::make_unique<rawbus::Client>(sim.EntryPaths(label).at(index));
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns a pointer. A refused open therefore marks the test as failed but
        // still hands back a client.
        EXPECT_TRUE(client->SendText(mode));
        EXPECT_EQ(client->ReceiveText().substr(0, 3), "OK\n");
        return client;
    }

    // An opened connection to A1, added with fault set.
    std::unique_ptr<rawbus::Client> OpenA1With(Fault fault, unitsim::FaultSetting setting)
    {
        // The unit must exist before the fault can be set by label, and the fault is in place
        // before the connection opens, so the first request already meets it.
        EXPECT_EQ(AddA1(), "A1");
        sim.SetFault("A1", fault, setting);
        return Open("A1");
    }
};

TEST(SimFrame, CrcMatchesTheCatalogueAndKnownRequests)
{
    const std::string check = "123456789";
    // This nine-digit string is the customary input for CRC check values, so a wrong polynomial,
    // start value or bit order shows up here.
    EXPECT_EQ(unitsim::Crc16(Bytes(check.begin(), check.end())), 0x29B1);
    EXPECT_EQ(unitsim::MakeFrame(0x11, 0, Bytes{0x00, 0x20}), kReadOffset0);
    EXPECT_EQ(unitsim::MakeFrame(0x11, 5, Bytes{0xE0, 0x20}), kReadOffset224Seq5);
}

TEST(SimFrame, CollectorJoinsSplitFramesAndDropsImpossibleLengths)
{
    unitsim::FrameCollector collector;
    // Two bytes stop short of the length byte, so the collector cannot yet know how long the frame
    // will be and has to wait.
    collector.Append(Bytes(kReadOffset0.begin(), kReadOffset0.begin() + 2));
    EXPECT_FALSE(collector.Next());
    Bytes rest(kReadOffset0.begin() + 2, kReadOffset0.end());
    // The second append completes the first frame and carries a whole second one, so one append
    // must be able to yield two frames.
    rest.insert(rest.end(), kReadOffset224Seq5.begin(), kReadOffset224Seq5.end());
    collector.Append(rest);
    EXPECT_EQ(collector.Next(), kReadOffset0);
    EXPECT_EQ(collector.Next(), kReadOffset224Seq5);
    EXPECT_FALSE(collector.Next());

    // The largest payload is 123, since 3 + 123 + 2 is 128.
    collector.Append(Bytes{0x11, 0x00, 124, 1, 2, 3});  // 129 bytes would not fit
    EXPECT_FALSE(collector.Next());
    // The whole pending input must have been dropped, not just the header. If 1, 2, 3 had stayed,
    // they would be read as the start of the next frame and this request would not come out
    // intact.
    collector.Append(kReadOffset0);
    EXPECT_EQ(collector.Next(), kReadOffset0);
}

TEST(SimTiTxt, ReadsTheBlockAtItsAddress)
{
    unitsim::Block block;
    std::string error;
    // The block covers addresses 0x1800 to 0x18FF. The data at 0x1000 lies before it and is
    // ignored, as is everything after the q line; a carriage return and an empty line are
    // tolerated. 0x18FE maps to index 254.
    ASSERT_TRUE(unitsim::ParseTiTxtBlock("@1000\n11 22\n@1800\n01 02 03\r\n\n@18FE\nAA BB CC\nq\n01\n",
                                         block, error))
        << error;
    EXPECT_EQ(block[0], 0x01);
    EXPECT_EQ(block[2], 0x03);
    // Bytes the text does not mention read as 0xFF, not zero.
    EXPECT_EQ(block[3], 0xFF);
    EXPECT_EQ(block[254], 0xAA);
    EXPECT_EQ(block[255], 0xBB);  // CC lies past the block
}

TEST(SimTiTxt, RejectsWhatIsNotABlockImage)
{
    const char* bad[] = {
        "01 02\n",                // data before an address
        "@18G0\n01\n",            // bad address
        "@1800\n1 02\n",          // half a byte
        "@1800\n0102\n",          // no separator
        "@2000\n01 02\nq\n",      // nothing inside the block
    };
    for (const char* text : bad) {
        unitsim::Block block;
        std::string error;
        EXPECT_FALSE(unitsim::ParseTiTxtBlock(text, block, error)) << text;
        // A refusal must also explain itself, so the message is checked apart from the return
        // value.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SimBlocks, GeneratedBlocksLookLikeAUnitsBlock)
{
    for (int type : {0x00, 0x01, 0x10, 0x22, 0xFE, 0xFF}) {
        // The first argument ends up in byte 16 and the second in byte 0; the remaining checks
        // must hold whichever type is asked for.
        const auto block = unitsim::PlausibleBlock(static_cast<std::uint8_t>(type), 7);
        EXPECT_EQ(block[16], type);
        EXPECT_EQ(block[0], 7);
        EXPECT_NE(block[2], 0xFF);  // a radio channel is set
        EXPECT_NE(block[79] | block[78], 0);  // a version is set
        EXPECT_NE(block[48] | block[49], 0);  // port numbers a screen accepts
        const bool abnormal = block[0] == 1 && block[1] == 1 && block[2] == 0x19 && block[5] == 0x68 &&
                              block[16] == 0xFF;
        EXPECT_FALSE(abnormal);
    }
    // 0xC0 is 192, the first part of that address.
    EXPECT_EQ(unitsim::PlausibleBlock(0xFE, 1)[35], 0xC0);  // 192.168.0.10
}

TEST_F(SimulatorTest, EntriesAppearUnderTheirNamesAndGoWhenUnplugged)
{
    unitsim::UnitConfig two;
    two.serial = "B2";
    two.interfaces = 2;
    ASSERT_EQ(AddA1(), "A1");
    ASSERT_EQ(sim.AddUnit(two), "B2");
    unitsim::UnitConfig anonymous;
    anonymous.vendorId = 0xABCD;
    anonymous.productId = 0x00EF;
    // With neither serial nor label given, the simulator makes up a label, and it appears in the
    // entry name where a serial would.
    ASSERT_EQ(sim.AddUnit(anonymous), "unit1");

    EXPECT_EQ(Entries(bus.Path()),
              (std::set<std::string>{"1209_0001_A1-0.hid", "1209_0001_B2-0.hid", "1209_0001_B2-1.hid",
                                     "abcd_00ef_unit1-0.hid"}));
    for (const auto& name : Entries(bus.Path())) {
        EXPECT_TRUE(std::filesystem::is_socket(bus.Path() + "/" + name)) << name;
    }

    auto client = Open("B2", "OPEN shared");
    ASSERT_TRUE(sim.Unplug("B2"));
    EXPECT_FALSE(sim.IsPlugged("B2"));
    EXPECT_EQ(Entries(bus.Path()).count("1209_0001_B2-0.hid"), 0u);
    // An empty byte vector means the connection ended, while a timeout gives no value at all.
    // Other tests depend on this difference.
    EXPECT_EQ(client->Receive(), Bytes{});  // its connection ended
    // The paths of an unplugged unit can still be asked for; it is connecting to them that fails.
    EXPECT_FALSE(rawbus::Client(sim.EntryPaths("B2")[0]).Connected());

    ASSERT_TRUE(sim.Plug("B2"));
    EXPECT_EQ(Entries(bus.Path()).size(), 4u);
    // The returned client is dropped at once, so this only proves that a new open is granted.
    Open("B2");
}

TEST_F(SimulatorTest, NothingStaysBehindWhenTheSimulatorEnds)
{
    TempDir other;
    {
        unitsim::Simulator local(other.Path());
        unitsim::UnitConfig config;
        config.serial = "X";
        config.interfaces = 3;
        ASSERT_FALSE(local.AddUnit(config).empty());
        EXPECT_EQ(Entries(other.Path()).size(), 3u);
    }
    EXPECT_TRUE(Entries(other.Path()).empty());
}

TEST_F(SimulatorTest, AddUnitRefusesWhatItCannotServe)
{
    ASSERT_EQ(AddA1(), "A1");
    std::string error;
    unitsim::UnitConfig same;
    same.serial = "A1";
    EXPECT_EQ(sim.AddUnit(same, &error), "");
    EXPECT_NE(error.find("taken"), std::string::npos);

    unitsim::UnitConfig badLabel;
    badLabel.label = "a/b";
    EXPECT_EQ(sim.AddUnit(badLabel, &error), "");

    unitsim::UnitConfig longLabel;
    // The entry name alone would be 116 characters, more than the 108 bytes Linux has for a socket
    // path.
    longLabel.label = std::string(100, 'x');
    EXPECT_EQ(sim.AddUnit(longLabel, &error), "");
    EXPECT_NE(error.find("too long"), std::string::npos);
    // A refused unit must leave no entry behind, and the unit already there must keep its own.
    EXPECT_EQ(Entries(bus.Path()), std::set<std::string>{"1209_0001_A1-0.hid"});
}

TEST_F(SimulatorTest, HelloDescribesTheInterface)
{
    unitsim::UnitConfig config;
    config.serial = "S-9";
    config.interfaces = 2;
    config.inputLength = 65;
    config.outputLength = 33;
    ASSERT_EQ(sim.AddUnit(config), "S-9");
    unitsim::UnitConfig empty;
    empty.label = "E";
    ASSERT_EQ(sim.AddUnit(empty), "E");

    rawbus::Client second(sim.EntryPaths("S-9")[1]);
    second.SendText("OPEN shared");
    // With several interfaces the reply carries the index, here 1 for the second.
    EXPECT_EQ(second.ReceiveText(), "OK\nvid=1209\npid=0001\nserial=S-9\ninterface=1\ninput=65\noutput=33");
    rawbus::Client single(sim.EntryPaths("E")[0]);
    single.SendText("OPEN exclusive");
    // A unit with a single interface reports -1 instead of 0, and its serial stays empty although
    // it has a label. 64 is the default length in both directions.
    EXPECT_EQ(single.ReceiveText(), "OK\nvid=1209\npid=0001\nserial=\ninterface=-1\ninput=64\noutput=64");
}

TEST_F(SimulatorTest, SharingRules)
{
    ASSERT_EQ(AddA1(), "A1");
    struct Case {
        const char* held;  // an open connection first, or none
        const char* asked;
        bool granted;
    };
    const Case cases[] = {
        {nullptr, "OPEN exclusive", true},    {nullptr, "OPEN shared", true},
        {"OPEN shared", "OPEN shared", true}, {"OPEN shared", "OPEN exclusive", false},
        {"OPEN exclusive", "OPEN shared", false}, {"OPEN exclusive", "OPEN exclusive", false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the held connection is closed at the end of each round
        // and the next case starts with a free interface.
        std::unique_ptr<rawbus::Client> holder;
        if (c.held) {
            holder = Open("A1", c.held);
        }
        rawbus::Client asker(sim.EntryPaths("A1")[0]);
        asker.SendText(c.asked);
        const std::string reply = asker.ReceiveText();
        SCOPED_TRACE(std::string(c.held ? c.held : "none") + " then " + c.asked);
        if (c.granted) {
            EXPECT_EQ(reply.substr(0, 3), "OK\n");
        } else {
            EXPECT_EQ(reply, "BUSY");
            EXPECT_EQ(asker.Receive(), Bytes{});  // closed after BUSY
        }
    }
    // A connection just closed no longer holds the interface.
    for (int i = 0; i < 20; ++i) {
        // Each client is closed as soon as it is granted, so the next exclusive open would get
        // BUSY if the release lagged behind the close.
        Open("A1", "OPEN exclusive");
    }
    rawbus::Client nonsense(sim.EntryPaths("A1")[0]);
    nonsense.SendText("OPEN please");
    // An unknown mode gets no reply text; the connection is just closed.
    EXPECT_EQ(nonsense.Receive(), Bytes{});
}

TEST_F(SimulatorTest, HeldInterfaceRefusesEveryOpenButStillExists)
{
    ASSERT_EQ(AddA1(), "A1");
    sim.SetFault("A1", Fault::HeldExclusively, unitsim::FaultOn());
    for (const char* mode : {"OPEN shared", "OPEN exclusive"}) {
        rawbus::Client client(sim.EntryPaths("A1")[0]);
        // Connecting works and only the OPEN is turned down, which sets a held interface apart
        // from an unplugged one.
        ASSERT_TRUE(client.Connected());
        client.SendText(mode);
        EXPECT_EQ(client.ReceiveText(), "BUSY");
    }
    sim.SetFault("A1", Fault::HeldExclusively, unitsim::FaultOff());
    Open("A1");
}

TEST_F(SimulatorTest, ReadWriteAndResetAnswers)
{
    ASSERT_EQ(AddA1(), "A1");
    auto client = Open("A1");

    client->SendReport(kReadOffset224Seq5);
    int reports = 0;
    Bytes answer = client->ReceiveStream(38, 1000, &reports);
    // The answer's payload starts with the requested offset, followed by the data; the counting
    // block holds 224 to 255 there.
    Bytes expected = {0xE0};
    for (int i = 224; i < 256; ++i) {
        expected.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(answer, unitsim::MakeFrame(0x11, 5, expected));
    // 38 bytes fit into one report, which has room for 62 after its id and count bytes.
    EXPECT_EQ(reports, 1);

    Bytes write = {0x40};
    for (int i = 0; i < 32; ++i) {
        write.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    client->SendReport(unitsim::MakeFrame(0x12, 9, write));
    // A write is acknowledged by sending back the same frame, sequence number included.
    EXPECT_EQ(client->ReceiveStream(38), unitsim::MakeFrame(0x12, 9, write));
    client->Close();

    // The block outlives the connection.
    auto again = Open("A1", "OPEN shared");
    again->SendReport(unitsim::MakeFrame(0x11, 10, Bytes{0x40, 0x20}));
    // 0x12 - 1 is the read command 0x11. A read answer has the same payload layout as a write, so
    // the written bytes can be compared as they are.
    EXPECT_EQ(again->ReceiveStream(38), unitsim::MakeFrame(0x12 - 1, 10, write));
    EXPECT_EQ(sim.GetBlock("A1")->at(0x40 + 31), 0xA0 + 31);
    // The byte just after the written 32 must keep its old value, 0x60.
    EXPECT_EQ(sim.GetBlock("A1")->at(0x40 + 32), 0x40 + 32);

    const Bytes reset = {0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    again->SendReport(unitsim::MakeFrame(0x31, 0, reset));
    EXPECT_EQ(again->ReceiveStream(18), unitsim::MakeFrame(0x31, 0, reset));
    // The fault lasts for one answer, and its parameter 7 appears as the second payload byte,
    // where a granted reset has 0.
    sim.SetFault("A1", Fault::RefuseReset, unitsim::FaultFor(1, 7));
    again->SendReport(unitsim::MakeFrame(0x31, 1, reset));
    Bytes refused = reset;
    refused[1] = 7;
    EXPECT_EQ(again->ReceiveStream(18), unitsim::MakeFrame(0x31, 1, refused));
    again->SendReport(unitsim::MakeFrame(0x31, 2, reset));  // the fault was for one answer
    EXPECT_EQ(again->ReceiveStream(18), unitsim::MakeFrame(0x31, 2, reset));
}

TEST_F(SimulatorTest, RecordsEveryRequestAndAnswersOnlyGoodOnes)
{
    ASSERT_EQ(AddA1(), "A1");
    auto client = Open("A1");
    Bytes badCrc = kReadOffset0;
    badCrc.back() ^= 1;
    client->SendReport(badCrc);
    // No value means the wait timed out with the connection still open; a closed one would give an
    // empty vector and fail here.
    EXPECT_FALSE(client->Receive(100));
    // A frame cut over two reports is one request.
    client->SendReport(Bytes(kReadOffset0.begin(), kReadOffset0.begin() + 4));
    client->SendReport(Bytes(kReadOffset0.begin() + 4, kReadOffset0.end()));
    EXPECT_EQ(client->ReceiveStream(38).size(), 38u);
    client->SendReport(unitsim::MakeFrame(0x55, 3, Bytes{}));  // unknown command
    EXPECT_FALSE(client->Receive(100));

    // Reports that break the rules are counted and dropped.
    client->Send(Bytes(63, 0x3F));
    Bytes wrongId(64, 0);
    wrongId[0] = 0x00;
    client->Send(wrongId);
    Bytes tooMany(64, 0);
    tooMany[0] = 0x3F;
    // A 64-byte report has 62 bytes left after id and count, so 63 is one too many.
    tooMany[1] = 63;
    client->Send(tooMany);
    ExpectPlainAnswer(*client);

    const auto requests = sim.Requests("A1");
    // The bad checksum, the split frame, the unknown command and the final read make four. The
    // malformed reports add none, because they never reached the frame level.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].frame, badCrc);
    EXPECT_FALSE(requests[0].crcOk);
    EXPECT_EQ(requests[1].frame, kReadOffset0);
    EXPECT_TRUE(requests[1].crcOk);
    EXPECT_EQ(requests[2].frame[0], 0x55);
    EXPECT_EQ(sim.BadReports("A1"), 3);
    sim.ClearRequests("A1");
    EXPECT_TRUE(sim.Requests("A1").empty());
}

// One fault with the shape of the stream it must produce. A param of 0 stands for no parameter,
// which selects the fault's default.
struct StreamCase {
    Fault fault;
    int param;
    // What the unit sends for a read of offset 0, sequence 0: the frames in
    // the order they come and the number of reports that carry them.
    int frames;
    int reports;
};

TEST_F(SimulatorTest, FaultsShapeTheAnswerStream)
{
    ASSERT_EQ(AddA1(), "A1");
    const Bytes right = [] {
        Bytes data = {0x00};
        for (int i = 0; i < 32; ++i) {
            data.push_back(static_cast<std::uint8_t>(i));
        }
        return unitsim::MakeFrame(0x11, 0, data);
    }();
    const StreamCase cases[] = {
        {Fault::ForeignSequenceFirst, 0, 2, 2},
        {Fault::MergedResponses, 0, 2, 1},
        {Fault::SplitResponse, 5, 1, 8},
        {Fault::SplitResponse, 0, 1, 19},  // two bytes a report by default
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(unitsim::FaultName(c.fault) + " " + std::to_string(c.param));
        sim.SetFault("A1", c.fault,
                     unitsim::FaultFor(1, c.param ? std::optional<int>(c.param) : std::nullopt));
        auto client = Open("A1");
        client->SendReport(kReadOffset0);
        int reports = 0;
        // Far more bytes are requested than can come, so the call collects whatever arrives until
        // the 200 ms wait runs out.
        Bytes stream = client->ReceiveStream(1000, 200, &reports);
        EXPECT_EQ(reports, c.reports);
        std::vector<Bytes> frames;
        unitsim::FrameCollector collector;
        collector.Append(stream);
        while (auto frame = collector.Next()) {
            frames.push_back(*frame);
        }
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
        EXPECT_EQ(frames.back(), right);
        // Checks all frames but the last, which has to be the right answer. Writing i + 1 on the
        // left avoids subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
            EXPECT_NE(frames[i][1], 0x00) << "a foreign frame carries another sequence number";
            EXPECT_NE(frames[i], right);
        }
    }
}

TEST_F(SimulatorTest, OversizeLengthIsFollowedByFramesThatKeepAReaderInStep)
{
    auto client = OpenA1With(Fault::OversizeLength, unitsim::FaultFor(1));
    client->SendReport(kReadOffset0);
    const Bytes stream = client->ReceiveStream(2000, 200);
    ASSERT_GE(stream.size(), 3u);
    EXPECT_EQ(stream[0], 0x11);
    EXPECT_EQ(stream[1], 0x00);
    EXPECT_EQ(stream[2], 200);
    // 200 is the length advertised when no parameter is given.
    ASSERT_EQ(stream.size(), 3u + 200 + 2);  // the whole advertised frame
    unitsim::FrameCollector collector;
    // Skips only the refused header. What follows must split cleanly into foreign frames, so a
    // reader that drops those three bytes is back in step, and one that swallows all 205 is too.
    collector.Append(Bytes(stream.begin() + 3, stream.end()));
    std::size_t taken = 0;
    while (auto frame = collector.Next()) {
        EXPECT_NE((*frame)[1], 0x00);
        taken += frame->size();
    }
    // Every remaining byte belongs to a frame. As a frame holds at most 128, it takes at least two
    // to fill 202.
    EXPECT_EQ(taken, 202u);
    // The next request is answered as usual.
    ExpectPlainAnswer(*client);
}

// A length byte that a frame can hold is no oversize answer: refused at the
// prompt, and the unit goes on answering as it did.
TEST_F(SimulatorTest, OversizeRefusesALengthThatAFrameHolds)
{
    ASSERT_EQ(AddA1(), "A1");
    // 0, 2 and 123 are lengths a real frame can have, while 256 and -1 do not fit in a length
    // byte.
    for (const char* command : {"fault A1 oversize on 0", "fault A1 oversize on 2", "fault A1 oversize 1 123",
                                "fault A1 oversize on 256", "fault A1 oversize on -1"}) {
        EXPECT_EQ(sim.Command(command).rfind("error: oversize", 0), 0u) << command;
    }
    EXPECT_FALSE(sim.SetFault("A1", Fault::OversizeLength, unitsim::FaultOn(1)));
    auto client = Open("A1");
    ExpectPlainAnswer(*client);
    // The first number is how many answers are affected, the second is the parameter. 124 is the
    // smallest length accepted, one above the largest real payload.
    EXPECT_EQ(sim.Command("fault A1 oversize 1 124"), "fault oversize on A1");
    client->SendReport(kReadOffset0);
    const Bytes stream = client->ReceiveStream(3 + 124 + 2, 200);
    ASSERT_EQ(stream.size(), 3u + 124 + 2);
    EXPECT_EQ(stream[2], 124);
    ExpectPlainAnswer(*client);
}

TEST_F(SimulatorTest, CountBeyondReportComesBeforeTheRightAnswer)
{
    auto client = OpenA1With(Fault::CountBeyondReport, unitsim::FaultFor(1));
    client->SendReport(kReadOffset0);
    const auto bad = client->Receive();
    ASSERT_TRUE(bad);
    ASSERT_EQ(bad->size(), 64u);
    // The count claims 255 bytes where only 62 follow.
    EXPECT_EQ((*bad)[1], 255);
    // Cut at the report's end, it holds one whole foreign frame.
    unitsim::FrameCollector collector;
    collector.Append(Bytes(bad->begin() + 2, bad->end()));
    const auto foreign = collector.Next();
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->size(), 62u);
    EXPECT_NE((*foreign)[1], 0x00);
    const Bytes answer = client->ReceiveStream(38);
    // The true answer comes in a later report: sequence 0 and a payload of 33, the offset plus 32
    // bytes.
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 3), (Bytes{0x11, 0x00, 33}));
}

TEST_F(SimulatorTest, CountBeyondReportAlsoInLongReports)
{
    unitsim::UnitConfig config;
    config.inputLength = 200;
    ASSERT_EQ(AddA1(config), "A1");
    sim.SetFault("A1", Fault::CountBeyondReport, unitsim::FaultFor(1));
    auto client = Open("A1");
    client->SendReport(kReadOffset0);
    const auto bad = client->Receive();
    ASSERT_TRUE(bad);
    ASSERT_EQ(bad->size(), 200u);
    EXPECT_EQ((*bad)[1], 255);
    // Cut at the report's end, it holds whole foreign frames only.
    unitsim::FrameCollector collector;
    collector.Append(Bytes(bad->begin() + 2, bad->end()));
    std::size_t taken = 0;
    while (auto frame = collector.Next()) {
        EXPECT_NE((*frame)[1], 0x00);
        taken += frame->size();
    }
    // 198 is the 200-byte report without id and count. One frame cannot fill it, so several must
    // be packed without a gap.
    EXPECT_EQ(taken, 198u);
}

TEST_F(SimulatorTest, SilentUnitTakesRequestsAndAnswersNone)
{
    auto client = OpenA1With(Fault::Silent, unitsim::FaultOn());
    client->SendReport(kReadOffset0);
    client->SendReport(kReadOffset224Seq5);
    EXPECT_FALSE(client->Receive(150));
    // Silence affects the answers only; requests are still recorded.
    EXPECT_EQ(sim.Requests("A1").size(), 2u);
    sim.ClearFaults("A1");
    ExpectPlainAnswer(*client);

    // With a parameter it answers that many first, counted from when it was switched on.
    sim.SetFault("A1", Fault::Silent, unitsim::FaultOn(2));
    // The requests sent before the fault was switched on do not use up the two answers.
    ExpectPlainAnswer(*client);
    ExpectPlainAnswer(*client);
    client->SendReport(kReadOffset0);
    EXPECT_FALSE(client->Receive(150));
}

TEST_F(SimulatorTest, UnplugAfterAnsweringSomeRequests)
{
    auto client = OpenA1With(Fault::UnplugAfter, unitsim::FaultOn(2));
    for (int i = 0; i < 2; ++i) {
        ExpectPlainAnswer(*client);
    }
    client->SendReport(kReadOffset0);
    // The third request is recorded but gets no answer: the unit leaves the bus and the connection
    // ends.
    EXPECT_EQ(client->Receive(), Bytes{});
    EXPECT_FALSE(sim.IsPlugged("A1"));
    EXPECT_TRUE(Entries(bus.Path()).empty());
    EXPECT_EQ(sim.Requests("A1").size(), 3u);
    // Plugged back, it works again: the fault fired once.
    ASSERT_TRUE(sim.Plug("A1"));
    auto again = Open("A1");
    ExpectPlainAnswer(*again);
}

TEST_F(SimulatorTest, DropWriteAcknowledgesPiecesButKeepsTheirOldBytes)
{
    ASSERT_EQ(AddA1(), "A1");
    // One command and the writes that follow it, with the outcome expected of each; offsets and
    // kept run in parallel.
    struct Case {
        const char* command;
        std::vector<int> offsets;  // written in this order
        std::vector<bool> kept;    // whether each write left the old bytes
    };
    const Case cases[] = {
        {"fault A1 drop-write on", {0, 224}, {true, true}},
        {"fault A1 drop-write on 32", {32, 64, 32}, {true, false, true}},
        {"fault A1 drop-write 1 64", {0, 64, 64}, {false, true, false}},
    };
    const unitsim::Block original = CountingBlock();
    std::uint8_t sequence = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Faults and block belong to the unit, not the connection, so both are reset or one case
        // would spoil the next.
        sim.ClearFaults("A1");
        ASSERT_TRUE(sim.SetBlock("A1", original));
        EXPECT_EQ(sim.Command(c.command).rfind("fault drop-write on", 0), 0u);
        auto client = Open("A1");
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            const auto offset = static_cast<std::uint8_t>(c.offsets[i]);
            Bytes write = {offset};
            for (int k = 0; k < 32; ++k) {
                // The write's index changes the pattern, so two writes to the same offset carry
                // different bytes, and neither matches the original content there.
                write.push_back(static_cast<std::uint8_t>(0xA0 ^ (i << 4) ^ k));
            }
            ++sequence;
            client->SendReport(unitsim::MakeFrame(0x12, sequence, write));
            // Answered as if written, whatever the unit kept.
            EXPECT_EQ(client->ReceiveStream(38), unitsim::MakeFrame(0x12, sequence, write)) << "write " << i;
            const unitsim::Block block = *sim.GetBlock("A1");
            const Bytes piece(block.begin() + offset, block.begin() + offset + 32);
            const Bytes old(original.begin() + offset, original.begin() + offset + 32);
            EXPECT_EQ(piece, c.kept[i] ? old : Bytes(write.begin() + 1, write.end())) << "write " << i;
        }
    }
}

// A slow unit: its answers come late and in order, while another unit on
// the same simulator answers at once.
TEST_F(SimulatorTest, LateAnswersComeAfterTheirDelayInOrderAndHoldUpNoOtherUnit)
{
    ASSERT_EQ(AddA1(), "A1");
    unitsim::UnitConfig other;
    other.serial = "B2";
    ASSERT_EQ(sim.AddUnit(other), "B2");
    EXPECT_EQ(sim.Command("fault A1 late on 300"), "fault late on A1");
    auto slow = Open("A1");
    auto quick = Open("B2");
    // Taken before sending, so the time measured below covers the whole delay.
    const auto sent = std::chrono::steady_clock::now();
    slow->SendReport(kReadOffset0);
    slow->SendReport(kReadOffset224Seq5);
    ExpectPlainAnswer(*quick);
    // Also shows that B2 did not wait: had its answer come after the 300 ms, A1's first one would
    // be here by now.
    EXPECT_FALSE(slow->Receive(100));
    const Bytes first = slow->ReceiveStream(38, 2000);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    ASSERT_EQ(first.size(), 38u);
    EXPECT_EQ(first[1], 0x00);
    const Bytes second = slow->ReceiveStream(38, 2000);
    ASSERT_EQ(second.size(), 38u);
    EXPECT_EQ(second[1], 0x05);

    sim.Command("fault A1 late off");
    ExpectPlainAnswer(*slow);
}

TEST_F(SimulatorTest, CommandChannel)
{
    ASSERT_EQ(AddA1(), "A1");
    EXPECT_EQ(sim.Command("unplug A1"), "unplugged A1");
    EXPECT_EQ(sim.Command("list"), "A1 unplugged");
    EXPECT_EQ(sim.Command("plug A1"), "plugged A1");
    EXPECT_EQ(sim.Command("fault A1 silent 1"), "fault silent on A1");
    auto client = Open("A1");
    client->SendReport(kReadOffset0);
    EXPECT_FALSE(client->Receive(100));
    // Set with a count of 1, the fault ends by itself after one unanswered request.
    ExpectPlainAnswer(*client);  // the count ran out
    // One line per recorded request, the unanswered one included.
    EXPECT_EQ(sim.Command("requests A1"), "11 00 02 00 20 F5 05\n11 00 02 00 20 F5 05");
    client->Close();
    EXPECT_EQ(sim.Command("fault A1 held on"), "fault held on A1");
    rawbus::Client refused(sim.EntryPaths("A1")[0]);
    refused.SendText("OPEN shared");
    EXPECT_EQ(refused.ReceiveText(), "BUSY");
    EXPECT_EQ(sim.Command("fault A1 held off"), "fault held off A1");
    Open("A1");

    // Several units at once, as on a hub: all or none is asked for.
    unitsim::UnitConfig b2;
    b2.serial = "B2";
    // Added without being plugged in, so it needs the plug command below before it can be opened.
    b2.plugged = false;
    ASSERT_EQ(sim.AddUnit(b2), "B2");
    sim.Unplug("A1");
    EXPECT_EQ(sim.Command("plug A1 Z9").rfind("error: no unit 'Z9'", 0), 0u);
    // A1 comes before the unknown name, so this shows that names are all checked before the first
    // unit is plugged.
    EXPECT_FALSE(sim.IsPlugged("A1"));
    EXPECT_EQ(sim.Command("plug A1 B2"), "plugged A1 B2");
    EXPECT_TRUE(sim.IsPlugged("A1") && sim.IsPlugged("B2"));
    Open("B2");

    for (const char* bad : {"plug Z9", "fault A1 nonsense on", "fault A1 silent maybe", "fly A1", "plug"}) {
        EXPECT_EQ(sim.Command(bad).rfind("error:", 0), 0u) << bad;
    }
}

TEST_F(SimulatorTest, ApiIsSafeFromSeveralThreads)
{
    ASSERT_EQ(AddA1(), "A1");
    // Started only after the last ASSERT in this test: an early return with a thread still running
    // would end the whole program.
    std::thread toggler([&] {
        for (int i = 0; i < 50; ++i) {
            sim.Unplug("A1");
            sim.Plug("A1");
            // The last round has i = 49, which switches the fault off after plugging in, so the
            // unit ends up plugged in and ordinary.
            sim.SetFault("A1", Fault::SplitResponse, i % 2 == 0 ? unitsim::FaultOn() : unitsim::FaultOff());
        }
    });
    int answered = 0;
    for (int i = 0; i < 50; ++i) {
        rawbus::Client client(sim.EntryPaths("A1")[0]);
        // Each step may fail because the unit can vanish between them; such a round is skipped and
        // not counted as a failure.
        if (!client.Connected() || !client.SendText("OPEN shared") || client.ReceiveText(200).rfind("OK", 0) != 0) {
            continue;
        }
        client.SendReport(kReadOffset0);
        answered += client.ReceiveStream(38, 200).size() == 38u ? 1 : 0;
    }
    // The final state is settled only once the thread has ended, so the checks come after the
    // join.
    toggler.join();
    EXPECT_TRUE(sim.IsPlugged("A1"));
    Open("A1");
    (void)answered;  // how many got through depends on the race; none may crash
}

}  // namespace

namespace {

// Whoever may write to the bus directory can put a socket of their own in a
// unit's place.
TEST(SimBusDir, MadePrivateOrRefusedWhenOthersMayWriteToIt)
{
    TempDir parent;
    std::string error;
    const std::string fresh = parent.File("fresh");
    ASSERT_TRUE(unitsim::PrepareBusDir(fresh, error)) << error;
    // A missing directory is created with full rights for its owner and none for group or others.
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(unitsim::PrepareBusDir(fresh, error)) << "an own private directory serves again";

    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
    };
    std::vector<Case> cases = {{"world-writable", 0777, ::geteuid()}, {"group-writable", 0770, ::geteuid()},
                               {"sticky shared", 01777, ::geteuid()}};
    // Only root may give a directory to another user, so without root this case is left out.
    if (::geteuid() == 0) cases.push_back({"another user's", 0700, 65534});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = parent.File(c.what);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // mkdir masks its mode with the process umask, so the exact bits have to be set by a
        // separate chmod.
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        // A group of -1 leaves the group unchanged.
        ASSERT_EQ(::chown(dir.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        // Cleared so that a message from an earlier case cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(unitsim::PrepareBusDir(dir, error));
        EXPECT_NE(error.find("mktemp -d"), std::string::npos) << error;
    }
    const std::string link = parent.File("link");
    ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
    // The link points to the directory accepted above, so it is refused for being a link.
    EXPECT_FALSE(unitsim::PrepareBusDir(link, error));
    // Only the last path component is created; a missing parent is an error.
    EXPECT_FALSE(unitsim::PrepareBusDir(parent.File("missing/bus"), error));
}

}  // namespace
