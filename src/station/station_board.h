#pragma once
// What the station window shows of the units it serves, free of widgets: a
// tile per port in port order, the counts, and the last failures. Told what
// the station's events tell, on the window's thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/headless_operations.h"

enum class TileState { Waiting, Claimed, Reading, Writing, Verifying, Ok, Failed, Refused };

struct UnitTileState {
    std::string port;
    std::string serial;  // UTF-8, as the unit gives it
    std::optional<std::uint8_t> unitType;
    std::optional<int> planRow;
    ItemValues values;  // the unit's own: its plan row's
    TileState state = TileState::Waiting;
    int pieces = 0;  // written so far
    std::string reason;  // failed or refused: why
    bool unplugged = false;
    std::int64_t attempt = 0;  // once stored
    int labels = 0;            // printed for this unit

    bool Done() const { return state == TileState::Ok || state == TileState::Failed || state == TileState::Refused; }
};

struct FailureNote {
    std::chrono::system_clock::time_point time;
    std::string port;
    std::string serial;
    std::string reason;
    bool refused = false;
};

// Ports compare as a person reads them: "1-2.10" after "1-2.9".
bool PortBefore(const std::string& a, const std::string& b);

class StationBoard {
public:
    static constexpr std::size_t kFailuresKept = 20;

    // A unit seen on port: its tile replaces the port's last one.
    UnitTileState& Seen(const std::string& port, const std::string& serial);
    // The tile of port, if there is one.
    UnitTileState* Tile(const std::string& port);
    const UnitTileState* Tile(const std::string& port) const;
    // A unit pulled out: its tile stays, marked, until the port's next unit.
    void Left(const std::string& port);
    // A unit done: counted, and a failure or refusal noted.
    void Finished(const std::string& port, TileState outcome, const std::string& reason,
                  std::chrono::system_clock::time_point at);

    const std::vector<UnitTileState>& Tiles() const { return m_tiles; }
    int Ok() const { return m_ok; }
    int FailedCount() const { return m_failed; }
    int RefusedCount() const { return m_refused; }
    // Units seen and not yet done, pulled out mid-write among them.
    int Serving() const;
    // Newest first.
    const std::deque<FailureNote>& Failures() const { return m_failures; }

private:
    std::vector<UnitTileState> m_tiles;  // in port order
    int m_ok = 0;
    int m_failed = 0;
    int m_refused = 0;
    std::deque<FailureNote> m_failures;
};
