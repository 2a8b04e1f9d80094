#pragma once
// What a detection of the connected units tells the screen.

#include <string>

// The connection line: the count, and whether the settings can be written
// (exactly one unit connected).
std::string ConnectionLineText(int unitCount);
