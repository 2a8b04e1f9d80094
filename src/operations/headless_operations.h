#pragma once
// The dialog's read and write operations run on a screen without a window,
// for the command line: the same workers, the same screen steps, and a read
// back after a write that tells whether the unit took what it was sent.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/block_comparison.h"
#include "operations/headless_screen.h"
#include "operations/unit_job.h"
#include "operations/unit_operations.h"

// Reads the unit that units names in slot 0 onto the screen, as the
// dialog's read does. False with the failure text (status line) when the
// read failed; a block the dialog calls abnormal counts as read.
bool ReadUnitOntoScreen(HeadlessScreen& screen, const UnitDetection& units, const std::atomic<int>& stop,
                        std::string& failure);

// Item keys with values as they are typed.
using ItemValues = std::vector<std::pair<std::string, std::string>>;

// What a technician does on the dialog before pressing write.
struct WriteOrder {
    std::string file;                // loaded onto the screen first, unless empty
    bool allItems = false;           // the all-items box ticked
    std::vector<std::string> items;  // keys whose boxes are ticked
    // Keys and values typed in turn; each ticks its item.
    ItemValues values;
    bool verify = true;
};

// The first key of the order that names no item (an empty one among them),
// or none.
std::optional<std::string> UnknownKey(const WriteOrder& order);

// Enters the order on a screen that shows a unit's block: loads the file,
// ticks, types. False with why when the screen cannot take it (the file's
// load failure text, or what the screen refused).
bool EnterOrder(HeadlessScreen& screen, const WriteOrder& order, std::string& failure);

enum class WriteResult {
    Written,   // written, and read back as meant when verified
    Unusable,  // the order does not fit the unit's screen; nothing written
    Rejected,  // an entered value failed its check; nothing written
    Failed,    // the unit could not be read or written
    Mismatch,  // written, but the unit read back otherwise, or not at all
};

struct WriteReport {
    WriteResult result = WriteResult::Failed;
    std::string text;  // why, unless written
    bool unitRead = false;
    std::uint8_t unitType = 0xFF;
    // Unusable as the order's file is of another unit type: serving the
    // unit again cannot help.
    bool fileOfOtherType = false;
    std::optional<PropertyBlock> before;  // as read, when read
    ItemValues written;                   // each ticked item's values as sent
    bool verified = false;
    std::optional<PropertyBlock> after;  // as read back
    // Expected (a) against the unit read back (b), date stamp aside.
    BlockComparison mismatch;
};

inline constexpr char kReadBackFailedLead[] = "read back failed: ";
inline constexpr char kReadBackDiffersText[] = "the unit read back otherwise than written";

// The unit's job with the order: reads the unit onto a screen, enters the
// order there, writes the ticked items over the unit's block as the dialog's
// write button does and, when the order says so, reads the unit back and
// compares every byte but the date stamp with what was sent. stop ends the
// read and a write that has not begun sending its pieces; one that has runs
// to its end, and its read back still follows. progress, when given, is told
// what the job does as it does it (on the caller's thread).
WriteReport WriteOrderToUnit(const WriteOrder& order, const UnitOpener& open, const std::atomic<int>& stop,
                             const std::function<void(const UnitJobProgress&)>& progress = {});
// The same on the unit that slot 0 of units names.
WriteReport WriteOrderToUnit(const WriteOrder& order, const UnitDetection& units, const std::atomic<int>& stop);

// Enters the order on a screen showing block as read and converts it as the
// write would, without any unit: Written, Unusable or Rejected.
WriteReport TryOrderOnBlock(const WriteOrder& order, const PropertyBlock& block);
