#pragma once
// Times as the program shows and stores them.

#include <chrono>
#include <string>

// "2026-12-15 18:20:29" in the local time zone: what a technician reads.
std::string LocalTimeText(std::chrono::system_clock::time_point when);

// "2026-12-15 18:20:29.123456" in the local time zone: a trace's frames.
std::string LocalTimeTextMicroseconds(std::chrono::system_clock::time_point when);

// "2026-12-15T18:20:29Z": the record, the same from every station.
std::string UtcTimeText(std::chrono::system_clock::time_point when);

// "2026-12-15T18:20:29.123Z": events several of which come in one second.
std::string UtcTimeTextMilliseconds(std::chrono::system_clock::time_point when);
