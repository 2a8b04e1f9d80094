#pragma once
// The request/response frame: command, sequence number, length N, N data
// bytes, then a CRC-16/CCITT-FALSE over all of that, high byte first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kFrameCapacity = 128;
inline constexpr std::size_t kFrameOverhead = 5;  // command, sequence, length, two CRC bytes
inline constexpr std::size_t kMaxFrameDataLength = kFrameCapacity - kFrameOverhead;  // 123

struct FrameRecord {
    std::uint16_t count = 0;
    std::array<std::uint8_t, kFrameCapacity> bytes{};
};

// CRC-16, polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR.
// A length of 0 or less yields 0xFFFF.
std::uint16_t FrameCrc16(int length, const std::uint8_t* bytes);

// Fills request with command, sequenceNumber, data and the CRC; data must
// not exceed kMaxFrameDataLength bytes.
void BuildRequest(FrameRecord& request, std::uint8_t command, std::uint8_t sequenceNumber,
                  std::span<const std::uint8_t> data);
