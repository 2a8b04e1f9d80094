#pragma once
// The items of the pass between block and screen, in pass order. Each item is
// one item check box, its value controls and the bytes they stand for.

#include <array>
#include <cstddef>
#include <cstdint>

// How an item moves its bytes. Combos needs nothing but its combo fields;
// the others have a few lines of code of their own.
enum class ItemKind : std::uint8_t {
    Combos,
    GroupId,
    AbsLumi,
    Relay,
    IpAddress,
    PortNumber,
    EnergyMessage,
    PulseCount,
    PulsePickCoefficient,
    PulsePickTotal,
    CircuitSetting,
    LowCutCurrent,
    Voltage,
    PowerFactor,
    OutputMessage,
    IntegratedPower,
    AcousticNode,
    Co2Offset,
    TemperatureOffset,
    HumidityOffset,
};

// A combo whose entries' item data times factor fill the bits of mask.
struct ComboField {
    int combo = 0;
    std::uint8_t mask = 0;
    std::uint8_t factor = 0;
};

inline constexpr std::size_t kMaxComboFields = 4;

struct BlockItem {
    int checkBox = 0;
    ItemKind kind = ItemKind::Combos;
    std::uint8_t offset = 0;  // first byte
    std::uint8_t width = 0;   // bytes from offset
    // Screen to block only with the box checked, even when all items are
    // taken: these values are long and rarely meant to be rewritten.
    bool needsCheck = false;
    int control = 0;  // the edit, IP address control or first value edit
    std::array<ComboField, kMaxComboFields> combos{};
    std::uint8_t channel = 0;  // integrated power: channel 0 to 3
    const char* message = nullptr;
};

inline constexpr const char* kPortNumberMessage =
    "ポート番号が設定可能範囲を超えています。\r\n\r\n【設定可能範囲】 1～65535";
inline constexpr const char* kHttpPortNumberMessage =
    "HTTPポート番号が設定可能範囲を超えています。\r\n\r\n【設定可能範囲】 1～65535";
inline constexpr const char* kModbusPortNumberMessage =
    "ModBUSポート番号が設定可能範囲を超えています。\r\n\r\n【設定可能範囲】 1～65535";

namespace block_items_detail {

constexpr BlockItem WholeByte(int box, std::uint8_t offset, int combo)
{
    return {.checkBox = box, .offset = offset, .width = 1, .combos = {{{combo, 0xFF, 1}}}};
}

constexpr BlockItem Fields(int box, std::uint8_t offset, std::array<ComboField, kMaxComboFields> combos)
{
    return {.checkBox = box, .offset = offset, .width = 1, .combos = combos};
}

constexpr BlockItem Special(int box, ItemKind kind, std::uint8_t offset, std::uint8_t width,
                            int control = 0, std::array<ComboField, kMaxComboFields> combos = {})
{
    return {.checkBox = box, .kind = kind, .offset = offset, .width = width, .control = control,
            .combos = combos};
}

constexpr BlockItem Sensor(int box, ItemKind kind, std::uint8_t offset, std::uint8_t width,
                           bool needsCheck, int control = 0,
                           std::array<ComboField, kMaxComboFields> combos = {})
{
    return {.checkBox = box, .kind = kind, .offset = offset, .width = width,
            .needsCheck = needsCheck, .control = control, .combos = combos};
}

constexpr BlockItem Port(int box, std::uint8_t offset, int edit, const char* message)
{
    return {.checkBox = box, .kind = ItemKind::PortNumber, .offset = offset, .width = 2,
            .control = edit, .message = message};
}

constexpr BlockItem Energy(int box, std::uint8_t channel, int integerEdit)
{
    return {.checkBox = box, .kind = ItemKind::IntegratedPower,
            .offset = static_cast<std::uint8_t>(116 + 4 * channel), .width = 4,
            .needsCheck = true, .control = integerEdit, .channel = channel};
}

}  // namespace block_items_detail

inline constexpr std::array<BlockItem, 57> kBlockItems = [] {
    using namespace block_items_detail;
    using K = ItemKind;
    return std::array<BlockItem, 57>{{
        WholeByte(1006, 0, 1087),
        Special(1008, K::GroupId, 1, 1, 1106, {{{1088, 0xFF, 1}}}),
        WholeByte(1010, 2, 1089),
        WholeByte(1012, 3, 1065),
        Fields(1014, 4, {{{1066, 0x07, 1}, {1072, 0x38, 8}, {1084, 0xC0, 64}}}),
        Special(1016, K::Relay, 5, 1, 1067, {{{1085, 0xE0, 32}}}),
        WholeByte(1057, 6, 1073),
        WholeByte(1021, 17, 1074),
        WholeByte(1113, 10, 1115),
        Fields(1114, 11, {{{1116, 0x07, 1}}}),
        WholeByte(1024, 12, 1246),
        WholeByte(1026, 13, 1261),
        Special(1023, K::AbsLumi, 19, 1, 1022),
        Fields(1025, 20, {{{1075, 0x0F, 1}, {1076, 0x10, 16}, {1077, 0x20, 32}, {1078, 0xC0, 64}}}),
        Fields(1027, 21, {{{1079, 0x01, 1}, {1080, 0xFE, 2}}}),
        WholeByte(1059, 22, 1081),
        WholeByte(1034, 23, 1105),
        Special(1029, K::IpAddress, 32, 4, 1028),
        Special(1031, K::IpAddress, 36, 4, 1030),
        Special(1033, K::IpAddress, 40, 4, 1032),
        WholeByte(1035, 47, 1082),
        Port(1037, 48, 1036, kPortNumberMessage),
        Port(1039, 50, 1038, kHttpPortNumberMessage),
        Port(1061, 52, 1062, kModbusPortNumberMessage),
        WholeByte(1043, 64, 1083),
        Sensor(1044, K::PulseCount, 96, 4, true, 1045),
        Sensor(1046, K::PulseCount, 100, 4, true, 1047),
        Sensor(1119, K::PulsePickCoefficient, 104, 4, true, 1117),
        Sensor(1120, K::PulsePickTotal, 108, 6, true, 1118),
        Sensor(1121, K::CircuitSetting, 114, 1, false, 0,
               {{{1126, 0x30, 16}, {1129, 0xC0, 64}, {1223, 0x30, 16}, {1224, 0xC0, 64}}}),
        Sensor(1140, K::LowCutCurrent, 160, 8, true),
        Sensor(1138, K::Voltage, 54, 8, true),
        Sensor(1155, K::PowerFactor, 65, 8, true),
        Sensor(1183, K::OutputMessage, 73, 1, false),
        Energy(1189, 0, 1211),
        Energy(1190, 1, 1218),
        Energy(1191, 2, 1219),
        Energy(1192, 3, 1220),
        Fields(1225, 25, {{{1226, 0x01, 1}, {1237, 0x02, 2}, {1266, 0x04, 4}}}),
        Sensor(1193, K::AcousticNode, 115, 1, false, 0,
               {{{1194, 0x01, 1}, {1195, 0x02, 2}, {1196, 0x04, 4}}}),
        Sensor(1227, K::Co2Offset, 168, 2, true),
        Sensor(1229, K::TemperatureOffset, 170, 3, true),
        Sensor(1230, K::HumidityOffset, 173, 2, true),
        Fields(1238, 63, {{{1241, 0x01, 1}, {1242, 0x02, 2}, {1268, 0x04, 4}}}),
        Fields(1243, 184, {{{1244, 0x03, 1}, {1245, 0x0C, 4}}}),
        Fields(1250, 185, {{{1251, 0x01, 1}, {1252, 0x02, 2}}}),
        Fields(1247, 26, {{{1255, 0x01, 1}, {1256, 0x02, 2}, {1257, 0x04, 4}}}),
        Special(1052, K::EnergyMessage, 31, 1, 0, {{{1272, 0x02, 2}}}),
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

// Edits of the split sensor values, channel by channel: integer, fraction.
struct SplitEdits {
    int integer;
    int fraction;
};
inline constexpr std::array<SplitEdits, 4> kLowCutEdits{{{1142, 1203}, {1144, 1204}, {1146, 1205}, {1157, 1206}}};
inline constexpr std::array<SplitEdits, 4> kVoltageEdits{{{1139, 1179}, {1141, 1180}, {1143, 1181}, {1145, 1182}}};
inline constexpr std::array<SplitEdits, 4> kPowerFactorEdits{{{1156, 1174}, {1158, 1175}, {1160, 1176}, {1163, 1178}}};
inline constexpr std::array<SplitEdits, 4> kIntegratedPowerEdits{{{1211, 1207}, {1218, 1208}, {1219, 1209}, {1220, 1210}}};
inline constexpr SplitEdits kPulsePickCoefficientEdits{1117, 1122};
inline constexpr SplitEdits kPulsePickTotalEdits{1118, 1123};
inline constexpr SplitEdits kTemperatureOffsetEdits{1231, 1232};

// Check boxes that mirror single bits, the box of bit i at index i (0 where
// a bit has none): the relay bits, the circuit channels (bit 0 = Ch4 up to
// bit 3 = Ch1), the output message bits and the energy message.
inline constexpr std::array<int, 5> kRelayCheckBoxes{1067, 1068, 1069, 1070, 1071};
inline constexpr std::array<int, 4> kCircuitCheckBoxes{1133, 1132, 1131, 1130};
inline constexpr std::array<int, 5> kOutputMessageCheckBoxes{1184, 1185, 1186, 1187, 1188};
inline constexpr std::array<int, 3> kEnergyMessageCheckBoxes{1270, 0, 1271};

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
