// The text command channel: one line in, one reply out, so that a shell or a
// test can drive the units while they are served.

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "unitsim/sim_frame.h"
#include "unitsim/simulator.h"

namespace unitsim {
namespace {

// Splits a command line into words, checks them from left to right and calls the Simulator method
// that does the work. help and list are answered before the label check; the other verbs need a
// label that Labels() knows. Failures come back as text starting with "error: ", and a fault is
// set only after its whole line has parsed.
std::optional<int> ParseInt(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    // Base 0 lets the prefix choose: "16" and "0x10" are both 16, while "010" is 8.
    const long value = std::strtol(text.c_str(), &end, 0);
    // Text left over, as in "12x", is refused. The range also catches strtol's clamped result on
    // overflow and keeps the cast to int exact.
    if (*end != '\0' || value < -1000000 || value > 1000000) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

std::string Simulator::Command(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return "";
    }
    const std::string& verb = words[0];
    if (verb == "help") {
        return "commands: list | plug L [L]... | unplug L | fault L NAME on|off|COUNT [PARAM] | "
               "clear L | requests L\nfaults: " +
               FaultNames();
    }
    if (verb == "list") {
        std::string text;
        for (const auto& label : Labels()) {
            text += (text.empty() ? "" : "\n") + label + (IsPlugged(label) ? " plugged" : " unplugged");
        }
        return text;
    }
    if (words.size() < 2) {
        return "error: " + verb + " needs a unit label";
    }
    const std::string& label = words[1];
    const auto labels = Labels();
    const bool plugging = verb == "plug";
    for (std::size_t i = 1; i < (plugging ? words.size() : 2); ++i) {
        if (std::find(labels.begin(), labels.end(), words[i]) == labels.end()) {
            return "error: no unit '" + words[i] + "'";
        }
    }
    if (plugging) {
        // Several units at once arrive together, as on a hub.
        const std::vector<std::string> plugged(words.begin() + 1, words.end());
        std::string error;
        if (!PlugTogether(plugged, &error)) return "error: " + error;
        std::string reply = "plugged";
        for (const std::string& each : plugged) reply += " " + each;
        return reply;
    }
    if (verb == "unplug") {
        Unplug(label);
        return "unplugged " + label;
    }
    if (verb == "clear") {
        ClearFaults(label);
        return "faults cleared on " + label;
    }
    if (verb == "requests") {
        std::string text;
        for (const auto& request : Requests(label)) {
            text += (text.empty() ? "" : "\n") + HexBytes(request.frame) + (request.crcOk ? "" : " (bad CRC)");
        }
        return text;
    }
    if (verb == "fault" && (words.size() == 4 || words.size() == 5)) {
        const auto fault = ParseFaultName(words[2]);
        if (!fault) {
            return "error: unknown fault '" + words[2] + "'";
        }
        FaultSetting setting;
        if (words[3] == "on") {
            setting.on = true;
        } else if (words[3] != "off") {
            const auto count = ParseInt(words[3]);
            if (!count || *count < 1) {
                return "error: want on, off or a count, not '" + words[3] + "'";
            }
            setting.on = true;
            setting.times = *count;
        }
        if (words.size() == 5) {
            setting.param = ParseInt(words[4]);
            if (!setting.param) {
                return "error: bad parameter '" + words[4] + "'";
            }
        }
        std::string error;
        if (!SetFault(label, *fault, setting, &error)) {
            return "error: " + error;
        }
        return "fault " + words[2] + (setting.on ? " on " : " off ") + label;
    }
    return "error: unknown command (try help)";
}

}  // namespace unitsim
