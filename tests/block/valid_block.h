/*
 * Fills a block with random bytes, then lays random but acceptable values over the known fields.
 * MakeValidBlock drives the work: it wraps the caller's generator in one ValidBlockMaker, and
 * fields backed by an option list go through Field, which draws an entry with Pick and merges it
 * into its bits. Numbers without a list are written directly, in BCD or binary. The draws advance
 * the caller's generator, so one seed gives one block, and adding or moving a draw changes what
 * follows.
 */
#pragma once
// Random property blocks whose every field holds a value its item accepts
// and shows back unchanged; bytes no item names are random.

#include <random>
#include <vector>

#include "block/block_bytes.h"
#include "block/property_block.h"
#include "form/option_lists.h"

class ValidBlockMaker {
public:
    explicit ValidBlockMaker(std::mt19937& random) : m_random(random) {}

    unsigned Below(unsigned n) { return m_random() % n; }

    // A real entry's item data of the list as the dialog starts.
    int Pick(int combo)
    {
        std::vector<int> values;
        for (const auto& [text, data] : ExpandOptionList(*FindOptionList(combo))) {
            // An entry with -1 would be stored as 0xFF once narrowed to a byte. At least one other
            // entry must remain, since Below divides by the count.
            if (data != -1) values.push_back(data);
        }
        return values[Below(unsigned(values.size()))];
    }
    // Replaces only the bits in mask. The factor is the mask's lowest bit and shifts the value
    // into place: with mask 0x38 and factor 8, a picked 5 becomes 0x28 and the other five bits
    // stay.
    void Field(PropertyBlock& b, std::size_t at, int combo, std::uint8_t mask = 0xFF, unsigned factor = 1)
    {
        b[at] = static_cast<std::uint8_t>((b[at] & ~mask) | ((unsigned(Pick(combo)) * factor) & mask));
    }
    // n random decimal digits packed one per nibble.
    std::uint32_t Bcd(int digits)
    {
        // Digits 4, 0, 7 give 0x407. Eight digits fill the 32 bits; more would push the first ones
        // out.
        std::uint32_t v = 0;
        for (int i = 0; i < digits; ++i) v = v * 16 + Below(10);
        return v;
    }

private:
    std::mt19937& m_random;
};

inline PropertyBlock MakeValidBlock(std::mt19937& random, std::uint8_t unitType)
{
    ValidBlockMaker m(random);
    PropertyBlock b;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(m.Below(256));
    b[kUnitTypeOffset] = unitType;

    m.Field(b, 0, 1087);
    m.Field(b, 2, 1089);
    m.Field(b, 3, 1065);
    m.Field(b, 4, 1066, 0x07, 1);
    m.Field(b, 4, 1072, 0x38, 8);
    m.Field(b, 4, 1084, 0xC0, 64);
    m.Field(b, 5, 1085, 0xE0, 32);
    m.Field(b, 6, 1073);
    m.Field(b, 17, 1074);
    m.Field(b, 10, 1115);
    m.Field(b, 11, 1116, 0x07, 1);
    m.Field(b, 12, 1246);
    m.Field(b, 13, 1261);
    m.Field(b, 20, 1075, 0x0F, 1);
    m.Field(b, 20, 1076, 0x10, 16);
    m.Field(b, 20, 1077, 0x20, 32);
    m.Field(b, 20, 1078, 0xC0, 64);
    b[21] = 0;
    m.Field(b, 21, 1079, 0x01, 1);
    m.Field(b, 21, 1080, 0xFE, 2);
    m.Field(b, 22, 1081);
    m.Field(b, 23, 1105);
    m.Field(b, 47, 1082);
    for (std::size_t at : {48, 50, 52}) WriteLe16(b, at, static_cast<std::uint16_t>(1 + m.Below(65535)));
    m.Field(b, 64, 1083);
    WriteLe32(b, 96, m.Bcd(8));
    WriteLe32(b, 100, m.Bcd(8));
    WriteLe16(b, 104, static_cast<std::uint16_t>(m.Bcd(4)));
    WriteLe16(b, 106, static_cast<std::uint16_t>(m.Bcd(4)));
    WriteLe16(b, 108, static_cast<std::uint16_t>(m.Bcd(4)));
    WriteLe32(b, 110, m.Bcd(8));
    const bool type18 = unitType == 18;
    m.Field(b, 114, type18 ? 1223 : 1126, 0x30, 16);
    m.Field(b, 114, type18 ? 1224 : 1129, 0xC0, 64);
    for (std::size_t ch = 0; ch < 4; ++ch) {
        const std::size_t at = 160 + 2 * ch;
        if (unitType == 16) {
            // Units 0 to 6 sit in the top nibble above three BCD digits: 3 and 407 give 0x3407. At
            // 6 the digits are zero, so 0x6000 is the largest word.
            const unsigned units = m.Below(7);
            const unsigned fraction = units == 6 ? 0 : m.Bcd(3);
            WriteLe16(b, at, static_cast<std::uint16_t>(units << 12 | fraction));
        } else {
            WriteLe16(b, at, static_cast<std::uint16_t>(m.Bcd(2) << 8));
        }
        WriteLe16(b, 54 + 2 * ch, static_cast<std::uint16_t>(m.Bcd(4)));
        const unsigned pfUnits = m.Below(2);
        WriteLe16(b, 65 + 2 * ch, static_cast<std::uint16_t>(pfUnits << 8 | (pfUnits ? 0 : m.Bcd(2))));
        WriteLe32(b, 116 + 4 * ch, m.Below(1000000000));
    }
    b[73] = static_cast<std::uint8_t>(m.Below(32) & (type18 ? 0x15 : 0x1F));
    m.Field(b, 25, 1226, 0x01, 1);
    m.Field(b, 25, 1237, 0x02, 2);
    m.Field(b, 25, 1266, 0x04, 4);
    if (unitType == 224 || unitType == 225) {
        m.Field(b, 115, 1194, 0x01, 1);
        m.Field(b, 115, 1195, 0x02, 2);
        m.Field(b, 115, 1196, 0x04, 4);
        // Bit 0 of byte 115 decides between 224 and 225, so the block may carry the other of the
        // two types than the caller asked for.
        b[kUnitTypeOffset] = static_cast<std::uint8_t>(224 + (b[115] & 1));
    }
    // Sign and magnitude, not two's complement: -250 is stored as 0x10FA. The largest magnitude,
    // 1000, is 0x3E8 and stays clear of the sign bit.
    const int co2 = int(m.Below(2001)) - 1000;
    WriteLe16(b, 168, static_cast<std::uint16_t>(co2 >= 0 ? co2 : (-co2 | 0x1000)));
    // Magnitudes run from 0.0 to 10.0; 10 is stored as BCD 0x10 and takes no tenths. A zero offset
    // keeps its sign byte at 0, as humidity does below.
    const unsigned tempUnits = m.Below(11);
    const unsigned tempTenths = tempUnits == 10 ? 0 : m.Below(10);
    b[170] = static_cast<std::uint8_t>(tempTenths);
    b[171] = static_cast<std::uint8_t>(tempUnits == 10 ? 0x10 : tempUnits);
    b[172] = (tempUnits || tempTenths) ? static_cast<std::uint8_t>(m.Below(2)) : 0;
    const unsigned humidity = m.Below(51);
    b[173] = static_cast<std::uint8_t>((humidity / 10) << 4 | humidity % 10);
    b[174] = humidity ? static_cast<std::uint8_t>(m.Below(2)) : 0;
    m.Field(b, 63, 1241, 0x01, 1);
    m.Field(b, 63, 1242, 0x02, 2);
    m.Field(b, 63, 1268, 0x04, 4);
    m.Field(b, 184, 1244, 0x03, 1);
    m.Field(b, 184, 1245, 0x0C, 4);
    m.Field(b, 185, 1251, 0x01, 1);
    m.Field(b, 185, 1252, 0x02, 2);
    m.Field(b, 26, 1255, 0x01, 1);
    m.Field(b, 26, 1256, 0x02, 2);
    m.Field(b, 26, 1257, 0x04, 4);
    // This also clears bit 1, so it must come before the Field call that fills that bit.
    b[31] = static_cast<std::uint8_t>(m.Below(8) & 0x05);
    m.Field(b, 31, 1272, 0x02, 2);
    m.Field(b, 27, 1262);
    m.Field(b, 28, 1263);
    m.Field(b, 29, 1264);
    m.Field(b, 30, 1265);
    m.Field(b, 175, 1274);
    m.Field(b, 176, 1276);
    m.Field(b, 177, 1278);
    m.Field(b, 180, 1283);
    m.Field(b, 14, 1280);
    return b;
}
