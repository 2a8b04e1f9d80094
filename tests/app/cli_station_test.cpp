// provision --parallel's two consumers of the station's events: the view
// that a terminal shows, updated in place, and the JSON lines.

#include <gtest/gtest.h>

#include <sstream>

#include "cli_station_json.h"
#include "cli_station_view.h"
#include "operations/operation_texts.h"
#include "protocol/exchange.h"
#include "support/terminal_screen.h"

namespace {

// The port and serial are what tie an event to its line, so a test that follows one unit must pass
// the same pair each time. Piece matters only for PieceWritten and stays 0 otherwise.
StationEvent Event(StationEventKind kind, const std::string& port, const std::u16string& serial, int piece = 0)
{
    StationEvent event;
    event.kind = kind;
    event.unit.port = port;
    event.unit.serial = serial;
    event.piece = piece;
    // Seen and Claimed carry no unit type here. Port 1-2.2, which is only seen at first, therefore
    // gets the 0x01 on its line from its later Reading event.
    if (kind != StationEventKind::Seen && kind != StationEventKind::Claimed) event.unitType = 0x01;
    return event;
}

// Builds the event that ends an attempt, with its record and what was stored of it. The fixed
// values come back in the JSON test: 1620 ms as "seconds":1.62, id 7 as "attempt":7 and planRow 3.
StationEvent Finished(StationEventKind kind, const std::string& port, const std::u16string& serial,
                      const std::string& why = "")
{
    StationEvent event = Event(kind, port, serial);
    ProvisionRecord record;
    record.serial = serial;
    record.port = port;
    record.refused = kind == StationEventKind::Refused;
    record.refusal = why;
    // A refused unit gets Failed as well; the refused flag is what makes its JSON result "refused"
    // instead of "failed".
    record.report.result = kind == StationEventKind::Verified ? WriteResult::Written : WriteResult::Failed;
    record.report.text = why;
    // With unitRead false the JSON gives "unitType":null, although the type itself is set to 1 on
    // the next line.
    record.report.unitRead = !record.refused;
    record.report.unitType = 0x01;
    record.report.verified = kind == StationEventKind::Verified;
    record.report.written = {{"unit-id", "12"}};
    record.duration = std::chrono::milliseconds(1620);
    event.record = record;
    event.stored.id = 7;
    event.stored.planRow = 3;
    return event;
}

class StationView : public ::testing::Test {
protected:
    void Show(const StationEvent& event)
    {
        view.Show(event, totals);
        Flush();
    }
    void Flush()
    {
        screen.Take(out.str());
        // The screen keeps its state between calls, so the stream is emptied here; otherwise the
        // next Take would replay all earlier output over the rows already drawn.
        out.str("");
    }

    std::ostringstream out;
    // Members are built in the order they are declared, so out must stay above the view that is
    // handed it.
    StationTerminalView view{out, 72};
    TerminalScreen screen;
    StationTotals totals;
};

// Each port keeps one line, rewritten in place as its unit goes on; notes
// scroll above the view, and the totals stay below it.
TEST_F(StationView, OneLinePerPortUpdatedInPlace)
{
    Show(Event(StationEventKind::Seen, "1-2.1", u"A1"));
    Show(Event(StationEventKind::Seen, "1-2.2", u""));
    StationEvent claimed = Event(StationEventKind::Claimed, "1-2.1", u"A1");
    claimed.planRow = 4;
    Show(claimed);
    for (int piece = 1; piece <= 3; ++piece) Show(Event(StationEventKind::PieceWritten, "1-2.1", u"A1", piece));
    Show(Event(StationEventKind::Reading, "1-2.2", u""));
    // Note is called on the view directly, not through Show, so its output has to be flushed by
    // hand to reach the screen.
    view.Note("A1\t0x01\tok");
    Flush();
    totals.ok = 1;
    totals.serving = 1;
    totals.rowsLeft = 11;
    // The finished event says planRow 3, yet the expected line keeps row 4: the row shown is the
    // one from the Claimed event.
    Show(Finished(StationEventKind::Verified, "1-2.1", u"A1"));
    EXPECT_EQ(screen.Rows(), (std::vector<std::string>{
                                 "A1\t0x01\tok",
                                 "1-2.1  A1      0x01  row 4    ok",
                                 "1-2.2  (none)  0x01           reading",
                                 "ok 1  failed 0  refused 0  serving 1  waiting 0  rows left 11",
                             }));

    // Pulled before its end: the line waits for the result, which stays.
    Show(Event(StationEventKind::PieceWritten, "1-2.2", u"", 8));
    EXPECT_EQ(screen.Rows().at(2), "1-2.2  (none)  0x01           writing piece 8 of 8");
    Show(Event(StationEventKind::Left, "1-2.2", u""));
    EXPECT_EQ(screen.Rows().at(2), "1-2.2  (none)  0x01           writing piece 8 of 8");
    Show(Finished(StationEventKind::Failed, "1-2.2", u"", std::string(kExchangeFailedText)));
    // This unit already has its result on the line, so leaving clears the line to "empty". The
    // unit on 1-2.2 left before its result came, and so its failure stays on show.
    Show(Event(StationEventKind::Left, "1-2.1", u"A1"));
    const std::vector<std::string> rows = screen.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], "1-2.1  -       -              empty");
    // No wider than the terminal's 71 columns, two to a Japanese character,
    // and cut between characters.
    EXPECT_EQ(rows[2], "1-2.2  (none)  0x01           failed: エラーが発生したか、ユーザー操作");
}

TEST(StationJson, EachEventOnALineOfItsOwn)
{
    const auto time = std::chrono::system_clock::time_point{std::chrono::seconds{1797358829}} +
                      std::chrono::milliseconds{5};
    // Takes the event by value, so stamping the fixed time leaves the caller's event alone. The 5
    // ms check that milliseconds are padded to three digits, as .005Z.
    const auto at = [&](StationEvent event) {
        event.time = time;
        return StationEventJson(event);
    };
    const std::string head = R"({"version":1,"event":")";
    const std::string where = R"(","time":"2026-12-15T18:20:29.005Z","port":"1-2.1","serial":"A1")";
    StationEvent claimed = Event(StationEventKind::Claimed, "1-2.1", u"A1");
    claimed.planRow = 3;
    EXPECT_EQ(at(Event(StationEventKind::Seen, "1-2.1", u"A1")), head + "seen" + where + "}");
    EXPECT_EQ(at(claimed), head + "claimed" + where + R"(,"planRow":3})");
    // Only the piece number is set on the event; the total of 8 is added when the JSON is made.
    EXPECT_EQ(at(Event(StationEventKind::PieceWritten, "1-2.1", u"A1", 5)),
              head + "pieceWritten" + where + R"(,"piece":5,"pieces":8})");
    EXPECT_EQ(at(Finished(StationEventKind::Verified, "1-2.1", u"A1")),
              head + "verified" + where +
                  R"(,"seconds":1.62,"unitType":1,"result":"ok","verified":true,"reason":null,"attempt":7,"planRow":3,"values":{"unit-id":"12"}})");
    EXPECT_EQ(at(Finished(StationEventKind::Refused, "1-2.1", u"A1", "no plan row is left for it")),
              head + "refused" + where +
                  R"(,"seconds":1.62,"unitType":null,"result":"refused","verified":false,"reason":"no plan row is left for it","attempt":7,"planRow":3,"values":{"unit-id":"12"}})");
    EXPECT_EQ(at(Event(StationEventKind::Left, "1-2.1", u"A1")), head + "left" + where + "}");
    // Written and read back, but its row went to another unit before the
    // attempt was stored: failed, as the record says.
    StationEvent rowLost = Finished(StationEventKind::Verified, "1-2.1", u"A1");
    rowLost.kind = StationEventKind::Failed;
    rowLost.stored.conflict = true;
    rowLost.stored.problem = "plan row 3 was lost";
    EXPECT_EQ(at(rowLost),
              head + "failed" + where +
                  R"(,"seconds":1.62,"unitType":1,"result":"failed","verified":true,"reason":"plan row 3 was lost","attempt":7,"planRow":3,"values":{"unit-id":"12"}})");
}

}  // namespace
