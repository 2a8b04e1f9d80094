#include "cli_station_json.h"

#include "cli_screen.h"
#include "cli_write.h"
#include "common/time_text.h"
#include "common/utf8.h"
#include "protocol/commands.h"

namespace {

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

std::string UnitOutcomeJsonFields(const ProvisionRecord& record, std::int64_t attemptId,
                                  const std::optional<int>& planRow)
{
    const WriteReport& report = record.report;
    const bool ok = !record.refused && report.result == WriteResult::Written;
    const bool typed = !record.refused && report.unitRead;
    std::string json = ",\"unitType\":" + (typed ? std::to_string(report.unitType) : std::string("null")) +
                       ",\"result\":" + JsonString(ok ? "ok" : record.refused ? "refused" : "failed") +
                       ",\"verified\":" + (ok && report.verified ? "true" : "false") + ",\"reason\":" +
                       (ok ? "null" : JsonString(record.refused ? record.refusal : FailureText(report))) +
                       ",\"attempt\":" + (attemptId ? std::to_string(attemptId) : "null") +
                       ",\"planRow\":" + OptionalNumber(planRow) + ",\"values\":{";
    for (std::size_t i = 0; i < report.written.size(); ++i)
        json += (i ? "," : "") + JsonString(report.written[i].first) + ":" + JsonString(report.written[i].second);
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
        if (event.record) {
            json += ",\"seconds\":" + SecondsText(event.record->duration) +
                    UnitOutcomeJsonFields(*event.record, event.stored.id, event.stored.planRow);
        }
        break;
    default:
        break;
    }
    return json + "}";
}
