/*
 * Keeps the value controls and the two interlocked lists in step with the item check boxes and the
 * property block. One table links each check box to its value controls; the all-items box sets the
 * check boxes first and then runs the same table pass. A changed value travels from the screen
 * into the block, and the power and channel lists are then refilled from the block's bytes, so the
 * block and not the screen decides what they offer.
 */
#include "form/item_enabling.h"

#include "block/data_exchange.h"
#include "block/field_codecs.h"
#include "block/sync_block_and_screen.h"
#include "form/control_ids.h"
#include "form/option_lists.h"
#include "form/unit_types.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t kChannelOffset = 2;
constexpr std::size_t kPowerOffset = 3;

// Boxes 1086 checks only where the layout shows them and leaves enabled.
constexpr int kLayoutDependentItems[] = {
    1006, 1008, 1010, 1012, 1014, 1016, 1057, 1021, 1023, 1025, 1027, 1059, 1029,
    1031, 1033, 1035, 1037, 1039, 1061, 1043, 1044, 1046, 1034, 1024, 1026, 1119,
    1120, 1113, 1114, 1121, 1138, 1155, 1183, 1189, 1190, 1191, 1192, 1140,
};
static_assert(std::size(kLayoutDependentItems) == 38);

// Boxes 1086 sets whether shown or not.
constexpr int kUnconditionalItems[] = {1225, 1193, 1238, 1243, 1250, 1247, 1052, 1048, 1049, 1050, 1051};

bool IsOneOf(std::uint8_t value, std::initializer_list<std::uint8_t> set)
{
    for (std::uint8_t v : set) {
        if (v == value)
            return true;
    }
    return false;
}

// Both ends are included, and each entry's data is the channel number itself: 25 to 31 adds seven
// entries.
void AddChannels(ControlOps& ops, int first, int last)
{
    for (int channel = first; channel <= last; ++channel)
        AddOption(ops, kChannelComboId, std::to_string(channel), channel);
}

}  // namespace

// Slots a row does not fill are initialised to 0, which UpdateItemEnabling skips. A new row needs
// kItemCount raised with it: too many rows do not compile, while too few leave trailing rows whose
// item is 0.
extern constexpr std::array<ItemEnablingRow, kItemCount> kItemEnablingTable = {{
    {1006, {1087}},
    {1008, {1088}},
    {1010, {1089}},
    {1012, {1065}},
    {1014, {1066, 1099, 1072, 1100, 1084, 1101}},
    {1016, {1067, 1068, 1069, 1070, 1071, 1085, 1091}},
    {1057, {1073}},
    {1021, {1074}},
    {1023, {1022}},
    {1025, {1075, 1093, 1076, 1094, 1077, 1095, 1078, 1096}},
    {1027, {1079, 1097, 1080, 1098}},
    {1059, {1081}},
    {1029, {1028}},
    {1031, {1030}},
    {1033, {1032}},
    {1035, {1082}},
    {1037, {1036}},
    {1039, {1038}},
    {1061, {1062}},
    {1043, {1083}},
    {1044, {1045}},
    {1046, {1047}},
    {1034, {1105}},
    {1114, {1116}},
    {1113, {1115}},
    {1119, {1117, 1122, 1124}},
    {1120, {1118, 1123, 1125}},
    {1121, {1126, 1223, 1130, 1131, 1129, 1224, 1132, 1133}},
    {1138, {1139, 1179, 1141, 1180, 1143, 1181, 1145, 1182}},
    {1155, {1156, 1174, 1158, 1175, 1160, 1176, 1163, 1178}},
    {1183, {1184, 1185, 1186, 1187, 1188}},
    {1189, {1211, 1207}},
    {1190, {1218, 1208}},
    {1191, {1219, 1209}},
    {1192, {1220, 1210}},
    {1140, {1142, 1203, 1144, 1204, 1146, 1205, 1157, 1206}},
    {1225, {1226, 1237, 1266}},
    {1193, {1194, 1195, 1196}},
    {1227, {1228}},
    {1229, {1231, 1232}},
    {1230, {1233}},
    {1238, {1241, 1242, 1268}},
    {1243, {1244, 1245}},
    {1250, {1251, 1252}},
    {1247, {1255, 1256, 1257}},
    {1052, {1270, 1271, 1272}},
    {1048, {1262}},
    {1049, {1263}},
    {1050, {1264}},
    {1051, {1265}},
    {1024, {1246}},
    {1026, {1261}},
    {1275, {1274}},
    {1277, {1276}},
    {1279, {1278}},
    {1282, {1283}},
    {1007, {1280}},
}};

void UpdateItemEnabling(ControlOps& ops, const PropertyBlock& block)
{
    const bool modbusRtu = block[kUnitTypeOffset] == kModbusRtuNodeType;
    for (const ItemEnablingRow& row : kItemEnablingTable) {
        const bool checked = ops.IsChecked(row.item);
        for (int value : row.values) {
            if (value == 0 || !ops.HasControl(value))
                continue;
            bool enable = checked;
            // The Modbus RTU node always uses 8 data bits.
            if (modbusRtu && row.item == kExternalSerialItemId && (value == kDataLengthComboId || value == kDataLengthLabelId))
                enable = false;
            ops.EnableControl(value, enable);
        }
    }
}

void ApplyAllItemsSelection(ControlOps& ops, const PropertyBlock& block)
{
    const bool on = ops.IsChecked(kAllItemsCheckId);
    const std::uint8_t unitType = block[kUnitTypeOffset];

    // Clearing reaches hidden and disabled boxes as well, ticking does not, so switching the
    // all-items box off leaves no tick behind on a box the layout hides.
    for (int item : kLayoutDependentItems) {
        if (!ops.HasControl(item))
            continue;
        if (!on)
            ops.SetCheck(item, false);
        else if (ops.IsControlVisible(item) && !ops.IsControlDisabled(item))
            ops.SetCheck(item, true);
    }
    for (int item : kUnconditionalItems)
        ops.SetCheck(item, on);

    // These depend on the unit type and are cleared for other types even when the all-items box is
    // on. Type 1 ticks 1229 and 1230, type 0 only 1229 of the two, and type 32 only 1227.
    ops.SetCheck(1227, on && unitType == 32);
    ops.SetCheck(1229, on && IsOneOf(unitType, {0, 1, 3}));
    ops.SetCheck(1230, on && IsOneOf(unitType, {1, 3}));
    for (int item : {1275, 1277, 1279, 1282})
        ops.SetCheck(item, on && unitType == 22);
    ops.SetCheck(1007, on);

    // Comes last because it reads the check boxes set above.
    UpdateItemEnabling(ops, block);
}

void ApplyValueChange(ControlOps& ops, PropertyBlock& block, bool unitBlockRead)
{
    // Every item, checked or not, so the block holds the user's choice at once.
    DataExchange exchange(ops, true, unitBlockRead);
    // The copy must precede the rebuild, which empties both lists and selects again from the
    // block: a choice not yet copied would be lost.
    SyncBlockAndScreen(exchange, block, true);
    RebuildChannelList(ops, block);
}

void OpenChannelAndPowerLists(PropertyBlock& block)
{
    // Only the bytes change here; the lists follow at the next RebuildChannelList.
    block[kPowerOffset] = 1;
    block[kChannelOffset] = 25;
}

void RebuildChannelList(ControlOps& ops, const PropertyBlock& block)
{
    // Each list is limited by the other's byte. Channel 40 with power 0 offers both powers but no
    // channel above 60; channel 70 with power 1 offers only 1mW beside the blank entry, and
    // channels up to 75.
    const std::uint8_t channel = block[kChannelOffset];
    const std::uint8_t power = block[kPowerOffset];

    if (ops.HasControl(kTransmitPowerComboId)) {
        ops.ComboReset(kTransmitPowerComboId);
        AddOption(ops, kTransmitPowerComboId, "", kEmptyItemData);
        if (channel >= 25 && channel <= 60)
            AddOption(ops, kTransmitPowerComboId, "20mW出力", 0);
        AddOption(ops, kTransmitPowerComboId, "1mW 出力", 1);
        SelectComboByValue(ops, kTransmitPowerComboId, power, 0xFF, 1);
    }

    if (ops.HasControl(kChannelComboId)) {
        ops.ComboReset(kChannelComboId);
        AddOption(ops, kChannelComboId, "", kEmptyItemData);
        AddChannels(ops, 25, 31);
        AddChannels(ops, 34, 60);
        if (power == 1)
            AddChannels(ops, 64, 75);
        SelectComboByValue(ops, kChannelComboId, channel, 0xFF, 1);
    }
}
