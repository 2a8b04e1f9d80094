/*
 * Resolves an empty name to the default path first, then redacts.
 */
#include "station/station_settings.h"

#include "record/record_uri.h"

std::string ShownRecordName(const std::string& db) { return RedactedDbName(db.empty() ? DefaultRecordPath() : db); }
