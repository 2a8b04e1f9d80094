#pragma once
// Telling a technician why a unit that is plugged in cannot be used.

#include <string>
#include <vector>

// The device paths of present interfaces with the units' vendor and product ID
// that the current backend cannot open for lack of permission.
std::vector<std::string> FindInaccessibleUnitPaths();
