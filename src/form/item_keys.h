#pragma once
// Stable ASCII names of the 57 items, for the command line: each names an
// item check box and the value controls that hold the item's value, in the
// order they stand on the screen. The names stay as they are once released;
// scripts and logs use them.

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

#include "block/block_items.h"

// One value of an item as it is typed and shown: a control, or an integer
// edit and a fraction edit shown together as one number with a point.
struct ItemField {
    int control = 0;
    int fraction = 0;  // 0 unless the value is split at its point
};

inline constexpr std::size_t kMaxItemFields = 8;

struct ItemKey {
    std::string_view key;
    int checkBox;
    std::array<ItemField, kMaxItemFields> fields;  // unused slots hold control 0
};

// In the order of the item pass.
inline constexpr std::array<ItemKey, 57> kItemKeys{{
    {"unit-id", 1006, {{{1087}}}},
    {"group-id", 1008, {{{1106}, {1088}}}},
    {"channel", 1010, {{{1089}}}},
    {"power", 1012, {{{1065}}}},
    {"pout", 1014, {{{1066}, {1072}, {1084}}}},
    {"relay", 1016, {{{1067}, {1068}, {1069}, {1070}, {1071}, {1085}}}},
    {"broadcast", 1057, {{{1073}}}},
    {"interval", 1021, {{{1074}}}},
    {"led", 1113, {{{1115}}}},
    {"command-time", 1114, {{{1116}}}},
    {"position-report", 1024, {{{1246}}}},
    {"position-range", 1026, {{{1261}}}},
    {"abs-lumi", 1023, {{{1022}}}},
    {"serial", 1025, {{{1075}, {1076}, {1077}, {1078}}}},
    {"base-serial", 1027, {{{1079}, {1080}}}},
    {"response-timeout", 1059, {{{1081}}}},
    {"modbus-mode", 1034, {{{1105}}}},
    {"ip-address", 1029, {{{1028}}}},
    {"gateway", 1031, {{{1030}}}},
    {"subnet-mask", 1033, {{{1032}}}},
    {"dhcp", 1035, {{{1082}}}},
    {"port", 1037, {{{1036}}}},
    {"http-port", 1039, {{{1038}}}},
    {"modbus-port", 1061, {{{1062}}}},
    {"legacy-compat", 1043, {{{1083}}}},
    {"pulse-count-1", 1044, {{{1045}}}},
    {"pulse-count-2", 1046, {{{1047}}}},
    {"pulse-pick-factor", 1119, {{{1117, 1122}}}},
    {"pulse-pick-total", 1120, {{{1118, 1123}}}},
    {"current-circuit", 1121, {{{1126}, {1223}, {1130}, {1131}, {1129}, {1224}, {1132}, {1133}}}},
    {"current-low-cut", 1140, {{{1142, 1203}, {1144, 1204}, {1146, 1205}, {1157, 1206}}}},
    {"current-voltage", 1138, {{{1139, 1179}, {1141, 1180}, {1143, 1181}, {1145, 1182}}}},
    {"current-power-factor", 1155, {{{1156, 1174}, {1158, 1175}, {1160, 1176}, {1163, 1178}}}},
    {"current-messages", 1183, {{{1184}, {1185}, {1186}, {1187}, {1188}}}},
    {"energy-ch1", 1189, {{{1211, 1207}}}},
    {"energy-ch2", 1190, {{{1218, 1208}}}},
    {"energy-ch3", 1191, {{{1219, 1209}}}},
    {"energy-ch4", 1192, {{{1220, 1210}}}},
    {"current-measurement", 1225, {{{1226}, {1237}, {1266}}}},
    {"acoustic", 1193, {{{1194}, {1195}, {1196}}}},
    {"co2-offset", 1227, {{{1228}}}},
    {"temperature-offset", 1229, {{{1231, 1232}}}},
    {"humidity-offset", 1230, {{{1233}}}},
    {"input-function", 1238, {{{1241}, {1242}, {1268}}}},
    {"input-edge", 1243, {{{1244}, {1245}}}},
    {"input-notify", 1250, {{{1251}, {1252}}}},
    {"flow-report", 1247, {{{1255}, {1256}, {1257}}}},
    {"energy-message", 1052, {{{1270}, {1271}, {1272}}}},
    {"ai-startup", 1048, {{{1262}}}},
    {"temperature-sensor-1", 1049, {{{1263}}}},
    {"temperature-sensor-2", 1050, {{{1264}}}},
    {"message-format", 1051, {{{1265}}}},
    {"acceleration-output", 1275, {{{1274}}}},
    {"velocity-output", 1277, {{{1276}}}},
    {"displacement-output", 1279, {{{1278}}}},
    {"vibration-variant", 1282, {{{1283}}}},
    {"destination-id", 1007, {{{1280}}}},
}};

// The key's entry, or nullptr.
const ItemKey* FindItemKey(std::string_view key);
// The entry of an item check box, or nullptr.
const ItemKey* FindItemKeyByCheckBox(int checkBox);

namespace item_key_checks {

// Every value control the item pass reads or writes for the item (the hex
// echoes aside, which only show a byte); 0 in the unused slots.
using ControlList = std::array<int, 16>;

struct ControlCollector {
    ControlList list{};
    std::size_t count = 0;
    std::array<SplitEdits, 4> splits{};
    std::size_t splitCount = 0;
    constexpr void Add(int id)
    {
        if (id != 0 && count < list.size()) list[count++] = id;
    }
    constexpr void Add(const SplitEdits& edits)
    {
        Add(edits.integer);
        Add(edits.fraction);
        if (splitCount < splits.size()) splits[splitCount++] = edits;
    }
    template <class Ids>
    constexpr void AddAll(const Ids& ids)
    {
        for (const auto& id : ids) Add(id);
    }
    constexpr void AddCombos(const auto& combos)
    {
        for (const ComboField& field : combos) Add(field.combo);
    }

    constexpr void operator()(const ComboItem&) {}
    constexpr void operator()(const DecimalByteItem& p) { Add(p.edit); }
    constexpr void operator()(const CheckBitsItem& p) { AddAll(p.boxes); }
    constexpr void operator()(const IpAddressItem& p) { Add(p.control); }
    constexpr void operator()(const PortNumberItem& p) { Add(p.edit); }
    constexpr void operator()(const PulseCountItem& p) { Add(p.edit); }
    constexpr void operator()(const PulsePickCoefficientItem& p) { Add(p.edits); }
    constexpr void operator()(const PulsePickTotalItem& p) { Add(p.edits); }
    constexpr void operator()(const CircuitSettingItem& p)
    {
        AddAll(p.channelBoxes);
        AddCombos(p.type18Combos);
    }
    constexpr void operator()(const LowCutCurrentItem& p) { AddAll(p.channels); }
    constexpr void operator()(const VoltageItem& p) { AddAll(p.channels); }
    constexpr void operator()(const PowerFactorItem& p) { AddAll(p.channels); }
    constexpr void operator()(const OutputMessageItem& p) { AddAll(p.boxes); }
    constexpr void operator()(const IntegratedPowerItem& p) { Add(p.edits); }
    constexpr void operator()(const AcousticNodeItem&) {}
    constexpr void operator()(const Co2OffsetItem& p) { Add(p.edit); }
    constexpr void operator()(const TemperatureOffsetItem& p) { Add(p.edits); }
    constexpr void operator()(const HumidityOffsetItem& p) { Add(p.edit); }
};

constexpr ControlCollector PassValueControls(const BlockItem& item)
{
    ControlCollector collected;
    std::visit(collected, item.parts);
    collected.AddCombos(item.combos);
    return collected;
}

constexpr bool Contains(const ControlCollector& controls, int id)
{
    for (std::size_t i = 0; i < controls.count; ++i)
        if (controls.list[i] == id) return true;
    return false;
}

constexpr bool IsSplitOf(const ControlCollector& controls, int integer, int fraction)
{
    for (std::size_t i = 0; i < controls.splitCount; ++i)
        if (controls.splits[i].integer == integer && controls.splits[i].fraction == fraction) return true;
    return false;
}

// The key's fields name exactly the controls the pass uses for its item, each
// once, and a split value is one field of its own integer and fraction edit.
constexpr bool FieldsMatchThePass(const ItemKey& key, const BlockItem& item)
{
    const ControlCollector pass = PassValueControls(item);
    ControlCollector named;
    for (const ItemField& field : key.fields) {
        if (field.control == 0) continue;
        if (field.fraction != 0) {
            if (!IsSplitOf(pass, field.control, field.fraction)) return false;
            named.Add(SplitEdits{field.control, field.fraction});
        } else {
            named.Add(field.control);
        }
    }
    if (named.count != pass.count || named.splitCount != pass.splitCount) return false;
    for (std::size_t i = 0; i < named.count; ++i) {
        if (!Contains(pass, named.list[i])) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (named.list[j] == named.list[i]) return false;
    }
    return true;
}

constexpr bool IsKeyText(std::string_view key)
{
    if (key.empty() || key.front() == '-' || key.back() == '-') return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

constexpr bool KeysAreSound()
{
    for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
        if (!IsKeyText(kItemKeys[i].key) || kItemKeys[i].checkBox != kBlockItems[i].checkBox ||
            !FieldsMatchThePass(kItemKeys[i], kBlockItems[i]))
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kItemKeys[j].key == kItemKeys[i].key) return false;
    }
    return true;
}

static_assert(kItemKeys.size() == kBlockItems.size());
static_assert(KeysAreSound(), "keys: unique lower-case ASCII, in pass order, naming the pass's own controls");

}  // namespace item_key_checks
