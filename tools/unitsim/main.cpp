// unitsim: serves simulated units on a virtual HID bus directory until it is
// interrupted. Commands on standard input change the units while it runs.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "unitsim/simulator.h"

namespace {

// Carries a signal from the handler to the poll loop in main: index 0 is read from, index 1
// written to. It is at file scope because a handler gets no argument of its own.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    // The value doesn't matter, since main looks only at whether the pipe is readable. The byte
    // stays there until then, so a signal that comes between two polls is not lost. write may be
    // called from a signal handler, unlike most of the library.
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

const char kUsage[] =
    "usage: unitsim --bus DIR [--unit UNIT]...\n"
    "       unitsim --bus DIR --replay TRACE [--traced-unit NAME] [--strict] [--unit UNIT]\n"
    "Serves simulated units on DIR until SIGINT or SIGTERM; reads commands\n"
    "(type 'help') from standard input.\n"
    "--replay TRACE serves one unit as a frame trace (written by unitsetter or\n"
    "unitsetter-cli with --trace) shows it: its block as the traced answers left\n"
    "it (bytes the trace never shows are 0xFF, or from block=FILE), and each\n"
    "request answered as the trace answered it when it is the trace's next one\n"
    "(same command and data; the sequence number, the CRC and a written piece's\n"
    "date stamp aside): answers to other requests, missing and partial answers\n"
    "and failures alike, renumbered to the live request. Any other request is\n"
    "reported on standard error and answered as a plain unit would, or with\n"
    "--strict not at all. UNIT gives the replayed unit's serial number and\n"
    "interfaces (SIM0001 by default). The trace of a station serving several\n"
    "units at once names each line's unit by its port: --traced-unit NAME\n"
    "replays that one (needed when the trace names more than one).\n"
    "UNIT is a comma-separated list of key=value:\n"
    "  serial=TEXT      serial number (empty by default)\n"
    "  label=NAME       name in entry names and commands (default: the serial)\n"
    "  interfaces=N     HID interfaces of the unit (1)\n"
    "  numbered=yes|no  give interface numbers (yes when N > 1)\n"
    "  type=N           unit type of the generated block (0x01)\n"
    "  block=FILE       the block from a TI-TXT file instead\n"
    "  input=N output=N report lengths (64)\n"
    "  vid=HEX pid=HEX  USB IDs (the build's unit IDs)\n"
    "  unplugged=yes    start unplugged\n"
    "  fault=NAME[:P]   a fault switched on from the start (repeatable), e.g.\n"
    "                   drop-write:64 answers the write of the piece at offset 64\n"
    "                   as if done but keeps the old bytes (every piece without :P);\n"
    "                   flood:16 answers 16 requests, then floods the link with\n"
    "                   answers to another request until switched off;\n"
    "                   silent:19 answers 19 requests, then none\n"
    "                   late:300 sends each answer 300 ms after its request\n"
    "                   came (200 without :P), a unit slow to answer\n"
    "Without --unit one unit with serial SIM0001 is served.\n";

// Accepts text that is a number to its end and lies in 0 to max, so 12x is refused. Base 0 takes
// 0x10 as 16 and 010 as 8. A number too large for long comes back as the largest long, above every
// max used here. value is changed even when the result is false.
bool ParseNumber(const std::string& text, int base, long max, long& value)
{
    // Without this an empty text would pass as 0, as strtol stops at once on the closing null.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return *end == '\0' && value >= 0 && value <= max;
}

struct UnitOptions {
    unitsim::UnitConfig config;
    // Kept apart from config because SetFault needs the label, which is known once the unit has
    // been added.
    std::vector<std::pair<unitsim::Fault, std::optional<int>>> faults;
};

// Reads the settings from left to right. A repeated key replaces the earlier value, but faults add
// up. A value can't contain a comma. On failure out may be half filled, so the caller must not use
// it.
bool ParseUnitOptions(const std::string& text, UnitOptions& out, std::string& error)
{
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        // The first equals sign splits the item, so the value may contain more of them.
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            error = "'" + item + "' is not key=value";
            return false;
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        long number = 0;
        auto& c = out.config;
        // A known key with a bad value matches no branch and ends in the last one: interfaces=0
        // gives the same bad setting message as an unknown key.
        if (key == "serial") {
            c.serial = value;
        } else if (key == "label") {
            c.label = value;
        } else if (key == "interfaces" && ParseNumber(value, 10, 16, number) && number > 0) {
            c.interfaces = static_cast<int>(number);
        } else if (key == "numbered" && (value == "yes" || value == "no")) {
            c.numbering = value == "yes" ? unitsim::Numbering::Numbered : unitsim::Numbering::None;
        } else if (key == "type" && ParseNumber(value, 0, 255, number)) {
            c.unitType = static_cast<std::uint8_t>(number);
        } else if (key == "block") {
            unitsim::Block block;
            // The file is read during parsing, so a bad one ends the program before the bus
            // directory is touched.
            if (!unitsim::ReadTiTxtBlockFile(value, block, error)) {
                return false;
            }
            c.block = block;
        } else if (key == "input" && ParseNumber(value, 10, 4096, number) && number >= 3) {
            // Three bytes is the least that works: the report ID, the count and one stream byte.
            c.inputLength = static_cast<std::uint16_t>(number);
        } else if (key == "output" && ParseNumber(value, 10, 4096, number) && number >= 3) {
            c.outputLength = static_cast<std::uint16_t>(number);
        } else if (key == "vid" && ParseNumber(value, 16, 0xFFFF, number)) {
            c.vendorId = static_cast<std::uint16_t>(number);
        } else if (key == "pid" && ParseNumber(value, 16, 0xFFFF, number)) {
            c.productId = static_cast<std::uint16_t>(number);
        } else if (key == "unplugged" && (value == "yes" || value == "no")) {
            c.plugged = value == "no";
        } else if (key == "fault") {
            const auto colon = value.find(':');
            // Without a colon the position is npos, and substr then takes the whole value as the
            // name.
            const auto fault = unitsim::ParseFaultName(value.substr(0, colon));
            std::optional<int> param;
            if (colon != std::string::npos) {
                if (!ParseNumber(value.substr(colon + 1), 0, 1000000, number)) {
                    error = "bad fault parameter in '" + value + "'";
                    return false;
                }
                param = static_cast<int>(number);
            }
            if (!fault) {
                error = "unknown fault '" + value + "'";
                return false;
            }
            out.faults.emplace_back(*fault, param);
        } else {
            error = "bad setting '" + item + "'";
            return false;
        }
    }
    return true;
}

// The replay's unit, with the trace's story on standard output.
bool SetUpReplay(const std::string& tracePath, const std::string& tracedUnit, bool strict, UnitOptions& unit)
{
    auto trace = std::make_shared<unitsim::ReplayTrace>();
    std::string error;
    if (!unitsim::ReadReplayTraceFile(tracePath, *trace, error, tracedUnit)) {
        std::cerr << "unitsim: " << error << "\n";
        return false;
    }
    std::size_t shown = 0;
    unitsim::TracedBlock(*trace, {}, &shown);
    std::cout << "replaying " << trace->exchanges.size() << " traced requests from " << tracePath
              << (strict ? " (strict)" : "") << "; the trace shows " << shown << " of 256 block bytes\n";
    if (trace->linesLost > 0) {
        std::cerr << "unitsim: the trace lost " << trace->linesLost
                  << " lines while it was written: the replay may differ there\n";
    }
    const std::string label = unit.config.label.empty() ? unit.config.serial : unit.config.label;
    unit.config.replay = unitsim::ReplaySetup{std::move(trace), strict, [label](const std::string& text) {
                                                  std::cerr << "unitsim: " << label << ": " << text << std::endl;
                                              }};
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string bus;
    std::string replay;
    std::string tracedUnit;
    bool strict = false;
    std::vector<UnitOptions> units;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--strict") {
            strict = true;
            continue;
        }
        if ((arg == "--bus" || arg == "--unit" || arg == "--replay" || arg == "--traced-unit") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--bus") {
                bus = value;
                continue;
            }
            if (arg == "--traced-unit") {
                tracedUnit = value;
                continue;
            }
            if (arg == "--replay") {
                replay = value;
                continue;
            }
            UnitOptions unit;
            std::string error;
            if (!ParseUnitOptions(value, unit, error)) {
                std::cerr << "unitsim: " << error << "\n";
                return 2;
            }
            units.push_back(std::move(unit));
            continue;
        }
        std::cerr << "unitsim: unexpected argument '" << arg << "'\n" << kUsage;
        return 2;
    }
    if (bus.empty() || ((strict || !tracedUnit.empty()) && replay.empty()) || (!replay.empty() && units.size() > 1)) {
        std::cerr << kUsage;
        return 2;
    }
    if (units.empty()) {
        units.emplace_back();
        units.back().config.serial = "SIM0001";
    }
    if (!replay.empty() && !SetUpReplay(replay, tracedUnit, strict, units.front())) {
        return 1;
    }

    if (::pipe(g_signalPipe) != 0) {
        std::perror("unitsim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    if (std::string error; !unitsim::PrepareBusDir(bus, error)) {
        std::cerr << "unitsim: " << error << "\n";
        return 1;
    }
    unitsim::Simulator simulator(bus);
    for (const auto& unit : units) {
        std::string error;
        const std::string label = simulator.AddUnit(unit.config, &error);
        if (label.empty()) {
            std::cerr << "unitsim: " << error << "\n";
            return 1;
        }
        for (const auto& [fault, param] : unit.faults) {
            if (!simulator.SetFault(label, fault, unitsim::FaultOn(param), &error)) {
                std::cerr << "unitsim: " << error << "\n";
                return 2;
            }
        }
        for (const auto& path : simulator.EntryPaths(label)) {
            std::cout << "serving " << label << " " << path << "\n";
        }
    }
    std::cout << "ready" << std::endl;

    bool stdinOpen = true;
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;  // EINTR from our own signal: the pipe tells
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents != 0) {
            char chunk[512];
            const ssize_t got = ::read(0, chunk, sizeof chunk);
            if (got <= 0) {
                stdinOpen = false;
                continue;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                const std::string reply = simulator.Command(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                if (!reply.empty()) {
                    std::cout << reply << std::endl;
                }
            }
        }
    }
    return 0;  // the simulator's destructor removes every entry
}
