#pragma once
// The command line's side of the headless screen: blocks from property files
// and from the connected unit shown on screens, and screens, item lists and
// comparisons printed as text or JSON.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "operations/block_comparison.h"
#include "operations/headless_operations.h"

// How a value is typed into an item, for the help of write and provision.
extern const char kValueFormsHelp[];

// A JSON string literal of UTF-8 text: controls that would act on a
// terminal escaped as \uNNNN, bytes that are no UTF-8 replaced by U+FFFD,
// so that the output is always valid JSON.
std::string JsonString(std::string_view text);

// What --json prints has one shape per command, documented in the manual;
// every object printed at the top carries this version of the shapes first.
inline constexpr int kJsonVersion = 1;
// '{"version":1', to which an object's own fields follow.
std::string JsonHead();

// A property file's whole block, as check accepts it; says why not on err.
bool ReadBlockFile(const std::string& path, PropertyBlock& block, std::ostream& err);

// The source that names the one connected unit instead of a file.
inline constexpr char kUnitSource[] = "unit";

// The screen after a read of the one connected unit, or after FILE's block
// was shown as read; kUnitSource as source means the unit. Says why not on
// err.
bool ShowSourceOnScreen(const std::string& source, HeadlessScreen& screen, const std::atomic<int>& stop,
                        std::ostream& err);

// Each box's text on a line of its own, on err.
void PrintMessages(const std::vector<std::string>& messages, std::ostream& err);

// The unit type, its name, the version and each shown item's values.
void PrintScreen(HeadlessScreen& screen, std::ostream& out);
void PrintScreenJson(HeadlessScreen& screen, std::ostream& out);

// Differences as "KEY (CAPTION): A -> B [0xNN: AA -> BB, ...]" and
// "byte 0xNN: AA -> BB" lines.
void PrintComparison(const BlockComparison& comparison, std::ostream& out);
void PrintComparisonJson(const BlockComparison& comparison, std::uint8_t unitTypeA, std::uint8_t unitTypeB,
                         std::ostream& out);
// The same after "unit types differ: A -> B" when the screens' types do.
void PrintScreenComparison(HeadlessScreen& a, HeadlessScreen& b, const BlockComparison& comparison,
                           std::ostream& out);
// The differences on one line, for a log.
std::string SummarizeComparison(const BlockComparison& comparison);
