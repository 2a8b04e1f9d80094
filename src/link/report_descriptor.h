#pragma once
// Report lengths from a HID report descriptor, as a pure function of its bytes.

#include <cstdint>
#include <optional>
#include <span>

#include "link/hid_device.h"

// The input and output report lengths of reportId, the report ID byte
// included (a report the descriptor does not declare has length 0). nullopt
// when the descriptor cannot be parsed, or declares neither direction of it.
std::optional<ReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> descriptor,
                                                         std::uint8_t reportId);
