#pragma once
// The record's attempts as CSV, for a lot report: history --csv prints it,
// and the station window exports its table as it.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "record/record_store.h"

// The unit type's code, "-" when the unit was not read.
std::string AttemptTypeCode(const std::optional<int>& type);

// The header line, then one line per attempt; every cell escaped as
// CsvCell escapes, as any of them may come from another station.
void WriteAttemptsCsv(const std::vector<ProvisionAttempt>& attempts, std::ostream& out);
