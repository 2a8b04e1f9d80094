#include "record/attempt_csv.h"

#include <ostream>

#include "common/safe_text.h"
#include "form/unit_types.h"
#include "operations/provision_values.h"

namespace {

constexpr char kCsvHeader[] =
    "id,time,station,operator,serial,type,plan,row,outcome,verification,values,detail,version,order_sha256,port";

void WriteAttemptCsv(const ProvisionAttempt& attempt, std::ostream& out)
{
    out << attempt.id << "," << CsvCell(attempt.time) << "," << CsvCell(attempt.station) << ","
        << CsvCell(attempt.operatorName) << "," << CsvCell(attempt.serial) << "," << AttemptTypeCode(attempt.unitType) << ","
        << CsvCell(attempt.plan) << "," << (attempt.planRow ? std::to_string(*attempt.planRow) : "") << ","
        << CsvCell(attempt.outcome) << "," << CsvCell(attempt.verification) << "," << CsvCell(ValuesText(attempt.values))
        << "," << CsvCell(attempt.detail) << "," << CsvCell(attempt.programVersion) << "," << CsvCell(attempt.orderHash)
        << "," << CsvCell(attempt.port) << "\n";
}

}  // namespace

std::string AttemptTypeCode(const std::optional<int>& type)
{
    return type ? UnitTypeCode(static_cast<std::uint32_t>(*type)) : "-";
}

void WriteAttemptsCsv(const std::vector<ProvisionAttempt>& attempts, std::ostream& out)
{
    out << kCsvHeader << "\n";
    for (const ProvisionAttempt& attempt : attempts) WriteAttemptCsv(attempt, out);
}
