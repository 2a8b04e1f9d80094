#include "block/default_settings.h"

extern constexpr std::array<DefaultSetting, kDefaultSettingCount + 1> g_defaultSettings = {{
    {0, 0xFA, 0xFF, ANY_UNIT_TYPE},  // wireless unit ID 250
    {1, 0x65, 0xFF, ANY_UNIT_TYPE},  // group ID 101
    {2, 0x3C, 0xFF, ANY_UNIT_TYPE},  // channel 60
    {3, 0x00, 0xFF, ANY_UNIT_TYPE},  // 20 mW
    {5, 0x00, 0x01, 32},             // relaying off, other relay bits kept
    {5, 0x00, 0x01, 34},
    {5, 0x00, 0x01, 35},
    {6, 0x01, 0xFF, ANY_UNIT_TYPE},  // broadcast allowed
    {17, 0x01, 0xFF, 1},             // transmit interval one minute
    {17, 0x01, 0xFF, 2},
    {17, 0x01, 0xFF, 3},
    {17, 0x01, 0xFF, 10},
    {17, 0x01, 0xFF, 32},
    {20, 0xB3, 0xFF, 34},   // 9.6k, 7 bit, 2 stop bits, even parity
    {20, 0x03, 0xFF, 35},   // 9.6k, 8 bit, 1 stop bit, no parity
    {20, 0x07, 0xFF, 255},  // 115.2k, 8 bit, 1 stop bit, no parity
    {21, 0x00, 0xFF, 255},  // base serial: no CRC16, no handshake
    {22, 0x00, 0xFF, 34},   // response time-out 100 ms
    {22, 0x00, 0xFF, 35},
    {32, 0x0A, 0xFF, 254},  // IP address 192.168.0.10, little-endian
    {33, 0x00, 0xFF, 254},
    {34, 0xA8, 0xFF, 254},
    {35, 0xC0, 0xFF, 254},
    {36, 0xFE, 0xFF, 254},  // gateway 192.168.0.254
    {37, 0x00, 0xFF, 254},
    {38, 0xA8, 0xFF, 254},
    {39, 0xC0, 0xFF, 254},
    {40, 0x00, 0xFF, 254},  // subnet mask 255.255.255.0
    {41, 0xFF, 0xFF, 254},
    {42, 0xFF, 0xFF, 254},
    {43, 0xFF, 0xFF, 254},
    {47, 0x00, 0xFF, 254},  // no DHCP
    {48, 0x80, 0xFF, 254},  // port 16000
    {49, 0x3E, 0xFF, 254},
    {50, 0x50, 0xFF, 254},  // HTTP port 80
    {51, 0x00, 0xFF, 254},
    {-1, 0x00, 0x00, ANY_UNIT_TYPE},
}};

namespace {

constexpr bool EntriesFitTheBlock()
{
    for (std::size_t i = 0; i < kDefaultSettingCount; ++i) {
        const DefaultSetting& entry = g_defaultSettings[i];
        if (entry.offset < 0 || entry.offset >= static_cast<std::int32_t>(kPropertyBlockSize))
            return false;
        if ((entry.value & ~entry.mask) != 0)
            return false;
    }
    return g_defaultSettings[kDefaultSettingCount].offset < 0;
}
static_assert(EntriesFitTheBlock(), "a default setting lies outside the block or its mask");

}  // namespace

void ApplyDefaultSettings(PropertyBlock& block)
{
    const std::int32_t unitType = block[kUnitTypeOffset];
    for (const DefaultSetting& entry : g_defaultSettings) {
        if (entry.offset < 0)
            break;
        if (entry.unitType != ANY_UNIT_TYPE && entry.unitType != unitType)
            continue;
        std::uint8_t& byte = block[static_cast<std::size_t>(entry.offset)];
        byte = static_cast<std::uint8_t>((byte & ~entry.mask) | entry.value);
    }
}
