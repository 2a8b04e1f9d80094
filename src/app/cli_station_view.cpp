/*
 * Keeps a group of lines on a terminal and rewrites it in place. Show puts an event into its
 * port's slot and renews the totals, Note prints a line above the view, and both end in Redraw,
 * which goes up over the lines drawn last and writes them all again. This holds only while m_drawn
 * matches what is on the terminal and no line of the view wraps, so lines are measured in columns,
 * not bytes, and cut to fit.
 */
#include "cli_station_view.h"

#include <algorithm>
#include <ostream>

#include "cli_write.h"
#include "common/safe_text.h"
#include "common/utf8.h"
#include "form/unit_types.h"
#include "protocol/commands.h"

namespace {

constexpr char kWaitingState[] = "waiting";
constexpr char kReadingState[] = "reading";
constexpr char kVerifyingState[] = "verifying";
constexpr char kOkState[] = "ok";
constexpr char kFailedState[] = "failed: ";
constexpr char kRefusedState[] = "refused: ";
constexpr char kEmptyState[] = "empty";
// The escapes the view moves and clears with.
constexpr char kClearLine[] = "\x1b[2K";
constexpr char kClearBelow[] = "\x1b[J";

// The carriage return goes to the first column before the move up. Call it with 1 or more:
// terminals commonly take a count of 0 as 1.
std::string CursorUp(std::size_t lines) { return "\r\x1b[" + std::to_string(lines) + "A"; }

// The columns a character takes on a terminal: two for the wide ones of
// East Asian scripts (the program's own texts are Japanese).
std::size_t Columns(char32_t c)
{
    // Hiragana U+3042 lies in the second range and takes two columns; half-width katakana U+FF71
    // lies past 0xFF60 and takes one.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The longest start of text that takes at most columns, cut between
// characters; how many columns that is goes to used.
std::string_view FittingStart(std::string_view text, std::size_t columns, std::size_t& used)
{
    used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const Utf8Char c = DecodeUtf8At(text, at);
        // A byte that cannot be decoded counts as one byte and one column, so the loop still moves
        // on.
        const std::size_t length = c.length == 0 ? 1 : c.length;
        const std::size_t wide = c.length == 0 ? 1 : Columns(c.value);
        // A wide character that fits only by half is left out whole: two wide characters in 3
        // columns give the first one and used = 2.
        if (used + wide > columns) break;
        used += wide;
        at += length;
    }
    return text.substr(0, at);
}

std::size_t ColumnsOf(std::string_view text)
{
    std::size_t used = 0;
    // A character has at least one byte and takes at most two columns, so this limit is never
    // exceeded and the whole text is measured.
    FittingStart(text, text.size() * 2, used);
    return used;
}

std::string Padded(const std::string& text, std::size_t width)
{
    const std::size_t columns = ColumnsOf(text);
    // A text already wider than the column is returned whole, not cut.
    return columns >= width ? text : text + std::string(width - columns, ' ');
}

}  // namespace

std::string SlotStateText(const StationEvent& event)
{
    switch (event.kind) {
    case StationEventKind::Seen:
        return kWaitingState;
    case StationEventKind::Claimed:
    case StationEventKind::Reading:
        return kReadingState;
    // If a block had 4 pieces, piece 1 would show "writing piece 2 of 4", and piece 4 would stay
    // at "4 of 4".
    case StationEventKind::PieceWritten:
        // The piece that goes out next, until the last one is answered.
        return "writing piece " + std::to_string(std::min(event.piece + 1, kBlockPieces)) + " of " +
               std::to_string(kBlockPieces);
    case StationEventKind::Verifying:
        return kVerifyingState;
    case StationEventKind::Verified:
        return kOkState;
    case StationEventKind::Failed:
        // A unit with a conflict may have been written without fault, so the reason comes from
        // what was stored, not from the report.
        if (event.stored.conflict) return kFailedState + TerminalText(event.stored.problem);
        return kFailedState + TerminalText(event.record ? FailureText(event.record->report) : "");
    case StationEventKind::Refused:
        return kRefusedState + TerminalText(event.record ? event.record->refusal : "");
    case StationEventKind::Left:
        return kEmptyState;
    }
    return "";
}

StationTerminalView::StationTerminalView(std::ostream& out, std::size_t width) : m_out(out), m_width(width) {}

// Finds the slot by the port's cleaned text or appends one. Slots are not removed, so a port keeps
// its line. The reference holds only until the next slot is appended, which may move them all.
StationTerminalView::Slot& StationTerminalView::SlotOf(const StationEvent& event)
{
    const std::string port = TerminalText(event.unit.port);
    const auto found = std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.port == port; });
    if (found != m_slots.end()) return *found;
    Slot& slot = m_slots.emplace_back();
    slot.port = port;
    return slot;
}

void StationTerminalView::Show(const StationEvent& event, const StationTotals& totals)
{
    Slot& slot = SlotOf(event);
    if (event.kind == StationEventKind::Left) {
        // A unit pulled before its end keeps its line until its result.
        if (slot.done) slot = Slot{slot.port, "-", "-", "", kEmptyState, true};
    } else {
        // A newly seen unit starts from a fresh slot, so nothing of the port's previous unit
        // stays; done = false then protects its line from Left.
        if (event.kind == StationEventKind::Seen) slot = Slot{slot.port, {}, "-", "", {}, false};
        slot.serial = SerialText(event.unit.serial);
        // Type and row change only when the event brings them, so what earlier events told stays
        // in the line.
        if (event.unitType) slot.type = UnitTypeCode(*event.unitType);
        if (event.kind == StationEventKind::Claimed && event.planRow) slot.row = "row " + std::to_string(*event.planRow);
        slot.state = SlotStateText(event);
        slot.done = event.Final();
    }
    m_totals = "ok " + std::to_string(totals.ok) + "  failed " + std::to_string(totals.failed) + "  refused " +
               std::to_string(totals.refused) + "  serving " + std::to_string(totals.serving) + "  waiting " +
               std::to_string(totals.waiting);
    if (totals.rowsLeft) m_totals += "  rows left " + std::to_string(*totals.rowsLeft);
    Redraw();
}

void StationTerminalView::Note(std::string_view line)
{
    // The old view is erased and m_drawn set to 0, so that Redraw starts below the note instead of
    // moving up over it. The note itself is not cut: it is not counted, so it may wrap.
    if (m_drawn > 0) m_out << CursorUp(m_drawn) << kClearBelow;
    m_drawn = 0;
    m_out << line << "\n";
    Redraw();
}

std::string StationTerminalView::SlotLine(const Slot& slot) const
{
    // The widths start at 4 and 6 and grow with the widest port and serial of all slots, so the
    // columns stay aligned on every line.
    std::size_t portWidth = 4;
    std::size_t serialWidth = 6;
    for (const Slot& s : m_slots) {
        portWidth = std::max(portWidth, ColumnsOf(s.port));
        serialWidth = std::max(serialWidth, ColumnsOf(s.serial));
    }
    return Padded(slot.port, portWidth) + "  " + Padded(slot.serial, serialWidth) + "  " + Padded(slot.type, 4) +
           "  " + Padded(slot.row, 7) + "  " + slot.state;
}

std::string StationTerminalView::Fit(std::string line) const
{
    // A line as wide as the terminal would wrap and push the view down.
    std::size_t used = 0;
    // On 80 columns a line is cut to 79. A width of 0 or 1 leaves lines uncut.
    return m_width > 1 ? std::string(FittingStart(line, m_width - 1, used)) : line;
}

void StationTerminalView::Redraw()
{
    std::string frame = m_drawn > 0 ? CursorUp(m_drawn) : "";
    // Each line is cleared before it is written, or the end of a longer state would remain behind
    // a shorter one.
    for (const Slot& slot : m_slots) frame += kClearLine + Fit(SlotLine(slot)) + "\n";
    frame += kClearLine + Fit(m_totals) + "\n" + kClearBelow;
    // One line per slot and one for the totals: three ports make 4. Each ends in a line break, so
    // the cursor rests just below the view, where the next move up starts.
    m_drawn = m_slots.size() + 1;
    m_out << frame << std::flush;
}
