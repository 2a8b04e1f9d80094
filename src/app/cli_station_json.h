#pragma once
// provision --parallel --json: one JSON object per station event, one per
// line, so that a line controller or a script can follow every unit without
// reading text.

#include <cstdint>
#include <optional>
#include <string>

#include "operations/station_events.h"

// What the record and the unit's line say of a finished unit, as JSON
// fields after a comma: "unitType", "result", "verified", "reason",
// "attempt", "planRow" and "values".
std::string UnitOutcomeJsonFields(const ProvisionRecord& record, std::int64_t attemptId,
                                  const std::optional<int>& planRow);

// The event's line, without its line end: the version of the shapes, then
// "event" (seen, claimed, reading, pieceWritten, verifying, verified,
// failed, refused, left), "time" (UTC, to the millisecond), "port" and
// "serial", then the event's own fields.
std::string StationEventJson(const StationEvent& event);
