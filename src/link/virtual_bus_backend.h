#pragma once
// The virtual HID bus: a directory of SOCK_SEQPACKET Unix sockets named
// VVVV_PPPP_LABEL.hid, each one HID interface served by another process
// (the unit simulator, say). Device paths are the entries' names.

#include <memory>
#include <string>
#include <string_view>

#include "link/hid_device.h"

std::shared_ptr<HidBackend> MakeVirtualBusBackend(const std::string& busDir);

// Whether name is the entry name of an interface, VVVV_PPPP_LABEL.hid; the
// entry must also be a socket to be one.
bool IsVirtualBusEntryName(std::string_view name);
// The same, with the units' vendor and product ID.
bool IsVirtualBusUnitEntryName(std::string_view name);
