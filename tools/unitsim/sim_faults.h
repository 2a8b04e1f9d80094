#pragma once
// The ways a simulated unit can misbehave, and the switches that turn them on
// for a number of answers or for good.

#include <map>
#include <optional>
#include <string>

namespace unitsim {

enum class Fault {
    Silent,                // after `param` (0) requests answered, takes requests and answers none
    ForeignSequenceFirst,  // an answer with another sequence number goes first
    SplitResponse,         // the answer is cut into reports of `param` stream bytes (2)
    MergedResponses,       // a short foreign answer and the right one share a report
    OversizeLength,        // the answer's length byte is `param` (200), more than a frame holds
    CountBeyondReport,     // a report whose count byte `param` (255) runs past its end
                           // goes first, then the right answer
    RefuseReset,           // the reset answer carries `param` (1) in data byte 1
    HeldExclusively,       // every open is refused as if another program held it
    UnplugAfter,           // after `param` requests the next one unplugs the unit
    DropWrite,             // a written piece is answered as if written but keeps its old
                           // bytes: the piece at offset `param`, or every piece (-1);
                           // only pieces it aims at use up its count
    Flood,                 // after `param` (0) requests answered, the next one is answered
                           // by responses to another request, without end, as fast as
                           // they are read, until the fault is switched off
    Late,                  // each answer goes out `param` (200) ms after its request came
};

inline constexpr int kAlways = -1;

struct FaultSetting {
    bool on = false;
    // How many answers the fault spoils before it switches itself off;
    // kAlways keeps it on. Not used by HeldExclusively and UnplugAfter.
    int times = kAlways;
    std::optional<int> param;  // the fault's own default when empty
};

inline FaultSetting FaultOn(std::optional<int> param = std::nullopt)
{
    return {true, kAlways, param};
}
// Spoils the next `times` answers only.
inline FaultSetting FaultFor(int times, std::optional<int> param = std::nullopt)
{
    return {true, times, param};
}
inline FaultSetting FaultOff()
{
    return {false, kAlways, std::nullopt};
}

// Parses a fault's name as the command channel writes it ("silent",
// "foreign-first", ...).
std::optional<Fault> ParseFaultName(const std::string& name);
std::string FaultName(Fault fault);
// Every fault's name, space-separated, for help texts.
std::string FaultNames();

// Why a fault cannot be served with param, or nullopt when it can.
std::optional<std::string> FaultParamProblem(Fault fault, int param);

// One unit's fault switches.
class FaultSwitches {
public:
    void Set(Fault fault, FaultSetting setting) { settings_[fault] = setting; }
    void Clear() { settings_.clear(); }
    void SwitchOff(Fault fault) { settings_[fault].on = false; }

    bool IsOn(Fault fault) const;
    // The setting's parameter, or the fault's default.
    int Param(Fault fault) const;
    // True when the fault is on; takes one of its counted uses.
    bool Use(Fault fault);

private:
    std::map<Fault, FaultSetting> settings_;
};

}  // namespace unitsim
