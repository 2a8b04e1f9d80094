// Finding units among the HID interfaces of the current backend and opening one.

#include <algorithm>
#include <string>
#include <vector>

#include "link/access_check.h"
#include "link/unit_link.h"

namespace {

// Path buffers held 260 characters including the terminator.
constexpr std::size_t kMaxPathLength = 259;

// The serial number as the 80-byte buffer would have held it. A longer
// string did not fit there; such an interface is treated as one whose serial
// cannot be read (cutting it could make two units look alike, or one unit
// look like the no-unit marker).
std::optional<std::u16string> SlotSerial(const std::optional<std::u16string>& serial)
{
    // One character of the slot is kept for the terminator, so the longest serial let through has
    // kUnitSlotChars - 1 characters, one less than NoUnitMarker, and the two cannot be equal.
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

std::vector<HidInterfaceInfo> FindUnitInterfaces()
{
    std::vector<HidInterfaceInfo> found = CurrentHidBackend().Enumerate();
    std::erase_if(found, [](const HidInterfaceInfo& info) {
        return !HasUnitIds(info.vendorId, info.productId) || info.path.size() > kMaxPathLength;
    });
    return found;
}

// Asked for exclusive use, this falls back to shared when another opener stands in the way, so a
// sharing violation that remains means even a shared open was refused.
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
    // The IDs are read again from the opened device, since the path may lead to another one by
    // now. This rejection leaves lastError as the successful open set it, so callers test the
    // pointer before the error.
    if (!HasUnitIds(device->VendorId(), device->ProductId())) {
        return nullptr;
    }
    return device;
}

// The opened device's serial and interface number replace the enumerated ones. Interfaces that did
// not open keep what enumeration knew, which CountInaccessibleUnits needs to group refused ones by
// serial. The device closes at the end of its turn.
std::vector<UnitInterface> ProbeUnitInterfaces(const std::vector<HidInterfaceInfo>& interfaces)
{
    std::vector<UnitInterface> probed;
    probed.reserve(interfaces.size());
    for (const HidInterfaceInfo& info : interfaces) {
        UnitInterface& probe = probed.emplace_back(UnitInterface{info, InterfaceAccess::Unopened});
        OpenError lastError = OpenError::None;
        const auto device = OpenUnitPath(info.path, false, lastError);
        if (device) {
            probe.access = InterfaceAccess::Opened;
            probe.info.serial = device->SerialNumber();
            probe.info.interfaceNumber = device->InterfaceNumber();
        } else if (lastError == OpenError::SharingViolation) {
            probe.access = InterfaceAccess::Held;
        } else if (lastError == OpenError::AccessDenied) {
            probe.access = InterfaceAccess::Denied;
        }
    }
    return probed;
}

int CountUnitInterfaces(const std::vector<HidInterfaceInfo>& interfaces, int unitCount)
{
    int counted = 0;
    for (const HidInterfaceInfo& info : interfaces) {
        OpenError lastError = OpenError::None;
        const auto device = OpenUnitPath(info.path, false, lastError);
        // A held interface counts too, because it is there even though it cannot be opened; 4 such
        // interfaces over 2 units give 2, and a remainder is dropped.
        if (device || lastError == OpenError::SharingViolation) {
            ++counted;
        }
    }
    if (counted == 0 || unitCount <= 0) {
        return 0;
    }
    return counted / unitCount;
}

int CountUnitInterfaces(int unitCount) { return CountUnitInterfaces(FindUnitInterfaces(), unitCount); }

// Fills list with one slot per unit and returns the number of units. Distinct serials take a slot
// apiece, and a repeated one that is not empty is a further interface of its unit. Empty serials
// cannot be told apart that way, so their interfaces are counted in group and divided at the end.
int ListUnits(const std::vector<UnitInterface>& probed, UnitList& list)
{
    std::size_t stored = 0;
    bool firstStored = false;
    int group = 1;
    int highestInterface = 0;
    std::u16string last;

    for (const UnitInterface& probe : probed) {
        // Held by another program, locked out or failed: not listed.
        if (probe.access != InterfaceAccess::Opened) {
            continue;
        }
        const auto serial = SlotSerial(probe.info.serial);
        if (!serial) {
            continue;
        }
        last = *serial;
        const bool duplicate =
            std::find(list.slots.begin(), list.slots.begin() + static_cast<std::ptrdiff_t>(stored), last) !=
            list.slots.begin() + static_cast<std::ptrdiff_t>(stored);
        if (last.empty() && firstStored && duplicate) {
            // A further interface of units without serial numbers.
            highestInterface = std::max(highestInterface, probe.info.interfaceNumber);
            ++group;
        } else if (!duplicate && group == 1) {
            firstStored = true;
            if (stored < kUnitSlotCount) {
                list.slots[stored++] = last;
            }
        }
    }

    if (group == 1) {
        return static_cast<int>(stored);
    }
    // Serials "A", "", "" arrive here: both slots are filled, and the second empty serial is taken
    // for another interface of the same unit.
    if (group == 2 && stored == 2) {
        return 2;
    }
    // Two units without serials that show interfaces 0 and 1 make group 4 and highestInterface 1,
    // hence 4 / 2 = 2 units; the loop then copies the empty serial into slot 1.
    const int units = group / (highestInterface + 1);
    // Never fill beyond the list's six slots, however many units that makes.
    for (std::size_t slot = stored; slot < static_cast<std::size_t>(units) && slot < kUnitSlotCount; ++slot) {
        list.slots[slot] = last;
    }
    return units;
}

int ListUnits(UnitList& list) { return ListUnits(ProbeUnitInterfaces(FindUnitInterfaces()), list); }

UnitDetection DetectConnectedUnits()
{
    UnitDetection detection;
    // The marker goes in first because ListUnits writes just the slots it fills; the rest must
    // read as no unit.
    detection.units.slots.fill(NoUnitMarker());
    const std::vector<HidInterfaceInfo> present = FindUnitInterfaces();
    detection.interfaces = ProbeUnitInterfaces(present);
    const int listed = ListUnits(detection.interfaces, detection.units);
    detection.interfacesPerUnit = CountUnitInterfaces(present, listed);
    std::vector<HidInterfaceInfo> inaccessible;
    for (const UnitInterface& probe : detection.interfaces) {
        if (probe.access == InterfaceAccess::Denied) {
            inaccessible.push_back(probe.info);
            detection.inaccessiblePaths.push_back(probe.info.path);
        }
    }
    detection.unitCount = listed + CountInaccessibleUnits(inaccessible, detection.units, listed);
    return detection;
}

int OpenUnit(int interfacesPerUnit, const std::u16string& serial, UnitLink& link, int unitCount)
{
    if (link.open == 1) {
        return OPEN_IN_USE;
    }
    int position = 0;
    for (const HidInterfaceInfo& info : FindUnitInterfaces()) {
        OpenError lastError = OpenError::None;
        auto device = OpenUnitPath(info.path, interfacesPerUnit == 1, lastError);
        if (!device) {
            // Its serial could not be read, so whether this is the wanted unit stays open, and the
            // search stops here.
            if (lastError == OpenError::SharingViolation) {
                return OPEN_IN_USE;
            }
            continue;
        }
        const auto deviceSerial = SlotSerial(device->SerialNumber());
        if (!deviceSerial) {
            continue;
        }
        bool matches = false;
        if (serial.size() == 1) {
            // Units without serial numbers are told apart by their order.
            if (deviceSerial->empty()) {
                matches = position == OneCharacterNumber(serial[0]);
                // With unitCount 2 the position runs 0, 1, 0, 1, so serial "1" takes the second
                // interface without a serial, while "2" matches nothing however many interfaces
                // follow.
                if (!matches && ++position == unitCount) {
                    position = 0;
                }
            }
        } else {
            matches = *deviceSerial == serial;
        }
        if (matches) {
            SetUpLink(link, std::move(device));
            return OPEN_OK;
        }
    }
    return OPEN_NOT_FOUND;
}

int OpenUnitAt(const std::string& path, const std::u16string& serial, bool exclusiveFirst, UnitLink& link)
{
    if (link.open == 1) {
        return OPEN_IN_USE;
    }
    OpenError lastError = OpenError::None;
    auto device = OpenUnitPath(path, exclusiveFirst, lastError);
    if (!device) {
        return lastError == OpenError::SharingViolation ? OPEN_IN_USE : OPEN_NOT_FOUND;
    }
    // The node may have passed to another device since it was listed, so the serial must match in
    // full. An unreadable serial (nullopt) equals no string and fails here too.
    if (device->SerialNumber() != serial) {
        return OPEN_NOT_FOUND;
    }
    SetUpLink(link, std::move(device));
    return OPEN_OK;
}

void CloseUnit(UnitLink& link)
{
    // A second call finds open at 0 and does nothing. The report lengths stay in the link, for a
    // later open that cannot learn them.
    if (link.open == 1 && link.handle) {
        link.handle.reset();
        link.open = 0;
    }
}
