#pragma once
// The simulator's own view of unit frames: command, sequence number, length N,
// N data bytes and a CRC-16/CCITT-FALSE, high byte first. Kept apart from the
// program's frame code on purpose.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace unitsim {

inline constexpr std::size_t kFrameHeader = 3;
inline constexpr std::size_t kFrameOverhead = 5;
inline constexpr std::size_t kLargestFrame = 128;
inline constexpr std::uint8_t kReportId = 0x3F;
inline constexpr std::size_t kStreamBytesPerReport = 62;

std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> MakeFrame(std::uint8_t command, std::uint8_t sequence,
                                    std::span<const std::uint8_t> data);

// The bytes as the simulator reports them: "11 40 02", upper case.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// Collects stream bytes and hands out whole frames.
class FrameCollector {
public:
    void Append(std::span<const std::uint8_t> bytes);
    // The next whole frame, or nullopt while one is incomplete. A length byte
    // no frame can carry means the stream is out of step: it is dropped.
    std::optional<std::vector<std::uint8_t>> Next();

private:
    std::vector<std::uint8_t> buffer_;
};

// Cuts stream bytes into reports of `length` bytes: 3F, n, n bytes, zero
// padding, at most `perReport` stream bytes each.
std::vector<std::vector<std::uint8_t>> CutIntoReports(std::span<const std::uint8_t> stream,
                                                      std::size_t length, std::size_t perReport);

}  // namespace unitsim
