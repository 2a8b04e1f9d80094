/*
 * Lays a request out in a FrameRecord and closes it with a CRC computed bit by bit over header and
 * data.
 */
#include "protocol/frame.h"

#include <algorithm>
#include <cassert>

std::uint16_t FrameCrc16(int length, const std::uint8_t* bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        // The byte enters at the high end because the register shifts left and bit 15 decides
        // whether the polynomial is applied.
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

void BuildRequest(FrameRecord& request, std::uint8_t command, std::uint8_t sequenceNumber,
                  std::span<const std::uint8_t> data)
{
    assert(data.size() <= kMaxFrameDataLength);
    const auto n = static_cast<std::uint8_t>(data.size());
    request.bytes[0] = command;
    request.bytes[1] = sequenceNumber;
    request.bytes[2] = n;
    std::copy(data.begin(), data.end(), request.bytes.begin() + 3);
    // With 2 data bytes the CRC covers bytes 0 to 4, goes into bytes 5 and 6, and count becomes 7.
    const std::uint16_t crc = FrameCrc16(n + 3, request.bytes.data());
    request.bytes[3 + n] = static_cast<std::uint8_t>(crc >> 8);
    request.bytes[4 + n] = static_cast<std::uint8_t>(crc & 0xFF);
    request.count = static_cast<std::uint16_t>(n + kFrameOverhead);
}
