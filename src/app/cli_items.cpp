// The subcommands that show items: items, show and diff.

#include <cstdio>
#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "form/item_input.h"
#include "form/unit_types.h"

namespace {

// Prints the list of items, the settings from one source, or the differences between two. Each
// command works on a HeadlessScreen: items takes captions from its controls, while show and diff
// first load a property file or the connected unit into it through ShowSourceOnScreen. What is
// printed therefore comes from the screen, not from a separate reading of the block's bytes. All
// three can print JSON instead of lines.
constexpr char kItemsHelp[] =
    "Lists the 57 items: the key that show, diff, write and provision know them\n"
    "by, the item's caption as the dialog shows it, and the unit types whose\n"
    "screen shows it (their codes, 'all' for every type; 'other' stands for the\n"
    "codes without a name, which show the base items).\n";
constexpr char kShowHelp[] =
    "Shows the settings of the one connected unit (read afresh) or of the\n"
    "property file FILE as the dialog shows them after a read: the unit type\n"
    "with its name and the version, then one line per item the unit type shows,\n"
    "'KEY (CAPTION): VALUES', the values in the form write --set takes them.\n";
constexpr char kDiffHelp[] =
    "Compares two property blocks, each a property file or 'unit' (the one\n"
    "connected unit, read afresh), as the dialog shows them: 'unit types\n"
    "differ: A -> B' when they do, one line per item whose shown values or\n"
    "bytes differ, 'KEY (CAPTION): A -> B [BYTES]', then 'byte OFFSET: A -> B'\n"
    "for each differing byte that no shown item holds. The date stamp\n"
    "(0x5A-0x5F), which every write sets, takes part only with --stamp.\n"
    "Exit status 0 when the blocks are equal, 1 when they differ, 2 when one\n"
    "could not be read or the arguments are wrong, as diff and cmp have it.\n";
constexpr CliOption kStampOption{"--stamp", CliValue::None, "", "compare the date stamp too"};

std::string UnitTypesText(const ItemUnitTypes& showing)
{
    std::size_t named = 0;
    for (std::uint32_t code = 0; code < 256; ++code) named += FindUnitType(code) != nullptr ? 1 : 0;
    // Only the counts are compared, which relies on types holding each named code at most once.
    // Codes without a name must show the item too; if they do not, the named codes are listed one
    // by one.
    if (showing.types.size() == named && showing.unknownTypes) return "all";
    std::string text;
    for (std::uint32_t type : showing.types) text += (text.empty() ? "" : ",") + UnitTypeCode(type);
    // Two named codes plus the unnamed ones give "X,Y,other"; the unnamed ones alone give "other"
    // without a leading comma.
    if (showing.unknownTypes) text += text.empty() ? "other" : ",other";
    return text.empty() ? "none" : text;
}

int CliItems(CliCall& call)
{
    std::ostream& out = call.out;
    const bool json = call.args.Has(kJsonOption);
    // Captions as the dialog's controls give them.
    HeadlessScreen screen;
    // Entry i belongs to kItemKeys[i], so both are walked with the same index below.
    const auto showingItems = UnitTypesShowingItems();
    if (json) out << JsonHead() << ",\"items\":[";
    for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
        const ItemKey& key = kItemKeys[i];
        const ItemUnitTypes& showing = showingItems[i];
        const std::string caption = ItemCaption(screen.Controls(), key);
        if (!json) {
            out << key.key << " (" << caption << "): " << UnitTypesText(showing) << "\n";
            continue;
        }
        out << (i ? "," : "") << "{\"key\":" << JsonString(key.key) << ",\"caption\":" << JsonString(caption)
            << ",\"unitTypes\":[";
        // JSON carries the types as plain numbers, where the line form uses the text from
        // UnitTypeCode.
        for (std::size_t k = 0; k < showing.types.size(); ++k) out << (k ? "," : "") << showing.types[k];
        out << "],\"otherUnitTypes\":" << (showing.unknownTypes ? "true" : "false") << "}";
    }
    if (json) out << "]}\n";
    return kCliOk;
}

int CliShow(CliCall& call)
{
    const std::vector<std::string>& args = call.args.operands;
    HeadlessScreen screen;
    // Without an operand the source is the connected unit. A failed load returns before anything
    // is printed to standard output.
    if (!ShowSourceOnScreen(args.empty() ? kUnitSource : args[0], screen, call.StopFlag(), call.err)) return kCliFailed;
    // Message box texts go to the error stream, so they cannot break up the JSON or the lines on
    // standard output.
    PrintMessages(screen.BoxTexts(), call.err);
    if (call.args.Has(kJsonOption)) PrintScreenJson(screen, call.out);
    else PrintScreen(screen, call.out);
    return kCliOk;
}

int CliDiff(CliCall& call)
{
    const std::vector<std::string>& args = call.args.operands;
    std::ostream& out = call.out;
    // Each source needs a screen of its own, since the comparison reads both at once. They are
    // loaded in order, and B is not tried when A fails.
    HeadlessScreen a;
    HeadlessScreen b;
    // Trouble is told apart from a difference.
    if (!ShowSourceOnScreen(args[0], a, call.StopFlag(), call.err) ||
        !ShowSourceOnScreen(args[1], b, call.StopFlag(), call.err))
        return kCliUsage;
    // With --stamp the list is empty and every byte takes part; otherwise the stamp's offsets are
    // passed over.
    const std::vector<std::size_t> ignored =
        call.args.Has(kStampOption) ? std::vector<std::size_t>{} : DateStampOffsets();
    const BlockComparison comparison = CompareScreens(a, b, ignored);
    if (call.args.Has(kJsonOption)) PrintComparisonJson(comparison, a.Block()[kUnitTypeOffset], b.Block()[kUnitTypeOffset], out);
    else PrintScreenComparison(a, b, comparison, out);
    // The ignored offsets count here as well: two blocks that differ only in the date stamp are
    // equal and give status 0, unless --stamp is given.
    return comparison.Equal() ? kCliOk : kCliFailed;
}

constexpr CliOption kItemsOptions[] = {kJsonOption};
constexpr CliOption kShowOptions[] = {kJsonOption};
constexpr CliOperand kShowOperands[] = {{"FILE", CliValue::File, false}};
constexpr CliOption kDiffOptions[] = {kJsonOption, kStampOption};
// Neither operand is marked optional, so CliDiff reads args[0] and args[1] without checking the
// count.
constexpr CliOperand kDiffOperands[] = {{"A", CliValue::PropertySource}, {"B", CliValue::PropertySource}};

}  // namespace

extern constinit const CliCommand kItemsCommand{
    .name = "items",
    .synopsis = "unitsetter-cli items [--json]",
    .summary = "the keys of the settings items",
    .description = kItemsHelp,
    .options = kItemsOptions,
    .run = CliItems,
};

extern constinit const CliCommand kShowCommand{
    .name = "show",
    .synopsis = "unitsetter-cli [--bus DIR] show [FILE] [--json]",
    .listed = "show [FILE]",
    .summary = "the settings of the one connected unit or of a property file",
    .description = kShowHelp,
    .options = kShowOptions,
    .operands = kShowOperands,
    .needsUnits = true,
    .run = CliShow,
};

extern constinit const CliCommand kDiffCommand{
    .name = "diff",
    .synopsis = "unitsetter-cli [--bus DIR] diff A B [--json] [--stamp]",
    .listed = "diff A B",
    .summary = "how two property files or the unit differ",
    .description = kDiffHelp,
    .options = kDiffOptions,
    .operands = kDiffOperands,
    .needsUnits = true,
    .run = CliDiff,
};
