#pragma once
// What write and provision share: the order given on the command line, and
// how a unit's result is said.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "operations/headless_operations.h"
#include "operations/provision_values.h"
#include "record/provision_station.h"

inline constexpr char kNoSerialText[] = "(none)";

// What provision takes beyond the order.
struct ProvisionOptions {
    std::string logPath;
    std::string planPath;
    std::string planName;
    std::string dbPath;
    std::chrono::milliseconds lease = kDefaultLease;
    std::vector<ValueCounter> counters;
};

// provision's usage text.
std::string ProvisionUsage();

// The order and the options of write and provision. Returns -1 to go on.
int ParseOrder(const std::vector<std::string>& args, bool provision, WriteOrder& order, ProvisionOptions& options,
               std::ostream& out, std::ostream& err);

// The serial number as a terminal may show it; "(none)" when empty.
std::string SerialText(const std::u16string& serial);
// "ok", "ok, not read back" or "failed: WHY".
std::string ResultText(const WriteReport& report);
// What went wrong, on err.
void ReportWriteFailure(const WriteReport& report, std::ostream& err);
