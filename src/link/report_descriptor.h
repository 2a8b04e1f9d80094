#pragma once
// Report lengths from a HID report descriptor, as a pure function of its bytes.

#include <cstdint>
#include <optional>
#include <span>

#include "link/hid_device.h"

// The input and output report lengths of reportId (nonzero), the report ID
// byte included; a direction the descriptor does not declare for that report
// has length 0. nullopt when the descriptor cannot be parsed: an item runs
// past the end, a Report ID of 0 or above 255, an unbalanced collection or
// Push/Pop, or a report too long for a HID report buffer.
std::optional<ReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> descriptor,
                                                         std::uint8_t reportId);

// The longest report a descriptor may declare, report ID byte included.
inline constexpr std::size_t kMaxDescribedReportBytes = 16384;
