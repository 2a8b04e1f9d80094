#pragma once
// The record as the station opens it: the file or database the settings
// name, for the check (reading) or for serving units (writing), every wait
// on a database ending soon after stop.

#include <iosfwd>
#include <string>

#include "record/provision_setup.h"
#include "station/task_thread.h"

// Says why on err when the record cannot be opened.
RecordOpener StationRecordOpener(const std::string& db, std::ostream& err, const StopSignal& stop);
