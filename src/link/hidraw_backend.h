#pragma once
// The device seam on Linux hidraw: real units plugged into this PC.

#include <memory>

#include "link/hid_device.h"

// Enumerates subsystem hidraw through libudev and opens /dev/hidrawN.
std::shared_ptr<HidBackend> MakeHidrawBackend();
