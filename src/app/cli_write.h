#pragma once
// What write and provision share: the order given on the command line, and
// how a unit's result is said.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "operations/headless_operations.h"
#include "operations/provision_values.h"
#include "cli_table.h"
#include "record/provision_setup.h"
#include "record/provision_station.h"

inline constexpr char kNoSerialText[] = "(none)";

// What provision takes beyond the order: what the station window takes
// too, and the command line's own.
struct ProvisionOptions : ProvisionSettings {
    std::string logPath;
    bool json = false;    // each unit's line a JSON object
    bool dryRun = false;  // check and show, touch nothing
    bool parallel = false;  // every unit served as soon as it is seen
    int maxAtOnce = 0;      // with parallel: at most so many at once, 0 for all
};

// The options of the order, which write and provision share.
inline constexpr CliOption kItemsOption{"--items", CliValue::ItemKeys, "KEY,...", "the items to write"};
inline constexpr CliOption kAllOption{"--all", CliValue::None, "", "write every item"};
inline constexpr CliOption kSetOption{"--set", CliValue::ItemEntry, "KEY=VALUE", "type VALUE into the item"};

// Whether an order must say something to write: write's and provision's
// must; the station's, given without FILE, fills its first page.
enum class OrderNeeds { Something, Nothing };

// The order as the command line of write or provision gives it. Returns -1
// to go on, else the usage error's exit status.
int ParseOrder(const CliCall& call, WriteOrder& order, OrderNeeds needs = OrderNeeds::Something);

// provision's options beyond the order, which the station window takes too.
inline constexpr CliOption kPlanOption{"--plan", CliValue::File, "CSV", "enter and serve the plan CSV"};
inline constexpr CliOption kPlanNameOption{"--plan-name", CliValue::Word, "NAME", "serve the plan of that name"};
inline constexpr CliOption kCountOption{"--count", CliValue::ItemEntry, "KEY=START", "count the item up from START"};
inline constexpr CliOption kLeaseOption{"--lease", CliValue::Word, "SECONDS", "how long a unit holds its plan row"};
inline constexpr CliOption kLogOption{"--log", CliValue::File, "CSV", "append each unit's line to CSV"};
inline constexpr CliOption kDryRunOption{"--dry-run", CliValue::None, "", "check, and show what each unit would be given"};
inline constexpr CliOption kOperatorOption{"--operator", CliValue::Word, "NAME", "who runs the station, for the record"};
inline constexpr CliOption kStationOption{"--station", CliValue::Word, "NAME", "the station's name, for the record"};
inline constexpr CliOption kParallelOption{"--parallel", CliValue::OptionalCount, "N",
                                           "serve every unit as soon as it is seen, N at once"};

// provision's own options, after the order: those of the command's table
// that it names. Returns -1 to go on, else the usage error's exit status.
int ParseProvisionOptions(const CliCall& call, ProvisionOptions& options);

// The serial number as a terminal may show it; "(none)" when empty.
std::string SerialText(const std::u16string& serial);
// "ok", "ok, not read back" or "failed: WHY".
std::string ResultText(const WriteReport& report);
// The WHY of a failed write: the report's text, and what differed.
std::string FailureText(const WriteReport& report);
// A unit's seconds as its line shows them: "1.62".
std::string SecondsText(std::chrono::duration<double> seconds);
// What went wrong, on err.
void ReportWriteFailure(const WriteReport& report, std::ostream& err);
