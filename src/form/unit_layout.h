#pragma once
// Turns a unit type into the visible screen.

#include <cstdint>

#include "block/control_ops.h"

// Shows and hides the controls for the unit type (a hidden check box ends
// unchecked), refills the baud-rate, response time-out and transmit-interval
// lists for it, sets the Modbus RTU node's broadcast and data-length
// controls, and unchecks the type-specific items the type does not use.
void ApplyUnitLayout(ControlOps& ops, std::uint32_t unitType);
