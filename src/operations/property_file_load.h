#pragma once
// Loading a property file onto the settings screen, as the dialog's "file to
// screen" command does once it has the file's path: the reader, the format
// and model checks against the screen's block, the copy (the unit's version
// kept), the power and channel lists, and every item shown.

#include <string>

#include "block/control_ops.h"
#include "block/property_block.h"

// nullptr when the file is on the screen; else the failure text for the
// status line and the box (read, format or model), with block and screen
// untouched. detail, when given, receives a short English reason for a
// file that could not be read, or the two unit types that differ.
const char* LoadPropertyFileOntoScreen(const std::string& path, ControlOps& ops, PropertyBlock& block,
                                       bool unitBlockRead, std::string* detail = nullptr);
