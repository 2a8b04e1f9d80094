#pragma once
// provision --parallel --json: one JSON object per station event, one per
// line, so that a line controller or a script can follow every unit without
// reading text.

#include <cstdint>
#include <optional>
#include <string>

#include "operations/station_events.h"

// What a finished unit's line says of it, as JSON fields after a comma:
// "unitType", "result", "verified" and "reason". A unit whose row went to
// another unit before its attempt was stored failed, with that reason.
std::string UnitResultJsonFields(const ProvisionRecord& record, const AttemptStored& stored);
// What the record stored of it, as JSON fields after a comma: "attempt",
// "planRow" and "values" (each item written, with its value).
std::string UnitStoredJsonFields(const ProvisionRecord& record, const AttemptStored& stored);

// The event's line, without its line end: the version of the shapes, then
// "event" (seen, claimed, reading, pieceWritten, verifying, verified,
// failed, refused, left), "time" (UTC, to the millisecond), "port" and
// "serial", then the event's own fields.
std::string StationEventJson(const StationEvent& event);
