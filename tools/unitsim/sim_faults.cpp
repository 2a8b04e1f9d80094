#include "unitsim/sim_faults.h"

#include <utility>

#include "unitsim/sim_frame.h"

namespace unitsim {
namespace {

const std::pair<Fault, const char*> kFaultNames[] = {
    {Fault::Silent, "silent"},
    {Fault::ForeignSequenceFirst, "foreign-first"},
    {Fault::SplitResponse, "split"},
    {Fault::MergedResponses, "merged"},
    {Fault::OversizeLength, "oversize"},
    {Fault::CountBeyondReport, "count-beyond"},
    {Fault::RefuseReset, "refuse-reset"},
    {Fault::HeldExclusively, "held"},
    {Fault::UnplugAfter, "unplug-after"},
    {Fault::DropWrite, "drop-write"},
    {Fault::Flood, "flood"},
    {Fault::Late, "late"},
};

int FaultDefault(Fault fault)
{
    switch (fault) {
    case Fault::SplitResponse:
        return 2;
    case Fault::OversizeLength:
        return 200;
    case Fault::CountBeyondReport:
        return 255;
    case Fault::RefuseReset:
        return 1;
    case Fault::DropWrite:
        return -1;
    case Fault::Late:
        return 200;
    default:
        return 0;
    }
}

}  // namespace

std::optional<Fault> ParseFaultName(const std::string& name)
{
    for (const auto& [fault, text] : kFaultNames) {
        if (name == text) {
            return fault;
        }
    }
    return std::nullopt;
}

std::string FaultName(Fault fault)
{
    for (const auto& [known, text] : kFaultNames) {
        if (known == fault) {
            return text;
        }
    }
    return "?";
}

std::string FaultNames()
{
    std::string names;
    for (const auto& [fault, text] : kFaultNames) {
        if (!names.empty()) names += ' ';
        names += text;
    }
    return names;
}

std::optional<std::string> FaultParamProblem(Fault fault, int param)
{
    // The length byte must announce more than a frame holds (else the answer
    // would be a frame like any other), and fit in its byte.
    constexpr int kLeastOversize = static_cast<int>(kLargestFrame - kFrameOverhead) + 1;
    if (fault == Fault::OversizeLength && (param < kLeastOversize || param > 255)) {
        return "oversize wants a length byte from " + std::to_string(kLeastOversize) +
               " to 255, more than a frame holds, not " + std::to_string(param);
    }
    return std::nullopt;
}

bool FaultSwitches::IsOn(Fault fault) const
{
    const auto it = settings_.find(fault);
    return it != settings_.end() && it->second.on;
}

// Answers for a fault that is off as well, so callers may check the parameter before they spend a
// use.
int FaultSwitches::Param(Fault fault) const
{
    const auto it = settings_.find(fault);
    return it != settings_.end() && it->second.param ? *it->second.param : FaultDefault(fault);
}

bool FaultSwitches::Use(Fault fault)
{
    const auto it = settings_.find(fault);
    if (it == settings_.end() || !it->second.on) {
        return false;
    }
    // With times at 2 both calls return true and the second switches the fault off. kAlways is
    // negative and is never counted down.
    if (it->second.times > 0 && --it->second.times == 0) {
        it->second.on = false;
    }
    return true;
}

}  // namespace unitsim
