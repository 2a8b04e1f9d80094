#include <algorithm>

#include "unitsim/sim_ti_txt.h"

namespace unitsim {
namespace {

void PutU16(Block& block, std::size_t offset, std::uint16_t value)
{
    block[offset] = static_cast<std::uint8_t>(value);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

Block PlausibleBlock(std::uint8_t unitType, std::uint8_t unitId)
{
    Block block{};
    // The tail is never used and stays as erased flash.
    std::fill(block.begin() + 186, block.end(), 0xFF);

    block[0] = unitId;
    block[1] = 101;  // group ID
    block[2] = 60;   // radio channel
    block[3] = 0;    // transmit power 20 mW
    block[6] = 1;    // broadcast allowed
    block[16] = unitType;
    block[17] = 1;  // transmit interval one minute
    // Port numbers are stored for every type; 0 would not pass the screen's checks.
    PutU16(block, 48, 10001);
    PutU16(block, 50, 80);
    PutU16(block, 52, 502);

    // Version 1.07 012 034 and a write date of 2024-03-09 14:05.
    const std::uint8_t version[] = {0x34, 0x00, 0x12, 0x00, 0x07, 0x01};
    std::copy(std::begin(version), std::end(version), block.begin() + 74);
    const std::uint8_t stamp[] = {0x24, 0x20, 0x09, 0x03, 0x05, 0x14};
    std::copy(std::begin(stamp), std::end(stamp), block.begin() + 90);

    switch (unitType) {
    case 34:  // RS-485 CompoWay/F: 9.6k 7 bit, 2 stop bits, even parity
        block[20] = 0xB3;
        break;
    case 35:  // Modbus RTU: 9.6k 8N1
        block[20] = 0x03;
        break;
    case 251:
    case 252:
    case 253:
    case 255:  // bases and gateways: 115.2k 8N1
        block[20] = 0x07;
        break;
    case 254: {  // Ethernet base: 192.168.0.10/24, gateway .254
        const std::uint8_t net[] = {0x0A, 0x00, 0xA8, 0xC0, 0xFE, 0x00, 0xA8, 0xC0,
                                    0x00, 0xFF, 0xFF, 0xFF};
        std::copy(std::begin(net), std::end(net), block.begin() + 32);
        break;
    }
    default:
        break;
    }
    return block;
}

}  // namespace unitsim
