// The subcommands that show items: items, show and diff.

#include <cstdio>
#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "form/item_input.h"
#include "form/unit_types.h"

namespace {

// The count of 57 is plain text, while CliItems loops over kItemKeys; a change to that table has
// to be carried over here by hand.
constexpr char kItemsUsage[] =
    "usage: unitsetter-cli items [--json]\n"
    "Lists the 57 items: the key that show, diff, write and provision know them\n"
    "by, the item's caption as the dialog shows it, and the unit types whose\n"
    "screen shows it (their codes, 'all' for every type; 'other' stands for the\n"
    "codes without a name, which show the base items).\n";
constexpr char kShowUsage[] =
    "usage: unitsetter-cli [--bus DIR] show [FILE] [--json]\n"
    "Shows the settings of the one connected unit (read afresh) or of the\n"
    "property file FILE as the dialog shows them after a read: the unit type\n"
    "with its name and the version, then one line per item the unit type shows,\n"
    "'KEY (CAPTION): VALUES', the values in the form write --set takes them.\n";
constexpr char kDiffUsage[] =
    "usage: unitsetter-cli [--bus DIR] diff A B [--json] [--stamp]\n"
    "Compares two property blocks, each a property file or 'unit' (the one\n"
    "connected unit, read afresh), as the dialog shows them: 'unit types\n"
    "differ: A -> B' when they do, one line per item whose shown values or\n"
    "bytes differ, 'KEY (CAPTION): A -> B [BYTES]', then 'byte OFFSET: A -> B'\n"
    "for each differing byte that no shown item holds. The date stamp\n"
    "(0x5A-0x5F), which every write sets, takes part only with --stamp.\n"
    "Exit status 0 when the blocks are equal, 1 when they differ, 2 when one\n"
    "could not be read or the arguments are wrong, as diff and cmp have it.\n";
constexpr char kStampOption[] = "--stamp";

constexpr char kJsonOption[] = "--json";
constexpr char kUnitSource[] = "unit";

// Takes --json out of args. Returns -1 to go on.
int TakeJsonOption(std::vector<std::string>& args, bool& json, const char* usage, std::ostream& out,
                   std::ostream& err)
{
    // The arguments to keep are gathered apart, so args is replaced only once every argument has
    // been accepted; after an unknown option it is as the caller gave it.
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        // Help counts only as the sole argument. 'show --help --json' ends in the unknown option
        // branch instead, with the usage on err and kCliUsage.
        if (arg == "--help" && args.size() == 1) {
            out << usage;
            return kCliOk;
        }
        if (arg == kJsonOption) {
            json = true;
        } else if (arg.rfind("-", 0) == 0 && arg != "-") {
            err << "unknown option '" << arg << "'\n" << usage;
            return kCliUsage;
        } else {
            // A lone '-' and an empty argument both land here, since neither counts as an option;
            // callers have to refuse empty ones themselves.
            rest.push_back(arg);
        }
    }
    args = rest;
    return -1;
}

// Shortens a list of unit types to one word where it can. The codes are joined by commas, with
// 'other' last for the codes without a name, and 'none' when no type shows the item.
std::string UnitTypesText(const ItemUnitTypes& showing)
{
    // A unit type is one byte, so counting the codes with a record over 0 to 255 gives the number
    // of named types without a constant to keep up to date.
    std::size_t named = 0;
    for (std::uint32_t code = 0; code < 256; ++code) named += FindUnitType(code) != nullptr ? 1 : 0;
    // Comparing sizes is enough as long as types holds only named codes, each once. With 3 named
    // types, an item shown by 2 of them and by the nameless codes gives two codes and ',other',
    // not 'all'.
    if (showing.types.size() == named && showing.unknownTypes) return "all";
    std::string text;
    for (std::uint32_t type : showing.types) text += (text.empty() ? "" : ",") + UnitTypeCode(type);
    if (showing.unknownTypes) text += text.empty() ? "other" : ",other";
    return text.empty() ? "none" : text;
}

}  // namespace

// Needs no unit and no file: the captions come from the controls of a fresh screen onto which no
// block was put.
int CliItems(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> args = arguments;
    bool json = false;
    if (const int status = TakeJsonOption(args, json, kItemsUsage, out, err); status >= 0) return status;
    if (!args.empty()) {
        err << "unexpected argument '" << args[0] << "'\n" << kItemsUsage;
        return kCliUsage;
    }
    // Captions as the dialog's controls give them.
    HeadlessScreen screen;
    // Read by the same index as kItemKeys in the loop below, without a bounds check, so both have
    // to keep the same order and length.
    const auto showingItems = UnitTypesShowingItems();
    if (json) out << "[";
    for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
        const ItemKey& key = kItemKeys[i];
        const ItemUnitTypes& showing = showingItems[i];
        const std::string caption = ItemCaption(screen.Controls(), key);
        if (!json) {
            out << key.key << " (" << caption << "): " << UnitTypesText(showing) << "\n";
            continue;
        }
        // JSON gives the type codes as numbers and the nameless codes as a flag of their own; the
        // short words 'all' and 'none' belong to the text form only.
        out << (i ? "," : "") << "{\"key\":" << JsonString(key.key) << ",\"caption\":" << JsonString(caption)
            << ",\"unitTypes\":[";
        for (std::size_t k = 0; k < showing.types.size(); ++k) out << (k ? "," : "") << showing.types[k];
        out << "],\"otherUnitTypes\":" << (showing.unknownTypes ? "true" : "false") << "}";
    }
    if (json) out << "]\n";
    return kCliOk;
}

// Fills one screen from the unit or a file and prints it. Nothing goes to out until the whole
// source has been read, so a failure leaves no partial listing.
int CliShow(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, CliStop* stop)
{
    std::vector<std::string> args = arguments;
    bool json = false;
    if (const int status = TakeJsonOption(args, json, kShowUsage, out, err); status >= 0) return status;
    // No argument means the unit, one names a file. An empty name is refused here, so that it is
    // not taken for a path.
    if (args.size() > 1 || (args.size() == 1 && args[0].empty())) {
        err << "unexpected argument '" << args.back() << "'\n" << kShowUsage;
        return kCliUsage;
    }
    HeadlessScreen screen;
    // The word 'unit' typed as FILE also means the unit, because the source is compared with that
    // word; a file of that name has to be given as './unit'.
    if (!ShowSourceOnScreen(args.empty() ? kUnitSource : args[0], screen, *StopFlag(stop), err)) return kCliFailed;
    // Messages go to err, so that the JSON on out can still be parsed.
    PrintMessages(screen.BoxTexts(), err);
    if (json) PrintScreenJson(screen, out);
    else PrintScreen(screen, out);
    return kCliOk;
}

// Keeps the statuses that the usage text promises: kCliOk for equal blocks, kCliFailed for
// different ones, and kCliUsage both for wrong arguments and for a source that could not be read.
int CliDiff(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, CliStop* stop)
{
    // The stamp option has to be taken out first, since TakeJsonOption refuses every option but
    // its own.
    std::vector<std::string> args;
    bool stamp = false;
    for (const std::string& arg : arguments) {
        if (arg == kStampOption) stamp = true;
        else args.push_back(arg);
    }
    bool json = false;
    if (const int status = TakeJsonOption(args, json, kDiffUsage, out, err); status >= 0) return status;
    if (args.size() != 2 || args[0].empty() || args[1].empty()) {
        err << "diff takes two property files or 'unit'\n" << kDiffUsage;
        return kCliUsage;
    }
    // Each source gets a screen of its own, as the unit type decides which items a screen shows. B
    // is not read when A has failed.
    HeadlessScreen a;
    HeadlessScreen b;
    // Trouble is told apart from a difference.
    if (!ShowSourceOnScreen(args[0], a, *StopFlag(stop), err) || !ShowSourceOnScreen(args[1], b, *StopFlag(stop), err))
        return kCliUsage;
    // With --stamp the list of ignored offsets is empty, so every byte takes part.
    const std::vector<std::size_t> ignored = stamp ? std::vector<std::size_t>{} : DateStampOffsets();
    const BlockComparison comparison = CompareScreens(a, b, ignored);
    const std::uint8_t typeA = a.Block()[kUnitTypeOffset];
    const std::uint8_t typeB = b.Block()[kUnitTypeOffset];
    if (json) {
        PrintComparisonJson(comparison, out);
    } else {
        // Said ahead of the item lines, because between different types an item may be shown on
        // one side only.
        if (typeA != typeB) out << "unit types differ: " << UnitTypeCode(typeA) << " -> " << UnitTypeCode(typeB) << "\n";
        PrintComparison(comparison, out);
    }
    return comparison.Equal() ? kCliOk : kCliFailed;
}
