/*
 * Holds the table of unit types and the base control lists, and looks up and formats a unit type.
 * The lists are built during compilation by MakeIdList, so a list that is too long or holds 0
 * stops the build. A type's layout is the base lists with its record's shown and then hidden ids
 * laid over them, so a record needs to name only its differences. UnitTypeText finds the record
 * through FindUnitType, which scans the table up to its end record.
 */
#include "form/unit_types.h"

#include <cstdio>

namespace {

constexpr LayoutIdList kNone{};

// Sensor nodes that only send at an interval.
constexpr LayoutIdList kIntervalOnly = MakeIdList({1021, 1074, 1102});

// A pair in braces is an inclusive range: {1218, 1220} stands for 1218, 1219 and 1220, while bare
// numbers are single ids.
constexpr LayoutIdList kCurrentSensor5A = MakeIdList({1021, 1074, 1102, 1121, {1126, 1192}, {1201, 1215}, {1218, 1220}});

constexpr LayoutIdList kRs485Power = MakeIdList({1016, 1021, 1025, 1067, 1074, {1075, 1078}, {1093, 1096}, 1102});

constexpr LayoutIdList kSerialBase = MakeIdList({1025, 1043, {1075, 1078}, 1083, {1093, 1096}});

constexpr LayoutIdList kAcoustic = MakeIdList({{1193, 1198}, 1217, 1221, 1222});

}  // namespace

// The end record must stay last, since the search stops there and would not reach anything after
// it. Gaps between codes do no harm because the search compares codes and does not index by them.
extern constexpr UnitTypeRecord UnitTypeTable[] = {
    {0, "*TR-8740-1*01 温度センサノード", MakeIdList({1007, 1021, 1074, 1102, 1229, 1231, 1232, 1234, 1280}), kNone},
    {1, "*TR-867*-1202 温度・湿度センサノード", MakeIdList({1007, 1021, 1074, 1102, {1229, 1234}, 1280}), kNone},
    {2, "*TR-867*-1205 照度センサノード", kIntervalOnly, kNone},
    {3, "*TR-867*-1204 温度・湿度・照度センサノード", MakeIdList({1007, 1021, 1074, 1102, {1229, 1234}, 1280}), kNone},
    {9, "*TR-869*-1000 人感センサノード 活動量測定", kIntervalOnly, kNone},
    {10, "*TR-871*-10*0 パルスカウントノード",
     MakeIdList({1021, {1044, 1047}, 1074, 1102, {1238, 1245}, {1248, 1254}, 1268, 1269}), kNone},
    {11, "*TR-869*-1010 人感センサノード イベントドリブン", kNone, kNone},
    {13, "*TR-868*-1202 リモコン温湿度ノード", MakeIdList({1021, 1074, 1102, {1113, 1116}}), kNone},
    {14, "*TR-867*-12F1 高速温度ノード", kIntervalOnly, kNone},
    {15, "*TR-866*-1000 パルスピックセンサーノード", MakeIdList({1021, 1074, 1102, {1117, 1120}, {1122, 1125}}), kNone},
    {16, "*TR-865*-1000 電流センサーノード 5A", kCurrentSensor5A, kNone},
    {17, "*TR-865*-1100 電流センサーノード 50/200A", kCurrentSensor5A, kNone},
    {18, "*TR-865*-1000 電流センサーノード",
     MakeIdList({1021, 1074, 1102, 1121, 1127, 1128, {1130, 1184}, 1186, {1188, 1192}, {1201, 1215}, {1218, 1220},
                 {1223, 1226}, {1235, 1237}, 1266, 1267}),
     kNone},
    {21, "*TR-863* バッテリCO2センサノード", MakeIdList({1007, 1021, 1074, 1102, 1227, 1228, 1280}), kNone},
    {22, "*TR-864* 振動センサノード", MakeIdList({1021, 1074, 1102, {1274, 1279}, 1282, 1283}), kNone},
    {32, "*TR-863* CO2センサノード", MakeIdList({1007, 1016, 1021, 1067, 1074, 1102, 1227, 1228, 1280}), kNone},
    {33, "*TR-856* RS-485電力センサノード KM20 KM50対応版", kRs485Power, kNone},
    {34, "*TR-862*-1000 RS-485 CompoWay/Fノード", MakeIdList({1016, 1025, 1059, 1067, {1075, 1078}, 1081, {1093, 1096}}),
     kNone},
    {35, "*TR-861*-1000 RS-485 ModbusRTUノード", MakeIdList({1016, 1025, 1034, 1067, {1075, 1078}, {1093, 1096}, 1105}),
     kNone},
    {36, "*TR-859*-1000 風速センサノード", kIntervalOnly, kNone},
    {37, "*TR-857* DIOノード", kNone, kNone},
    {38, "*TR-858* AOノード", kNone, kNone},
    {39, "*TR-857*-1000 汎用センサノード", kNone, kNone},
    {40, "*TR-856* RS-485電力センサノード KM-N1対応版",
     MakeIdList({1016, 1021, 1025, 1052, 1067, 1074, {1075, 1078}, {1093, 1096}, 1102, {1270, 1273}}), kNone},
    {160, "バイタルセンサPoC", kIntervalOnly, kNone},
    {192, "流量ノード", MakeIdList({1021, 1074, 1102, 1247, {1255, 1260}}), kNone},
    {193, "防爆仕様AI/温度ノード", MakeIdList({1021, {1048, 1051}, 1074, 1102, {1262, 1265}}), kNone},
    {224, "*** 音響センサノード(44.1kHz)", kAcoustic, kNone},
    {225, "*** 音響センサノード(16kHz)", kAcoustic, kNone},
    {226, "*TR-855*-1010 位置検知ノード", MakeIdList({1016, 1024, 1026, 1067, 1246, 1261}), kNone},
    {239, "*TR-855* ルータ", kNone, kNone},
    {251, "*TB-854*-1000 Armadillo G3L アドオンモジュール", kSerialBase, kNone},
    // Never found: the record above takes code 251 first. Kept so the table
    // still names the product.
    {251, "*TB-854*-1000 Armadillo-IoT G2/G3アドオンモジュール", kSerialBase, kNone},
    {252, "*TR-853*-2000 ネットワークスパイユニット", MakeIdList({1025, {1075, 1078}, {1093, 1096}, 1106, 1111}),
     MakeIdList({1008, 1088})},
    {253, "*TR-853*-1000 USBベース", MakeIdList({1025, {1075, 1078}, {1093, 1096}}), kNone},
    {254, "*TR-852*-1000 Ethernetベース", MakeIdList({{1028, 1033}, {1036, 1039}, 1061, 1062}), kNone},
    {255, "*TR-851*-1000 RS-232Cベース", kSerialBase, kNone},
    {kUnitTypeTableEnd, "", kNone, kNone},
};

static_assert(std::size(UnitTypeTable) <= kMaxUnitTypeRecords, "unit-type table too long");
// The end record counts too: 37 unit records and the end. The number has to change with each
// record added or removed.
static_assert(std::size(UnitTypeTable) == 38);

extern constexpr std::size_t UnitTypeTableSize = std::size(UnitTypeTable);

extern constexpr LayoutIdList BaseShownControls =
    MakeIdList({1006, 1087, 1008, 1088, 1010, 1089, 1012, 1065, 1104, 1103});

// Controls that only some unit types show belong here, so that a change of type hides them again:
// 1283, shown for type 22, is hidden for type 2 only through this list.
extern constexpr LayoutIdList BaseHiddenControls =
    MakeIdList({1007, 1014, 1016, {1021, 1039}, {1043, 1052}, 1057, 1059, 1061, 1062, {1066, 1085}, 1091,
                {1093, 1102}, 1105, 1106, 1111, {1113, 1198}, {1201, 1215}, {1217, 1280}, 1282, 1283});

static_assert(LayoutIdCount(BaseShownControls) == 10);
// The single ids and ranges add up to 237, which leaves room for three more before the limit of
// 240.
static_assert(LayoutIdCount(BaseHiddenControls) == 237);
static_assert(UnitTypeTable[UnitTypeTableSize - 1].code == kUnitTypeTableEnd);

// The end test comes before the comparison, so a search for 0xFFFFFFFF gives nullptr and not the
// end record. The result points into the constant table, so it stays valid and its address
// identifies the record.
const UnitTypeRecord* FindUnitType(std::uint32_t unitType)
{
    for (std::size_t i = 0; i < kMaxUnitTypeRecords; ++i) {
        const UnitTypeRecord& record = UnitTypeTable[i];
        if (record.code == kUnitTypeTableEnd)
            break;
        if (record.code == unitType)
            return &record;
    }
    return nullptr;
}

// Type 5 has no record and gives "不明 (0x05)"; type 253 gives its display name followed by "
// (0xFD)".
std::string UnitTypeText(std::uint32_t unitType)
{
    const UnitTypeRecord* record = FindUnitType(unitType);
    std::string text = record ? record->displayName : kUnknownUnitTypeName;
    return text + " (" + UnitTypeCode(unitType) + ")";
}

std::string UnitTypeCode(std::uint32_t unitType)
{
    char code[16];
    // Two digits are a minimum, not a limit: the largest value prints as 0xFFFFFFFF, ten
    // characters and the end mark, which fits the buffer.
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(unitType));
    return code;
}
