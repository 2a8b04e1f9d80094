#pragma once
// The drop-down lists of the settings dialog as the dialog starts: each
// item's text and the value it stands for in the property block. Values move
// between block and lists only through these item data values.

#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ControlOps;

struct OptionItem {
    std::string_view text;  // UTF-8
    std::int32_t data;
};

// Numbers first..last, each with its decimal text and itself as data.
struct NumberRange {
    std::int32_t first;
    std::int32_t last;
};

// A list holds its fixed items, then its number ranges.
struct OptionListSpec {
    int id;
    std::span<const OptionItem> items;
    std::span<const NumberRange> numbers;
};

// Stands for no value: the block is left unchanged when it is selected.
inline constexpr std::int32_t kEmptyItemData = -1;
inline constexpr OptionItem kEmptyItem[] = {{"", kEmptyItemData}};

inline constexpr NumberRange kUnitIdNumbers[] = {{0, 254}};
inline constexpr NumberRange kDestinationIdNumbers[] = {{0, 255}};
inline constexpr NumberRange kGroupIdNumbers[] = {{101, 254}};
// Channels 32, 33 and 61 to 63 do not exist.
inline constexpr NumberRange kChannelNumbers[] = {{25, 31}, {34, 60}, {64, 75}};

inline constexpr OptionItem kItems1065[] = {{"", -1}, {"20mW出力", 0}, {"1mW 出力", 1}};
inline constexpr OptionItem kItems1066[] = {{"MAX", 0}, {"MAX-3dB", 1}, {"MAX-6dB", 2}, {"MAX-9dB", 3}, {"MAX-12dB", 4}, {"MAX-15dB", 5}, {"MAX-18dB", 6}, {"MAX-21dB", 7}};
inline constexpr OptionItem kItems1084[] = {{"MAX", 0}, {"MAX-3dB", 1}, {"MAX-6dB", 2}, {"MAX-9dB", 3}};
inline constexpr OptionItem kItems1085[] = {{"0回", 0}, {"1回", 1}, {"2回", 2}, {"3回", 3}, {"4回", 4}, {"5回", 5}, {"6回", 6}, {"7回", 7}};
inline constexpr OptionItem kItems1073[] = {{"", -1}, {"許可しない", 0}, {"許可する", 1}};
inline constexpr OptionItem kItems1074[] = {{"", -1}, {"無し", 0}, {"1分", 1}, {"5分", 2}, {"10分", 3}, {"30分", 4}, {"1時間", 5}};
inline constexpr OptionItem kItems1075[] = {{"", -1}, {"1.2k", 0}, {"2.4k", 1}, {"4.8k", 2}, {"9.6k", 3}, {"19.2k", 4}, {"38.4k", 5}, {"57.6k", 6}, {"115.2k", 7}};
inline constexpr OptionItem kItems1076[] = {{"8bit", 0}, {"7bit", 1}};
inline constexpr OptionItem kItems1077[] = {{"1bit", 0}, {"2bit", 1}};
inline constexpr OptionItem kItems1078[] = {{"", -1}, {"無", 0}, {"奇数", 1}, {"偶数", 2}};
inline constexpr OptionItem kItems1079[] = {{"無", 0}, {"有", 1}};
inline constexpr OptionItem kItems1080[] = {{"無", 0}, {"有", 1}};
inline constexpr OptionItem kItems1081[] = {{"", -1}, {"100ms", 0}, {"200ms", 1}, {"300ms", 2}, {"400ms", 3}, {"500ms", 4}, {"600ms", 5}, {"700ms", 6}, {"800ms", 7}};
inline constexpr OptionItem kItems1082[] = {{"", -1}, {"無", 0}, {"有", 1}};
inline constexpr OptionItem kItems1083[] = {{"", -1}, {"使用しない", 0}, {"使用する", 1}, {"新旧共存", 2}};
inline constexpr OptionItem kItems1105[] = {{"", -1}, {"ﾏｽﾀ", 0}, {"ｽﾚｰﾌﾞ[Modbusﾉｰﾄﾞ]", 1}};
inline constexpr OptionItem kItems1115[] = {{"", -1}, {"無し", 0}, {"有り", 1}};
inline constexpr OptionItem kItems1116[] = {{"", -1}, {"500ms", 1}, {"1000ms", 2}, {"1500ms", 3}, {"2000ms", 4}};
inline constexpr OptionItem kItems1126[] = {{"", -1}, {"単相2線(1CT)1P2W", 0}, {"三相3線(1CT)3P3W", 1}, {"単相3線(2CT)1P3W", 2}, {"三相3線(2CT)3P3W", 3}};
inline constexpr OptionItem kItems1223[] = {{"", -1}, {"単相2線(1CT)1P2W", 0}, {"単相3線(2CT)1P3W", 2}, {"三相3線(2CT)3P3W", 3}};
inline constexpr OptionItem kItems1226[] = {{"", -1}, {"無し", 0}, {"有り", 1}};
inline constexpr OptionItem kItems1237[] = {{"", -1}, {"無し", 0}, {"有り", 1}};
inline constexpr OptionItem kItems1266[] = {{"", -1}, {"無し", 0}, {"有り", 1}};
inline constexpr OptionItem kItems1272[] = {{"", -1}, {"kWh", 0}, {"Wh", 1}};
inline constexpr OptionItem kItems1194[] = {{"", -1}, {"0 : 44.1kHz", 0}, {"1 : 16kHz", 1}};
inline constexpr OptionItem kItems1195[] = {{"", -1}, {"0 : 平均値", 0}, {"1 : 最大値", 1}};
inline constexpr OptionItem kItems1196[] = {{"", -1}, {"0 : 1秒", 0}, {"1 : 5秒", 1}};
inline constexpr OptionItem kItems1241[] = {{"パルスカウント", 0}, {"DI", 1}};
inline constexpr OptionItem kItems1268[] = {{"パルスカウント", 0}, {"DI", 1}};
inline constexpr OptionItem kItems1242[] = {{"無", 0}, {"有", 1}};
inline constexpr OptionItem kItems1244[] = {{"---", 0}, {"Off Edge", 1}, {"On Edge", 2}, {"Both Edge", 3}};
inline constexpr OptionItem kItems1251[] = {{"OFF", 0}, {"ON", 1}};
inline constexpr OptionItem kItems1252[] = {{"OFF", 0}, {"ON", 1}};
inline constexpr OptionItem kItems1255[] = {{"", -1}, {"送信しない", 0}, {"送信する", 1}};
inline constexpr OptionItem kItems1256[] = {{"", -1}, {"送信しない", 0}, {"送信する", 1}};
inline constexpr OptionItem kItems1257[] = {{"", -1}, {"送信しない", 0}, {"送信する", 1}};
inline constexpr OptionItem kItems1246[] = {{"", -1}, {"無し", 0}, {"有り", 1}};
inline constexpr OptionItem kItems1261[] = {{"", -1}, {"約5m(RSSI:47)", 47}, {"約10m(RSSI:35)", 35}, {"約20m(RSSI:23)", 23}};
inline constexpr OptionItem kItems1262[] = {{"", -1}, {"0秒(通電なし)", 0}, {"5秒", 1}, {"10秒", 2}, {"30秒", 3}, {"60秒", 4}};
inline constexpr OptionItem kItems1263[] = {{"", -1}, {"センサなし", 0}, {"Pt100", 1}, {"熱電対K", 2}, {"熱電対J", 3}, {"熱電対T", 4}};
inline constexpr OptionItem kItems1265[] = {{"", -1}, {"QDX互換仕様", 0}, {"拡張レンジ仕様", 1}};
inline constexpr OptionItem kItems1274[] = {{"", -1}, {"出力無し", 0}, {"最大値", 1}, {"実効値", 2}, {"Peak to Peak値", 3}};
inline constexpr OptionItem kItems1283[] = {{"", -1}, {"3軸合成出力", 255}, {"JIS準拠 3軸速度出力", 2}, {"JIS準拠 X軸出力", 3}, {"JIS準拠 Y軸出力", 4}, {"JIS準拠 Z軸出力", 5}};

inline constexpr std::array<OptionListSpec, 54> kOptionLists = {{
    {1087, {}, kUnitIdNumbers},
    {1280, {}, kDestinationIdNumbers},
    {1088, kEmptyItem, kGroupIdNumbers},
    {1089, kEmptyItem, kChannelNumbers},
    {1065, kItems1065, {}},
    {1066, kItems1066, {}},
    {1072, kItems1066, {}},
    {1084, kItems1084, {}},
    {1085, kItems1085, {}},
    {1073, kItems1073, {}},
    {1074, kItems1074, {}},
    {1075, kItems1075, {}},
    {1076, kItems1076, {}},
    {1077, kItems1077, {}},
    {1078, kItems1078, {}},
    {1079, kItems1079, {}},
    {1080, kItems1080, {}},
    {1081, kItems1081, {}},
    {1082, kItems1082, {}},
    {1083, kItems1083, {}},
    {1105, kItems1105, {}},
    {1115, kItems1115, {}},
    {1116, kItems1116, {}},
    {1126, kItems1126, {}},
    {1129, kItems1126, {}},
    {1223, kItems1223, {}},
    {1224, kItems1223, {}},
    {1226, kItems1226, {}},
    {1237, kItems1237, {}},
    {1266, kItems1266, {}},
    {1272, kItems1272, {}},
    {1194, kItems1194, {}},
    {1195, kItems1195, {}},
    {1196, kItems1196, {}},
    {1241, kItems1241, {}},
    {1268, kItems1268, {}},
    {1242, kItems1242, {}},
    {1244, kItems1244, {}},
    {1245, kItems1244, {}},
    {1251, kItems1251, {}},
    {1252, kItems1252, {}},
    {1255, kItems1255, {}},
    {1256, kItems1256, {}},
    {1257, kItems1257, {}},
    {1246, kItems1246, {}},
    {1261, kItems1261, {}},
    {1262, kItems1262, {}},
    {1263, kItems1263, {}},
    {1264, kItems1263, {}},
    {1265, kItems1265, {}},
    {1274, kItems1274, {}},
    {1276, kItems1274, {}},
    {1278, kItems1274, {}},
    {1283, kItems1283, {}},
}};

// Calls visit(text, data) for each of the list's items in order, number
// ranges expanded; a number's text lives only for the call.
template <typename Visit>
void ForEachOption(const OptionListSpec& list, Visit&& visit)
{
    for (const OptionItem& item : list.items) visit(item.text, item.data);
    char digits[12];
    for (const NumberRange& range : list.numbers) {
        for (std::int32_t n = range.first; n <= range.last; ++n) {
            const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
            visit(std::string_view(digits, static_cast<std::size_t>(end - digits)), n);
        }
    }
}

// The list's items in order, number ranges expanded.
std::vector<std::pair<std::string, std::int32_t>> ExpandOptionList(const OptionListSpec& list);

// The start contents of list id, or nullptr when it is not one of the lists.
const OptionListSpec* FindOptionList(int id);

// Appends one entry with its item data to list.
void AddOption(ControlOps& controls, int list, const std::string& text, std::int32_t data);

// Appends every list's items with their item data; lists the dialog does not
// have are skipped. Selects nothing and clears nothing first.
void FillOptionLists(ControlOps& controls);
