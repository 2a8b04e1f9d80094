/*
 * Walks the items of a HID report descriptor once, front to back, and adds up the bits of the
 * input and output fields that belong to one report ID. Global items change a running state, and
 * Main items read that state at the moment they appear, so the order of the items decides the
 * result. An item cut short or a value beyond the limits ends the walk with nullopt. At the end
 * the two bit totals become byte lengths.
 */
#include "link/report_descriptor.h"

#include <array>
#include <cstddef>

namespace {

// Bits 2 and 3 of a short item's prefix. The remaining value, 3, matches neither branch of the
// walk and is skipped like a local item.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

// Main item tags.
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kEndCollection = 0xC;
// Global item tags.
constexpr std::uint8_t kReportSize = 0x7;
constexpr std::uint8_t kReportIdTag = 0x8;
constexpr std::uint8_t kReportCount = 0x9;
constexpr std::uint8_t kPush = 0xA;
constexpr std::uint8_t kPop = 0xB;

// Read as a short item this byte would be tag 0xF, type 3 with two data bytes, so the walk has to
// test for it before it splits the prefix.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
// The kernel's limits; a descriptor beyond them never reaches a hidraw node.
constexpr std::size_t kGlobalStackDepth = 4;
constexpr std::uint32_t kMaxReportSize = 256;
constexpr std::uint32_t kMaxReportCount = 12288;

// The global state that affects lengths, copied whole by Push and Pop. A reportId of 0 means that
// no Report ID item has come yet.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Item data is little-endian and read as unsigned: 00 02 gives 0x0200, which is 512. An item
// without data has the value 0. The caller passes at most four bytes, so the shift stays below 32.
std::uint32_t ItemValue(std::span<const std::uint8_t> data)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<ReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> descriptor,
                                                         std::uint8_t reportId)
{
    // Fields declared before the first Report ID item carry ID 0 in the state and would match
    // here, though their reports have no ID byte.
    if (reportId == 0) {
        return std::nullopt;
    }
    Globals globals;
    std::array<Globals, kGlobalStackDepth> stack{};
    std::size_t stackDepth = 0;
    std::size_t collectionDepth = 0;
    // Bits declared for reportId in each direction.
    std::uint64_t inputBits = 0;
    std::uint64_t outputBits = 0;
    // One byte of the longest report is set aside for the report ID: (16384 - 1) * 8 = 131064
    // bits.
    constexpr std::uint64_t kMaxBits = (kMaxDescribedReportBytes - 1) * 8;

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == kLongItemPrefix) {
            // No long item is defined; skip it whole, if it is whole.
            if (descriptor.size() - pos < 3) {
                return std::nullopt;
            }
            const std::size_t dataSize = descriptor[pos + 1];
            // Comparing what is left, rather than adding to pos, cannot run past the range of
            // size_t. The 3 stands for the prefix, the size byte and the tag byte.
            if (descriptor.size() - pos - 3 < dataSize) {
                return std::nullopt;
            }
            pos += 3 + dataSize;
            continue;
        }
        const std::size_t sizeCode = prefix & 0x3u;
        // Size code 3 means four bytes. For example 75 08 splits into size 1, type 1 (global) and
        // tag 7, so it sets the report size to 8.
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        if (descriptor.size() - pos - 1 < dataSize) {
            return std::nullopt;
        }
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3u);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        const std::uint32_t value = ItemValue(descriptor.subspan(pos + 1, dataSize));
        pos += 1 + dataSize;

        if (type == kGlobal) {
            switch (tag) {
            case kReportSize:
                if (value > kMaxReportSize) {
                    return std::nullopt;
                }
                globals.reportSize = value;
                break;
            case kReportCount:
                if (value > kMaxReportCount) {
                    return std::nullopt;
                }
                globals.reportCount = value;
                break;
            case kReportIdTag:
                if (value == 0 || value > 255) {
                    return std::nullopt;
                }
                globals.reportId = value;
                break;
            case kPush:
                if (stackDepth == kGlobalStackDepth) {
                    return std::nullopt;
                }
                stack[stackDepth++] = globals;
                break;
            case kPop:
                if (stackDepth == 0) {
                    return std::nullopt;
                }
                // Pop brings back the report ID as well as size and count, so later fields may
                // belong to another report again.
                globals = stack[--stackDepth];
                break;
            default:
                break;  // usage page, logical and physical ranges, units
            }
        } else if (type == kMain) {
            // A size of 8 and a count of 63 give 504 bits. The item's own flags are not looked at,
            // so constant padding counts too.
            const std::uint64_t bits =
                static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
            switch (tag) {
            case kInput:
                if (globals.reportId == reportId) {
                    inputBits += bits;
                    // Testing after each addition keeps the total far from wrapping, as one item
                    // adds at most 256 * 12288 bits.
                    if (inputBits > kMaxBits) {
                        return std::nullopt;
                    }
                }
                break;
            case kOutput:
                if (globals.reportId == reportId) {
                    outputBits += bits;
                    if (outputBits > kMaxBits) {
                        return std::nullopt;
                    }
                }
                break;
            case kCollection:
                ++collectionDepth;
                break;
            case kEndCollection:
                if (collectionDepth == 0) {
                    return std::nullopt;
                }
                --collectionDepth;
                break;
            default:
                break;  // feature reports do not travel on the stream
            }
        }
        // Local items (usages, designators, strings) do not change lengths.
    }
    if (collectionDepth != 0) {
        return std::nullopt;
    }

    // Rounds up to whole bytes and adds the ID byte: 504 bits give 64, 9 bits give 3. Zero stays 0
    // to mark an undeclared direction. The largest result, 16384, fits in 16 bits.
    auto bytes = [](std::uint64_t bits) {
        return static_cast<std::uint16_t>(bits == 0 ? 0 : (bits + 7) / 8 + 1);
    };
    return ReportLengths{bytes(inputBits), bytes(outputBits)};
}
