#pragma once
// provision --parallel on a terminal: one line per port, updated in place as
// its unit is read, written piece by piece and verified, and below them the
// running totals and the plan's rows left. Lines given to Note scroll away
// above the view. Nothing else may write to the terminal meanwhile.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/station_events.h"

// What the totals line counts.
struct StationTotals {
    int ok = 0;
    int failed = 0;
    int refused = 0;
    int serving = 0;  // claimed, not yet done
    int waiting = 0;  // seen, not yet claimed
    std::optional<std::int64_t> rowsLeft;
};

// The state a port's line shows for the event, "" when it changes nothing.
std::string SlotStateText(const StationEvent& event);

class StationTerminalView {
public:
    // width: the terminal's columns; no line of the view is longer.
    StationTerminalView(std::ostream& out, std::size_t width);

    void Show(const StationEvent& event, const StationTotals& totals);
    void Note(std::string_view line);

private:
    struct Slot {
        std::string port;
        std::string serial;
        std::string type = "-";
        std::string row;
        std::string state;
        bool done = false;
    };

    Slot& SlotOf(const StationEvent& event);
    std::string SlotLine(const Slot& slot) const;
    std::string Fit(std::string line) const;
    void Redraw();

    std::ostream& m_out;
    std::size_t m_width;
    std::vector<Slot> m_slots;  // in the order their ports were first seen
    std::string m_totals;
    std::size_t m_drawn = 0;  // lines of the view on the terminal
};
