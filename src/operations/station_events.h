#pragma once
// What a station serving every unit on a hub tells of each unit as it
// happens. The command line's terminal view and its JSON lines read these,
// and so can a station window: none of them has logic of its own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "operations/provisioning.h"

// A unit as the station tells it apart: by the port it sits in and its
// serial number (alike or empty on several units, as it may be).
struct StationUnit {
    std::string port;  // the USB port ("1-2.3"), or the bus entry's name
    std::u16string serial;
    std::string path;  // the interface its job opens
    int interfaces = 1;
};

enum class StationEventKind {
    Seen,          // plugged in, or there at the start
    Claimed,       // given its order, and its plan row when there is a plan
    Reading,       // its job opens and reads it
    PieceWritten,  // it answered piece `piece` of kBlockPieces
    Verifying,     // every piece is out; it is read back
    Verified,      // done: written, and read back as written
    Failed,        // done: not written, or not as written, or its row went to another unit meanwhile
    Refused,       // done: left alone, nothing written
    Left,          // pulled out
};

// What storing a unit's attempt in the record told.
struct AttemptStored {
    bool stored = true;            // false: kept, to be stored later
    bool conflict = false;         // stored, but its plan row went to another unit meanwhile
    std::string problem;           // why, for either
    std::int64_t id = 0;           // the attempt's, once stored
    std::optional<int> planRow;    // the row it was given, if any
};

struct StationEvent {
    StationEventKind kind = StationEventKind::Seen;
    StationUnit unit;
    std::chrono::system_clock::time_point time;
    int piece = 0;                          // PieceWritten
    std::optional<std::uint8_t> unitType;   // once the unit was read
    std::optional<int> planRow;             // Claimed
    std::optional<ProvisionRecord> record;  // Verified, Failed, Refused
    AttemptStored stored;                   // Verified, Failed, Refused

    bool Final() const
    {
        return kind == StationEventKind::Verified || kind == StationEventKind::Failed ||
               kind == StationEventKind::Refused;
    }
};
