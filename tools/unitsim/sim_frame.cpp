#include "unitsim/sim_frame.h"

#include <algorithm>
#include <cstdio>

namespace unitsim {

std::uint16_t Crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i) {
            // The shift loses the top bit, so it is read first.
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top) {
                crc ^= 0x1021;
            }
        }
    }
    return crc;
}

std::vector<std::uint8_t> MakeFrame(std::uint8_t command, std::uint8_t sequence,
                                    std::span<const std::uint8_t> data)
{
    // Sized once and filled in place: growing a three-byte vector by the data
    // and the CRC reallocated it twice per frame.
    std::vector<std::uint8_t> frame(data.size() + kFrameOverhead);
    frame[0] = command;
    frame[1] = sequence;
    // Counts the data alone: an empty answer has 0 here and is 5 bytes long. Data must stay below
    // 256 bytes for this byte to be true.
    frame[2] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.begin() + kFrameHeader);
    const std::size_t crcAt = kFrameHeader + data.size();
    const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(frame).first(crcAt));
    frame[crcAt] = static_cast<std::uint8_t>(crc >> 8);
    frame[crcAt + 1] = static_cast<std::uint8_t>(crc);
    return frame;
}

void FrameCollector::Append(std::span<const std::uint8_t> bytes)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Hands the frame out with its CRC unchecked; judging it is left to the caller. Call it until it
// returns nullopt, since one Append can complete several frames.
std::optional<std::vector<std::uint8_t>> FrameCollector::Next()
{
    if (buffer_.size() < kFrameHeader) {
        return std::nullopt;
    }
    const std::size_t length = buffer_[2] + kFrameOverhead;
    // 123 data bytes make 128 and pass; 124 make 129 and empty the whole buffer, including what
    // follows the bad header.
    if (length > kLargestFrame) {
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < length) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> frame(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
    return frame;
}

std::vector<std::vector<std::uint8_t>> CutIntoReports(std::span<const std::uint8_t> stream,
                                                      std::size_t length, std::size_t perReport)
{
    std::vector<std::vector<std::uint8_t>> reports;
    // At least 1, or the loop would never advance. `length` must be 3 or more to hold ID, count
    // and a byte. At 64, a 100-byte stream becomes reports of 62 and 38.
    perReport = std::max<std::size_t>(1, std::min({perReport, kStreamBytesPerReport, length - 2}));
    for (std::size_t at = 0; at < stream.size(); at += perReport) {
        const std::size_t n = std::min(perReport, stream.size() - at);
        std::vector<std::uint8_t> report(length, 0);
        report[0] = kReportId;
        report[1] = static_cast<std::uint8_t>(n);
        std::copy_n(stream.begin() + static_cast<long>(at), n, report.begin() + 2);
        reports.push_back(std::move(report));
    }
    return reports;
}

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace unitsim
