// Finding units among the HID interfaces of the current backend and opening one.

#include <algorithm>
#include <string>
#include <vector>

#include "link/access_check.h"
#include "link/unit_link.h"

namespace {

// Path buffers held 260 characters including the terminator.
constexpr std::size_t kMaxPathLength = 259;

// The interface at index among those present now, if it is one of a unit's.
// pastEnd tells the loops that no later index can be found either.
bool FindUnitInterfaceAt(int index, HidInterfaceInfo& found, bool& pastEnd)
{
    pastEnd = false;
    if (index < 0 || index >= kMaxInterfaceIndex) {
        pastEnd = true;
        return false;
    }
    const std::vector<HidInterfaceInfo> present = CurrentHidBackend().Enumerate();
    if (static_cast<std::size_t>(index) >= present.size()) {
        pastEnd = true;
        return false;
    }
    const HidInterfaceInfo& info = present[static_cast<std::size_t>(index)];
    if (!HasUnitIds(info.vendorId, info.productId)) {
        return false;
    }
    // A path that would not have fitted the path buffer is passed over rather
    // than cut: a cut path could name another device, or none.
    if (info.path.size() > kMaxPathLength) {
        return false;
    }
    found = info;
    return true;
}

// Calls visit(interface) for each unit interface present, in enumeration order.
template <typename Visit>
void ForEachUnitInterface(Visit visit)
{
    HidInterfaceInfo info;
    bool pastEnd = false;
    for (int index = 0; index < kMaxInterfaceIndex && !pastEnd; ++index) {
        if (FindUnitInterfaceAt(index, info, pastEnd) && !visit(info)) {
            return;
        }
    }
}

template <typename Visit>
void ForEachUnitPath(Visit visit)
{
    ForEachUnitInterface([&](const HidInterfaceInfo& info) { return visit(info.path); });
}

// The serial number as the 80-byte buffer would have held it. A longer
// string did not fit there; such an interface is treated as one whose serial
// cannot be read (cutting it could make two units look alike, or one unit
// look like the no-unit marker).
std::optional<std::u16string> ReadSerial(const HidDevice& device)
{
    auto serial = device.SerialNumber();
    if (serial && serial->size() > kUnitSlotChars - 1) {
        return std::nullopt;
    }
    return serial;
}

// The decimal reading of a one-character serial: a digit's value, else 0.
int OneCharacterNumber(char16_t c) { return (c >= u'0' && c <= u'9') ? c - u'0' : 0; }

void SetUpLink(UnitLink& link, std::unique_ptr<HidDevice> device)
{
    link.handle = std::move(device);
    link.open = 1;
    // Without the lengths the link stays open with the lengths it had.
    if (const auto lengths = link.handle->GetReportLengths()) {
        if (lengths->input != 0) {
            link.inputReportLength = lengths->input;
        }
        if (lengths->output != 0) {
            link.outputReportLength = lengths->output;
        }
    }
}

}  // namespace

std::u16string NoUnitMarker() { return std::u16string(kUnitSlotChars, u'\u0101'); }

bool FindUnitPath(int index, std::string& path)
{
    HidInterfaceInfo info;
    bool pastEnd = false;
    if (!FindUnitInterfaceAt(index, info, pastEnd)) {
        return false;
    }
    path = info.path;
    return true;
}

std::unique_ptr<HidDevice> OpenUnitPath(const std::string& path, bool exclusiveFirst, OpenError& lastError)
{
    HidBackend& backend = CurrentHidBackend();
    std::unique_ptr<HidDevice> device =
        backend.Open(path, exclusiveFirst ? ShareMode::Exclusive : ShareMode::Shared, lastError);
    if (!device && lastError == OpenError::SharingViolation) {
        device = backend.Open(path, ShareMode::Shared, lastError);
    }
    if (!device) {
        return nullptr;
    }
    if (!HasUnitIds(device->VendorId(), device->ProductId())) {
        return nullptr;
    }
    return device;
}

int CountUnitInterfaces(int unitCount)
{
    int counted = 0;
    ForEachUnitPath([&](const std::string& path) {
        OpenError lastError = OpenError::None;
        const auto device = OpenUnitPath(path, false, lastError);
        if (device || lastError == OpenError::SharingViolation) {
            ++counted;
        }
        return true;
    });
    if (counted == 0 || unitCount <= 0) {
        return 0;
    }
    return counted / unitCount;
}

int ListUnits(UnitList& list) { return ListUnitsNotingDenied(list, nullptr); }

int ListUnitsNotingDenied(UnitList& list, std::vector<HidInterfaceInfo>* denied)
{
    std::size_t stored = 0;
    bool firstStored = false;
    int group = 1;
    int highestInterface = 0;
    std::u16string last;

    ForEachUnitInterface([&](const HidInterfaceInfo& info) {
        OpenError lastError = OpenError::None;
        const auto device = OpenUnitPath(info.path, false, lastError);
        if (!device) {
            // Held by another program: not listed. Locked out: not listed either,
            // but still a unit that is plugged in.
            if (denied != nullptr && lastError == OpenError::AccessDenied) {
                denied->push_back(info);
            }
            return true;
        }
        const auto serial = ReadSerial(*device);
        if (!serial) {
            return true;
        }
        last = *serial;
        const bool duplicate =
            std::find(list.slots.begin(), list.slots.begin() + static_cast<std::ptrdiff_t>(stored), last) !=
            list.slots.begin() + static_cast<std::ptrdiff_t>(stored);
        if (last.empty() && firstStored && duplicate) {
            // A further interface of units without serial numbers.
            highestInterface = std::max(highestInterface, device->InterfaceNumber());
            ++group;
        } else if (!duplicate && group == 1) {
            firstStored = true;
            if (stored < kUnitSlotCount) {
                list.slots[stored++] = last;
            }
        }
        return true;
    });

    if (group == 1) {
        return static_cast<int>(stored);
    }
    if (group == 2 && stored == 2) {
        return 2;
    }
    const int units = group / (highestInterface + 1);
    // Never fill beyond the list's six slots, however many units that makes.
    for (std::size_t slot = stored; slot < static_cast<std::size_t>(units) && slot < kUnitSlotCount; ++slot) {
        list.slots[slot] = last;
    }
    return units;
}

UnitDetection DetectConnectedUnits()
{
    UnitDetection detection;
    detection.units.slots.fill(NoUnitMarker());
    std::vector<HidInterfaceInfo> inaccessible;
    const int listed = ListUnitsNotingDenied(detection.units, &inaccessible);
    detection.interfacesPerUnit = CountUnitInterfaces(listed);
    detection.unitCount = listed + CountInaccessibleUnits(inaccessible, detection.units, listed);
    for (const HidInterfaceInfo& info : inaccessible) {
        detection.inaccessiblePaths.push_back(info.path);
    }
    return detection;
}

int OpenUnit(int interfacesPerUnit, const std::u16string& serial, UnitLink& link, int unitCount)
{
    if (link.open == 1) {
        return OPEN_IN_USE;
    }
    int position = 0;
    int result = OPEN_NOT_FOUND;
    ForEachUnitPath([&](const std::string& path) {
        OpenError lastError = OpenError::None;
        auto device = OpenUnitPath(path, interfacesPerUnit == 1, lastError);
        if (!device) {
            if (lastError == OpenError::SharingViolation) {
                result = OPEN_IN_USE;
                return false;
            }
            return true;
        }
        const auto deviceSerial = ReadSerial(*device);
        if (!deviceSerial) {
            return true;
        }
        bool matches = false;
        if (serial.size() == 1) {
            // Units without serial numbers are told apart by their order.
            if (deviceSerial->empty()) {
                matches = position == OneCharacterNumber(serial[0]);
                if (!matches && ++position == unitCount) {
                    position = 0;
                }
            }
        } else {
            matches = *deviceSerial == serial;
        }
        if (!matches) {
            return true;
        }
        SetUpLink(link, std::move(device));
        result = OPEN_OK;
        return false;
    });
    return result;
}

void CloseUnit(UnitLink& link)
{
    if (link.open == 1 && link.handle) {
        link.handle.reset();
        link.open = 0;
    }
}
