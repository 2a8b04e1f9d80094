#pragma once
// The value controls whose change by the user copies the screen into the
// block at once (the dialog's value-change handler): the lists when the user
// picks an entry, the value check boxes when clicked. Edits, address
// controls and the lists 1223, 1224 and 1280 notify nothing.

#include <algorithm>
#include <array>
#include <iterator>

inline constexpr std::array<int, 51> kValueCombos = {
    1065, 1066, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080, 1081, 1082,
    1083, 1084, 1085, 1087, 1088, 1089, 1105, 1115, 1116, 1126, 1129, 1194, 1195,
    1196, 1226, 1237, 1241, 1242, 1244, 1245, 1246, 1251, 1252, 1255, 1256, 1257,
    1261, 1262, 1263, 1264, 1265, 1266, 1268, 1272, 1274, 1276, 1278, 1283,
};

inline constexpr std::array<int, 16> kValueCheckBoxes = {1067, 1068, 1069, 1070, 1071, 1130, 1131, 1132,
                                                         1133, 1184, 1185, 1186, 1187, 1188, 1270, 1271};

constexpr bool NotifiesValueChange(int id)
{
    return std::find(kValueCombos.begin(), kValueCombos.end(), id) != kValueCombos.end() ||
           std::find(kValueCheckBoxes.begin(), kValueCheckBoxes.end(), id) != kValueCheckBoxes.end();
}
