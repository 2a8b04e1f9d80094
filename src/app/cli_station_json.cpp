/*
 * Builds the JSON line for one station event. StationEventJson writes the fields common to all
 * events and then adds what the kind carries: a plan row, a piece count or, for a finished unit,
 * its result and what was stored. The two field builders return text that starts with a comma and
 * has no braces, so they can only be appended to an object already open.
 */
#include "cli_station_json.h"

#include "cli_screen.h"
#include "cli_write.h"
#include "common/time_text.h"
#include "common/utf8.h"
#include "protocol/commands.h"

namespace {

// The names go into the JSON without escaping, so they must hold no quotes or backslashes. The
// last return serves a value outside the enumeration.
const char* EventName(StationEventKind kind)
{
    switch (kind) {
    case StationEventKind::Seen:
        return "seen";
    case StationEventKind::Claimed:
        return "claimed";
    case StationEventKind::Reading:
        return "reading";
    case StationEventKind::PieceWritten:
        return "pieceWritten";
    case StationEventKind::Verifying:
        return "verifying";
    case StationEventKind::Verified:
        return "verified";
    case StationEventKind::Failed:
        return "failed";
    case StationEventKind::Refused:
        return "refused";
    case StationEventKind::Left:
        return "left";
    }
    return "?";
}

std::string OptionalNumber(const std::optional<int>& value) { return value ? std::to_string(*value) : "null"; }

}  // namespace

std::string UnitResultJsonFields(const ProvisionRecord& record, const AttemptStored& stored)
{
    const WriteReport& report = record.report;
    // For a refused unit the report is not consulted: it counts as neither written nor typed,
    // whatever the report holds.
    const bool written = !record.refused && report.result == WriteResult::Written;
    const bool ok = written && !stored.conflict;
    const bool typed = !record.refused && report.unitRead;
    // The conflict is asked first, because a unit can be written and verified and still have lost
    // its row: that gives "result":"failed" with "verified":true and the conflict's text as
    // reason.
    const std::string reason = stored.conflict ? stored.problem : record.refused ? record.refusal : FailureText(report);
    return ",\"unitType\":" + (typed ? std::to_string(report.unitType) : std::string("null")) +
           ",\"result\":" + JsonString(ok ? "ok" : record.refused ? "refused" : "failed") +
           ",\"verified\":" + (written && report.verified ? "true" : "false") +
           ",\"reason\":" + (ok ? "null" : JsonString(reason));
}

std::string UnitStoredJsonFields(const ProvisionRecord& record, const AttemptStored& stored)
{
    const ItemValues& written = record.report.written;
    // An id of 0 means that no attempt was stored, and is printed as null.
    std::string json = ",\"attempt\":" + (stored.id ? std::to_string(stored.id) : std::string("null")) +
                       ",\"planRow\":" + OptionalNumber(stored.planRow) + ",\"values\":{";
    for (std::size_t i = 0; i < written.size(); ++i)
        json += (i ? "," : "") + JsonString(written[i].first) + ":" + JsonString(written[i].second);
    return json + "}";
}

std::string StationEventJson(const StationEvent& event)
{
    std::string json = JsonHead() + ",\"event\":\"" + EventName(event.kind) + "\",\"time\":\"" +
                       UtcTimeTextMilliseconds(event.time) + "\",\"port\":" + JsonString(event.unit.port) +
                       ",\"serial\":" + JsonString(Utf8FromUtf16(event.unit.serial));
    switch (event.kind) {
    case StationEventKind::Claimed:
        json += ",\"planRow\":" + OptionalNumber(event.planRow);
        break;
    case StationEventKind::PieceWritten:
        json += ",\"piece\":" + std::to_string(event.piece) + ",\"pieces\":" + std::to_string(kBlockPieces);
        break;
    case StationEventKind::Verified:
    case StationEventKind::Failed:
    case StationEventKind::Refused:
        // Without a record the line ends after the common fields.
        if (event.record) {
            json += ",\"seconds\":" + SecondsText(event.record->duration) +
                    UnitResultJsonFields(*event.record, event.stored) + UnitStoredJsonFields(*event.record, event.stored);
        }
        break;
    default:
        break;
    }
    return json + "}";
}
