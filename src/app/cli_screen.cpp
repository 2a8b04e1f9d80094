/*
 * Puts property blocks on a headless screen and prints screens and comparisons as text or JSON. A
 * source is first shown on a HeadlessScreen, from a property file's block or by a read of the one
 * connected unit; the print functions then walk kItemKeys on that screen, or the lists of a
 * BlockComparison, and write to a stream. The functions that can fail return false and put the
 * reason on err, so that the output stream carries results only.
 */
#include "cli_screen.h"

#include <cstdio>
#include <ostream>

#include "block/text_util.h"
#include "cli_commands.h"
#include "common/safe_text.h"
#include "common/utf8.h"
#include "files/property_image.h"
#include "form/control_ids.h"
#include "form/item_input.h"
#include "form/unit_types.h"

// The header's extern declaration gives this array external linkage, which a const at namespace
// scope would otherwise lack, so the header has to be included above.
const char kValueFormsHelp[] =
    "A value is typed as the dialog shows it (show prints every item so):\n"
    "  edit            the text, as typed into the edit\n"
    "  split number    INTEGER.FRACTION: the text before the first point goes\n"
    "                  into the integer edit, the rest into the fraction edit\n"
    "  drop-down list  the text of one of its entries as the list shows it, or\n"
    "                  the entry's number in the block (its item data), e.g.\n"
    "                  power=1 for '1mW 出力'; \"\" picks the empty entry\n"
    "  check box       on or off\n"
    "  IP address      a.b.c.d, four numbers of 0 to 255\n"
    "An item of several values takes them in screen order separated by commas,\n"
    "one for each value its unit type shows (relay=on,off,off,off,off,3回).\n"
    "Each --set ticks its item and acts as the user's entry would, lists and\n"
    "check boxes updating the block and the power and channel lists at once, in\n"
    "the order given (set power=1 before a channel above 60).\n";

namespace {

constexpr char kNotShownText[] = "(not shown)";

// The mask limits the result to two digits, which keeps it within the buffer: 0x1A5 would come out
// as "A5".
std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Meant for offsets below 0x100: Hex2 keeps the low byte only, so a larger offset would read like
// a smaller one.
std::string OffsetText(std::size_t offset) { return "0x" + Hex2(static_cast<unsigned>(offset)); }

// Offset 18 with the bytes 1 and 10 gives "0x12: 01 -> 0A".
std::string ByteText(const ByteDifference& byte)
{
    return OffsetText(byte.offset) + ": " + Hex2(byte.a) + " -> " + Hex2(byte.b);
}

// Numbers are decimal here, as JSON has no hexadecimal ones: the difference that ByteText shows as
// "0x12: 01 -> 0A" becomes {"offset":18,"a":1,"b":10}. The conversion to unsigned makes the stream
// print a number where a byte type would print as a character.
void PrintJsonBytes(const std::vector<ByteDifference>& bytes, std::ostream& out)
{
    out << "[";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i ? "," : "") << "{\"offset\":" << bytes[i].offset << ",\"a\":" << unsigned{bytes[i].a}
            << ",\"b\":" << unsigned{bytes[i].b} << "}";
    out << "]";
}

std::string ItemLineStart(const ItemKey& key, const std::string& caption)
{
    return std::string(key.key) + " (" + caption + "): ";
}

// An item hidden on one side gets a text of its own, so that it is not taken for an item shown
// with an empty value.
std::string ValuesText(bool shown, const std::vector<std::string>& values)
{
    return shown ? JoinItemValues(values) : kNotShownText;
}

void PrintJsonStrings(const std::vector<std::string>& texts, std::ostream& out)
{
    out << "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out << (i ? "," : "") << JsonString(texts[i]);
    out << "]";
}

}  // namespace

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    // Goes by decoded characters, not bytes. Each turn moves at on by the character's length or,
    // for a byte that cannot be decoded, by one, so the loop ends on any input.
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, at);
        if (c.length == 0) {
            json += "\\ufffd";  // JSON holds characters, not stray bytes
            ++at;
            continue;
        }
        switch (c.value) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (IsHiddenControl(c.value)) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c.value));
                json += escaped;
            } else {
                // Other characters keep their UTF-8 bytes, so Japanese captions stay readable in
                // the output.
                json.append(text, at, c.length);
            }
        }
        at += c.length;
    }
    return json + "\"";
}

// The object is left open: the caller adds its fields, each starting with a comma, and the closing
// brace.
std::string JsonHead() { return "{\"version\":" + std::to_string(kJsonVersion); }

bool ReadBlockFile(const std::string& path, PropertyBlock& block, std::ostream& err)
{
    std::string failure;
    if (ReadPropertyBlockFile(path, block, failure)) return true;
    err << failure << "\n";
    return false;
}

bool ShowSourceOnScreen(const std::string& source, HeadlessScreen& screen, const std::atomic<int>& stop,
                        std::ostream& err)
{
    // The whole text has to match, so a property file that is itself named "unit" can still be
    // reached as "./unit".
    if (source != kUnitSource) {
        PropertyBlock block = UnreadPropertyBlock();
        // The screen is touched only after the file was read, so a failed read leaves it as it
        // was.
        if (!ReadBlockFile(source, block, err)) return false;
        ShowReadBlock(screen, block);
        return true;
    }
    UnitDetection detection;
    // The detection is given err for its own reason, so nothing is added here; the read hands its
    // reason back as text, which is printed below.
    if (!DetectTheOneUnit(detection, err)) return false;
    std::string failure;
    if (!ReadUnitOntoScreen(screen, detection, stop, failure)) {
        err << failure << "\n";
        return false;
    }
    return true;
}

void PrintMessages(const std::vector<std::string>& messages, std::ostream& err)
{
    // A box's text may run over several lines; with its breaks turned into spaces, each message
    // stays one "box:" line.
    for (const std::string& text : messages) err << "box: " << ReplaceLineBreaks(text, " ") << "\n";
}

void PrintScreen(HeadlessScreen& screen, std::ostream& out)
{
    ControlOps& ops = screen.Controls();
    out << "unit type: " << ops.GetText(kUnitTypeFieldId) << "\n";
    out << "version: " << ops.GetText(kVersionFieldId) << "\n";
    for (const ItemKey& key : kItemKeys) {
        if (!IsItemShown(ops, key)) continue;
        out << ItemLineStart(key, ItemCaption(ops, key)) << JoinItemValues(ShownItemValues(ops, key)) << "\n";
    }
}

void PrintScreenJson(HeadlessScreen& screen, std::ostream& out)
{
    ControlOps& ops = screen.Controls();
    const std::uint8_t type = screen.Block()[kUnitTypeOffset];
    // A type that is not in the table has no record and gets the unknown name, while its number is
    // still printed from the block.
    const UnitTypeRecord* record = FindUnitType(type);
    out << JsonHead() << ",\"unitType\":" << unsigned{type} << ",\"typeName\":"
        << JsonString(record ? record->displayName : kUnknownUnitTypeName)
        << ",\"unitVersion\":" << JsonString(ops.GetText(kVersionFieldId)) << ",\"items\":[";
    // Tells whether an item was printed yet. The loop skips hidden items, so being first in
    // kItemKeys would not do as the test for the comma.
    bool first = true;
    for (const ItemKey& key : kItemKeys) {
        if (!IsItemShown(ops, key)) continue;
        out << (first ? "" : ",") << "{\"key\":" << JsonString(key.key)
            << ",\"caption\":" << JsonString(ItemCaption(ops, key)) << ",\"values\":";
        PrintJsonStrings(ShownItemValues(ops, key), out);
        out << "}";
        first = false;
    }
    out << "]}\n";
}

void PrintComparison(const BlockComparison& comparison, std::ostream& out)
{
    for (const ItemDifference& item : comparison.items) {
        out << ItemLineStart(*item.key, item.caption) << ValuesText(item.shownA, item.valuesA) << " -> "
            << ValuesText(item.shownB, item.valuesB);
        // The bytes, also where the screen shows both alike.
        out << " [";
        for (std::size_t i = 0; i < item.bytes.size(); ++i) out << (i ? ", " : "") << ByteText(item.bytes[i]);
        out << "]\n";
    }
    // These differences come without an item, so there is no key or caption to print with them.
    for (const ByteDifference& byte : comparison.bytes)
        out << "byte " << ByteText(byte) << "\n";
}

void PrintScreenComparison(HeadlessScreen& a, HeadlessScreen& b, const BlockComparison& comparison,
                           std::ostream& out)
{
    const std::uint8_t typeA = a.Block()[kUnitTypeOffset];
    const std::uint8_t typeB = b.Block()[kUnitTypeOffset];
    // The types are read from the two screens' blocks, and equal ones print nothing.
    if (typeA != typeB) out << "unit types differ: " << UnitTypeCode(typeA) << " -> " << UnitTypeCode(typeB) << "\n";
    PrintComparison(comparison, out);
}

void PrintComparisonJson(const BlockComparison& comparison, std::uint8_t unitTypeA, std::uint8_t unitTypeB,
                         std::ostream& out)
{
    out << JsonHead() << ",\"equal\":" << (comparison.Equal() ? "true" : "false") << ",\"unitTypes\":{\"a\":"
        << unsigned{unitTypeA} << ",\"b\":" << unsigned{unitTypeB} << "},\"items\":[";
    for (std::size_t i = 0; i < comparison.items.size(); ++i) {
        const ItemDifference& item = comparison.items[i];
        out << (i ? "," : "") << "{\"key\":" << JsonString(item.key->key) << ",\"caption\":" << JsonString(item.caption)
            << ",\"a\":";
        // null marks a side on which the item is not shown; a shown item has an array, even if it
        // were empty.
        if (item.shownA) PrintJsonStrings(item.valuesA, out);
        else out << "null";
        out << ",\"b\":";
        if (item.shownB) PrintJsonStrings(item.valuesB, out);
        else out << "null";
        out << ",\"bytes\":";
        PrintJsonBytes(item.bytes, out);
        out << "}";
    }
    out << "],\"bytes\":";
    PrintJsonBytes(comparison.bytes, out);
    out << "}\n";
}

std::string SummarizeComparison(const BlockComparison& comparison)
{
    std::string summary;
    // The separator goes before every part but the first, which is known by the summary still
    // being empty. Two differences read like "KEY 1 -> 2; byte 0x12: 01 -> 0A", and no difference
    // gives an empty string. Captions and the items' bytes are left out to keep the line short.
    const auto add = [&](const std::string& part) { summary += (summary.empty() ? "" : "; ") + part; };
    for (const ItemDifference& item : comparison.items)
        add(std::string(item.key->key) + " " + ValuesText(item.shownA, item.valuesA) + " -> " +
            ValuesText(item.shownB, item.valuesB));
    for (const ByteDifference& byte : comparison.bytes)
        add("byte " + ByteText(byte));
    return summary;
}
