#pragma once
// Finding units among the HID interfaces, opening one, and carrying a byte
// stream in its HID reports with bounded waits.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "unit_ids.h"

// Results of OpenUnit.
inline constexpr int OPEN_OK = 0;
inline constexpr int OPEN_NOT_FOUND = 1;
inline constexpr int OPEN_IN_USE = 3;

// Results of the report routines.
inline constexpr int LINK_OK = 0;
inline constexpr int LINK_NOT_OPEN = 2;
inline constexpr int LINK_TIMEOUT = 4;
inline constexpr int LINK_IO_ERROR = 5;

inline constexpr std::size_t kUnitSlotCount = 6;
// A slot holds 40 wide characters including the terminator.
inline constexpr std::size_t kUnitSlotChars = 40;
inline constexpr std::size_t kReceiveBufferSize = 8192;
inline constexpr std::size_t kMaxOutputReportLength = 256;
inline constexpr std::uint8_t kReportId = 0x3F;
inline constexpr std::size_t kMaxStreamBytesPerReport = 62;

// Whether an interface carries the units' vendor and product ID.
inline bool HasUnitIds(std::uint16_t vendorId, std::uint16_t productId)
{
    return vendorId == kUnitVendorId && productId == kUnitProductId;
}

// Forty U+0101 characters: a serial number that no device reports.
std::u16string NoUnitMarker();

// Serial number strings of the connected units; only slot 0 is opened.
struct UnitList {
    std::array<std::u16string, kUnitSlotCount> slots;
};

struct UnitLink {
    std::unique_ptr<HidDevice> handle;  // the opened interface
    int open = 0;                       // 1 while the link is open
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    std::array<std::uint8_t, kReceiveBufferSize> receiveBuffer{};
    std::uint16_t pendingCount = 0;  // unconsumed bytes at the buffer's start
};

// Discovery. Every call enumerates afresh, once, and closes what it opened.

// How opening an interface to list it went.
enum class InterfaceAccess {
    Opened,    // opened (shared): it is a unit's and tells its serial number
    Held,      // held by another program: a sharing violation
    Denied,    // this user may not open it
    Unopened,  // it failed otherwise, or turned out not to be a unit's
};

// One interface of a unit as one detection found it: what enumeration told
// of it, and how opening it went. Where it opened, serial and interfaceNumber
// are what the opened interface told (on the virtual bus only an opener
// learns them); otherwise they are enumeration's. A plain value, holding no
// handle: a unit can be opened later by its own path without enumerating
// again, and units with like serial numbers are told apart by path or port.
struct UnitInterface {
    HidInterfaceInfo info;
    InterfaceAccess access = InterfaceAccess::Unopened;
};

// The interfaces with the units' IDs among those one enumeration finds, in
// its order; a path longer than the 259 characters a path buffer held is
// passed over rather than cut (a cut path could name another device).
std::vector<HidInterfaceInfo> FindUnitInterfaces();
std::unique_ptr<HidDevice> OpenUnitPath(const std::string& path, bool exclusiveFirst,
                                        OpenError& lastError);
// Opens each interface shared, notes what it tells, and closes it again.
std::vector<UnitInterface> ProbeUnitInterfaces(const std::vector<HidInterfaceInfo>& interfaces);
// The counting rules, over what one enumeration found.
int ListUnits(const std::vector<UnitInterface>& probed, UnitList& list);
int CountUnitInterfaces(const std::vector<HidInterfaceInfo>& interfaces, int unitCount);
// The same, each on a fresh enumeration of its own.
int ListUnits(UnitList& list);
int CountUnitInterfaces(int unitCount);
// What one detection finds: the listed units, with every slot that the listing
// leaves untouched holding the no-unit marker, and the interfaces per unit.
// Units present that this user may not open are counted too (they are
// connected, so the one-unit rule must see them) but never listed in a slot;
// their interfaces' paths are kept so the user can be told. interfaces holds
// every unit interface the detection's one enumeration found, in its order.
struct UnitDetection {
    UnitList units;
    int unitCount = 0;
    int interfacesPerUnit = 0;
    std::vector<std::string> inaccessiblePaths;
    std::vector<UnitInterface> interfaces;
};
UnitDetection DetectConnectedUnits();
int OpenUnit(int interfacesPerUnit, const std::u16string& serial, UnitLink& link, int unitCount);
// Opens the interface at path, as OpenUnit opens a match, when it still
// tells serial: a unit of its own, whatever other units like it are
// connected. OPEN_IN_USE when it is held (the link then stays closed), else
// OPEN_NOT_FOUND when it is gone or another unit took its path.
int OpenUnitAt(const std::string& path, const std::u16string& serial, bool exclusiveFirst, UnitLink& link);
void CloseUnit(UnitLink& link);

// Report input and output.
int WriteReportBytes(UnitLink& link, const std::uint8_t* bytes, std::size_t count);
int ReadReportBytes(UnitLink& link, std::uint8_t* dst, std::size_t count, std::size_t& delivered);
std::size_t ReadBytesTimed(UnitLink& link, std::uint8_t* dst, std::size_t count,
                           const std::atomic<int>* stopFlag);
// The longest ReadBytesTimed waits on link when nothing arrives.
std::chrono::milliseconds ReadBudgetDuration(const UnitLink& link);
