#pragma once
// Why a unit's attempt failed or was refused, as the operator reads it: a
// sentence of the window's own for what kind of outcome it was, followed by
// the engine's words where they tell more.

#include <string>

#include "operations/provisioning.h"
#include "operations/station_events.h"

// Empty for a unit written and verified whose row stayed its own. UTF-8;
// the engine's words in it come from outside and are escaped where shown.
std::string AttemptReason(const ProvisionRecord& record, const AttemptStored& stored, bool verified);
