#pragma once
// The items of the pass between block and screen, in pass order. Each item is
// one item check box, its value controls and the bytes they stand for. What
// an item holds beyond its combo fields depends on its kind, and each kind
// has a type of its own naming exactly what that kind uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

// A combo whose entries' item data times factor fill the bits of mask.
struct ComboField {
    int combo = 0;
    std::uint8_t mask = 0;
    std::uint8_t factor = 0;
};

inline constexpr std::size_t kMaxComboFields = 4;
// Fields in pass order; the slots after the last field hold no combo.
using ComboFields = std::array<ComboField, kMaxComboFields>;

// The integer edit and the fraction edit of a value shown split at its point.
struct SplitEdits {
    int integer;
    int fraction;
};

// Edits of the split sensor values, channel by channel.
inline constexpr std::array<SplitEdits, 4> kLowCutEdits{{{1142, 1203}, {1144, 1204}, {1146, 1205}, {1157, 1206}}};
inline constexpr std::array<SplitEdits, 4> kVoltageEdits{{{1139, 1179}, {1141, 1180}, {1143, 1181}, {1145, 1182}}};
inline constexpr std::array<SplitEdits, 4> kPowerFactorEdits{{{1156, 1174}, {1158, 1175}, {1160, 1176}, {1163, 1178}}};
inline constexpr std::array<SplitEdits, 4> kIntegratedPowerEdits{{{1211, 1207}, {1218, 1208}, {1219, 1209}, {1220, 1210}}};
inline constexpr SplitEdits kPulsePickCoefficientEdits{1117, 1122};
inline constexpr SplitEdits kPulsePickTotalEdits{1118, 1123};
inline constexpr SplitEdits kTemperatureOffsetEdits{1231, 1232};

// Check boxes that mirror single bits, the box of bit i at index i (0 where
// a bit has none).
using BitCheckBoxes = std::array<int, 5>;
inline constexpr BitCheckBoxes kRelayCheckBoxes{1067, 1068, 1069, 1070, 1071};
// Channel 4 in bit 0 up to channel 1 in bit 3.
inline constexpr BitCheckBoxes kCircuitCheckBoxes{1133, 1132, 1131, 1130, 0};
inline constexpr BitCheckBoxes kOutputMessageCheckBoxes{1184, 1185, 1186, 1187, 1188};
inline constexpr BitCheckBoxes kEnergyMessageCheckBoxes{1270, 0, 1271, 0, 0};

// Read-only edits that echo a byte in hexadecimal.
inline constexpr int kCircuitEchoEdit = 1199;        // byte 114
inline constexpr int kOutputMessageEchoEdit = 1200;  // byte 73
inline constexpr int kAcousticEchoEdit = 1216;       // byte 115
inline constexpr int kUnitTypeEchoEdit = 1221;       // byte 16

inline constexpr int kFunctionResetButton = 1281;
inline constexpr int kUnitVersionEdit = 1090;

// Unit types with variants of their own.
inline constexpr std::uint8_t kCurrentNode5AUnitType = 16;  // low-cut in thousandths
inline constexpr std::uint8_t kCurrentNodeUnitType = 18;    // own circuit lists, fewer messages
inline constexpr std::uint8_t kAcoustic44kUnitType = 224;
inline constexpr std::uint8_t kAcoustic16kUnitType = 225;

inline constexpr const char* kPortNumberMessage =
    "ポート番号が設定可能範囲を超えています。\r\n\r\n【設定可能範囲】 1～65535";
inline constexpr const char* kHttpPortNumberMessage =
    "HTTPポート番号が設定可能範囲を超えています。\r\n\r\n【設定可能範囲】 1～65535";
inline constexpr const char* kModbusPortNumberMessage =
    "ModBUSポート番号が設定可能範囲を超えています。\r\n\r\n【設定可能範囲】 1～65535";

// The kinds of item. Offsets are block offsets.

// Nothing but its combo fields.
struct ComboItem {};
// A byte as decimal text in an edit, then its combo fields (if any) over it.
struct DecimalByteItem {
    int edit;
};
// Check boxes for single bits, then the combo fields. Screen to block first
// clears every bit outside keptBits, so a bit without a box ends up 0.
struct CheckBitsItem {
    BitCheckBoxes boxes;
    std::uint8_t keptBits;
};
// An IPv4 address control over four bytes, first field in the highest.
struct IpAddressItem {
    int control;
};
// An unsigned 16-bit number in decimal, 1 to 65535, else message.
struct PortNumberItem {
    int edit;
    const char* message;
};
// A 32-bit word of eight BCD digits.
struct PulseCountItem {
    int edit;
};
// A 16-bit fraction of four BCD digits and a 16-bit integer part of four.
struct PulsePickCoefficientItem {
    SplitEdits edits;
    std::uint8_t fractionAt;
    std::uint8_t integerAt;
};
// A 16-bit fraction of four BCD digits and a 32-bit integer part of eight.
struct PulsePickTotalItem {
    SplitEdits edits;
    std::uint8_t fractionAt;
    std::uint8_t integerAt;
};
// Channel boxes in the low bits, then two circuit combo fields: the item's
// own, or for unit type 18 type18Combos in their places. Echoed in hex.
struct CircuitSettingItem {
    BitCheckBoxes channelBoxes;
    std::array<ComboField, 2> type18Combos;
    int echoEdit;
};
// One 16-bit word per channel, from the item's offset on.
struct LowCutCurrentItem {
    std::array<SplitEdits, 4> channels;
};
struct VoltageItem {
    std::array<SplitEdits, 4> channels;
};
struct PowerFactorItem {
    std::array<SplitEdits, 4> channels;
};
// Message kinds as bits of a byte that is rebuilt from the boxes; echoed in hex.
struct OutputMessageItem {
    BitCheckBoxes boxes;
    int echoEdit;
};
// A 32-bit count of tenths.
struct IntegratedPowerItem {
    SplitEdits edits;
};
// The combo fields of an acoustic node, which also decide its unit type.
struct AcousticNodeItem {
    int echoEdit;
    int unitTypeEchoEdit;
};
// A 16-bit word in sign and magnitude.
struct Co2OffsetItem {
    int edit;
};
// Tenths digit, integer magnitude in BCD and sign, a byte each.
struct TemperatureOffsetItem {
    SplitEdits edits;
    std::uint8_t tenthsAt;
    std::uint8_t unitsAt;
    std::uint8_t signAt;
};
// Magnitude in BCD and sign, a byte each.
struct HumidityOffsetItem {
    int edit;
    std::uint8_t magnitudeAt;
    std::uint8_t signAt;
};

using ItemParts =
    std::variant<ComboItem, DecimalByteItem, CheckBitsItem, IpAddressItem, PortNumberItem, PulseCountItem,
                 PulsePickCoefficientItem, PulsePickTotalItem, CircuitSettingItem, LowCutCurrentItem, VoltageItem,
                 PowerFactorItem, OutputMessageItem, IntegratedPowerItem, AcousticNodeItem, Co2OffsetItem,
                 TemperatureOffsetItem, HumidityOffsetItem>;

struct BlockItem {
    int checkBox = 0;
    std::uint8_t offset = 0;  // first byte
    std::uint8_t width = 0;   // bytes from offset
    // Screen to block only with the box checked, even when all items are
    // taken: these values are long and rarely meant to be rewritten.
    bool needsCheck = false;
    // The combo fields the item stores through, in pass order (a circuit
    // setting of unit type 18 uses its kind's own instead).
    ComboFields combos{};
    ItemParts parts;
};

namespace block_items_detail {

constexpr BlockItem Item(int box, std::uint8_t offset, std::uint8_t width, ItemParts parts,
                         ComboFields combos = {})
{
    return {.checkBox = box, .offset = offset, .width = width, .combos = combos, .parts = parts};
}

// A measured value, stored only with its box checked.
constexpr BlockItem Measured(int box, std::uint8_t offset, std::uint8_t width, ItemParts parts)
{
    return {.checkBox = box, .offset = offset, .width = width, .needsCheck = true, .parts = parts};
}

constexpr BlockItem Fields(int box, std::uint8_t offset, ComboFields combos)
{
    return Item(box, offset, 1, ComboItem{}, combos);
}

constexpr BlockItem WholeByte(int box, std::uint8_t offset, int combo)
{
    return Fields(box, offset, {{{combo, 0xFF, 1}}});
}

}  // namespace block_items_detail

inline constexpr std::array<BlockItem, 57> kBlockItems = [] {
    using namespace block_items_detail;
    return std::array<BlockItem, 57>{{
        WholeByte(1006, 0, 1087),
        Item(1008, 1, 1, DecimalByteItem{1106}, {{{1088, 0xFF, 1}}}),
        WholeByte(1010, 2, 1089),
        WholeByte(1012, 3, 1065),
        Fields(1014, 4, {{{1066, 0x07, 1}, {1072, 0x38, 8}, {1084, 0xC0, 64}}}),
        Item(1016, 5, 1, CheckBitsItem{kRelayCheckBoxes, 0xE0}, {{{1085, 0xE0, 32}}}),
        WholeByte(1057, 6, 1073),
        WholeByte(1021, 17, 1074),
        WholeByte(1113, 10, 1115),
        Fields(1114, 11, {{{1116, 0x07, 1}}}),
        WholeByte(1024, 12, 1246),
        WholeByte(1026, 13, 1261),
        Item(1023, 19, 1, DecimalByteItem{1022}),
        Fields(1025, 20, {{{1075, 0x0F, 1}, {1076, 0x10, 16}, {1077, 0x20, 32}, {1078, 0xC0, 64}}}),
        Fields(1027, 21, {{{1079, 0x01, 1}, {1080, 0xFE, 2}}}),
        WholeByte(1059, 22, 1081),
        WholeByte(1034, 23, 1105),
        Item(1029, 32, 4, IpAddressItem{1028}),
        Item(1031, 36, 4, IpAddressItem{1030}),
        Item(1033, 40, 4, IpAddressItem{1032}),
        WholeByte(1035, 47, 1082),
        Item(1037, 48, 2, PortNumberItem{1036, kPortNumberMessage}),
        Item(1039, 50, 2, PortNumberItem{1038, kHttpPortNumberMessage}),
        Item(1061, 52, 2, PortNumberItem{1062, kModbusPortNumberMessage}),
        WholeByte(1043, 64, 1083),
        Measured(1044, 96, 4, PulseCountItem{1045}),
        Measured(1046, 100, 4, PulseCountItem{1047}),
        Measured(1119, 104, 4, PulsePickCoefficientItem{kPulsePickCoefficientEdits, 104, 106}),
        Measured(1120, 108, 6, PulsePickTotalItem{kPulsePickTotalEdits, 108, 110}),
        Item(1121, 114, 1, CircuitSettingItem{kCircuitCheckBoxes, {{{1223, 0x30, 16}, {1224, 0xC0, 64}}}, kCircuitEchoEdit},
             {{{1126, 0x30, 16}, {1129, 0xC0, 64}}}),
        Measured(1140, 160, 8, LowCutCurrentItem{kLowCutEdits}),
        Measured(1138, 54, 8, VoltageItem{kVoltageEdits}),
        Measured(1155, 65, 8, PowerFactorItem{kPowerFactorEdits}),
        Item(1183, 73, 1, OutputMessageItem{kOutputMessageCheckBoxes, kOutputMessageEchoEdit}),
        Measured(1189, 116, 4, IntegratedPowerItem{kIntegratedPowerEdits[0]}),
        Measured(1190, 120, 4, IntegratedPowerItem{kIntegratedPowerEdits[1]}),
        Measured(1191, 124, 4, IntegratedPowerItem{kIntegratedPowerEdits[2]}),
        Measured(1192, 128, 4, IntegratedPowerItem{kIntegratedPowerEdits[3]}),
        Fields(1225, 25, {{{1226, 0x01, 1}, {1237, 0x02, 2}, {1266, 0x04, 4}}}),
        Item(1193, 115, 1, AcousticNodeItem{kAcousticEchoEdit, kUnitTypeEchoEdit},
             {{{1194, 0x01, 1}, {1195, 0x02, 2}, {1196, 0x04, 4}}}),
        Measured(1227, 168, 2, Co2OffsetItem{1228}),
        Measured(1229, 170, 3, TemperatureOffsetItem{kTemperatureOffsetEdits, 170, 171, 172}),
        Measured(1230, 173, 2, HumidityOffsetItem{1233, 173, 174}),
        Fields(1238, 63, {{{1241, 0x01, 1}, {1242, 0x02, 2}, {1268, 0x04, 4}}}),
        Fields(1243, 184, {{{1244, 0x03, 1}, {1245, 0x0C, 4}}}),
        Fields(1250, 185, {{{1251, 0x01, 1}, {1252, 0x02, 2}}}),
        Fields(1247, 26, {{{1255, 0x01, 1}, {1256, 0x02, 2}, {1257, 0x04, 4}}}),
        Item(1052, 31, 1, CheckBitsItem{kEnergyMessageCheckBoxes, 0x00}, {{{1272, 0x02, 2}}}),
        WholeByte(1048, 27, 1262),
        WholeByte(1049, 28, 1263),
        WholeByte(1050, 29, 1264),
        WholeByte(1051, 30, 1265),
        WholeByte(1275, 175, 1274),
        WholeByte(1277, 176, 1276),
        WholeByte(1279, 177, 1278),
        WholeByte(1282, 180, 1283),
        WholeByte(1007, 14, 1280),
    }};
}();

namespace block_items_detail {

constexpr bool Within(const BlockItem& item, std::size_t at, std::size_t bytes = 1)
{
    return at >= item.offset && at + bytes <= std::size_t{item.offset} + item.width;
}

// Each byte that a kind names by its own offset lies inside its item.
constexpr bool NamedBytesWithin(const BlockItem& item)
{
    if (std::holds_alternative<PulsePickCoefficientItem>(item.parts)) {
        const auto& p = std::get<PulsePickCoefficientItem>(item.parts);
        return Within(item, p.fractionAt, 2) && Within(item, p.integerAt, 2);
    }
    if (std::holds_alternative<PulsePickTotalItem>(item.parts)) {
        const auto& p = std::get<PulsePickTotalItem>(item.parts);
        return Within(item, p.fractionAt, 2) && Within(item, p.integerAt, 4);
    }
    if (std::holds_alternative<TemperatureOffsetItem>(item.parts)) {
        const auto& p = std::get<TemperatureOffsetItem>(item.parts);
        return Within(item, p.tenthsAt) && Within(item, p.unitsAt) && Within(item, p.signAt);
    }
    if (std::holds_alternative<HumidityOffsetItem>(item.parts)) {
        const auto& p = std::get<HumidityOffsetItem>(item.parts);
        return Within(item, p.magnitudeAt) && Within(item, p.signAt);
    }
    return true;
}

constexpr bool ItemTableIsSound()
{
    for (std::size_t i = 0; i < kBlockItems.size(); ++i) {
        const BlockItem& item = kBlockItems[i];
        if (item.width == 0 || std::size_t{item.offset} + item.width > 256 || !NamedBytesWithin(item))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kBlockItems[j].checkBox == item.checkBox)
                return false;
        }
    }
    return true;
}

static_assert(ItemTableIsSound(), "an item's bytes leave the block or its own range, or a check box repeats");

}  // namespace block_items_detail
