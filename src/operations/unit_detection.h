#pragma once
// What a detection of the connected units tells the screen.

#include <string>

// The connection line: the count, and whether the settings can be written
// (exactly one unit connected).
std::string ConnectionLineText(int unitCount);

// A first unit has come (0 before, 1 now) while no operation runs: the
// screen reads it by itself.
bool StartsAutomaticRead(int previousCount, int unitCount, bool busy);
