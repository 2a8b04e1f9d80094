/*
 * Parses a frame trace into comment lines and frames that tests can compare. ReadTrace matches
 * each line that is no comment against one regular expression and turns its groups into a
 * TraceLine. A line that fits neither form fails the running test without ending it, and the
 * returned Trace lacks that line.
 */
#pragma once
// A frame trace file read back line by line, as a person reading it would:
// the "#" lines apart, every other line checked against the documented form.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

struct TraceLine {
    std::string kind;
    int sequence = -1;
    int command = -1;
    std::string reason;
    std::vector<std::uint8_t> bytes;
};

struct Trace {
    std::vector<std::string> comments;
    std::vector<TraceLine> frames;
};

inline Trace ReadTrace(const std::string& path)
{
    static const std::regex kFrameLine(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} (send|recv|drop|fail) seq=([0-9A-F]{2}) cmd=([0-9A-F]{2}) )"
        R"((?:(.+) )?\|((?: [0-9A-F]{2})*)$)");
    Trace trace;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            trace.comments.push_back(line);
            continue;
        }
        std::smatch match;
        if (!std::regex_match(line, match, kFrameLine)) {
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        // Sequence and command are read as hexadecimal, so "11" becomes 17, that is 0x11. Without
        // a reason its group is unmatched and gives an empty string.
        TraceLine frame{match[1], std::stoi(match[2], nullptr, 16), std::stoi(match[3], nullptr, 16), match[4], {}};
        std::istringstream bytes(match[5]);
        for (std::string pair; bytes >> pair;) {
            frame.bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
        }
        trace.frames.push_back(frame);
    }
    return trace;
}

}  // namespace e2e
