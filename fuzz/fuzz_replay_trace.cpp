// A trace to replay comes from outside: any text must be taken within the
// reader's bounds or refused without a fault, and what it takes must be
// whole frames that renumbering and matching can work on.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "unitsim/sim_replay.h"
#include "unitsim/sim_trace_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    unitsim::ReplayTrace trace;
    std::string error;
    if (!unitsim::ParseReplayTrace(in, trace, error)) return 0;
    if (trace.exchanges.empty() || trace.exchanges.size() > unitsim::kMaxTracedExchanges) __builtin_trap();
    unitsim::Block base{};
    unitsim::TracedBlock(trace, base);
    for (const unitsim::TracedExchange& exchange : trace.exchanges) {
        const std::uint8_t sequence = exchange.request.at(1);
        if (exchange.foreign.size() > unitsim::kKeptForeignFrames || exchange.foreignCount < exchange.foreign.size())
            __builtin_trap();
        if (!unitsim::SameRequest(exchange.request, exchange.request)) __builtin_trap();
        const auto answer = unitsim::Renumbered(exchange.answer, sequence, 0x5A);
        if (answer.size() != exchange.answer.size()) __builtin_trap();
        for (const unitsim::Frame& frame : exchange.foreign) {
            if (unitsim::Renumbered(frame, sequence, 0x5A).at(1) == 0x5A) __builtin_trap();
        }
    }
    return 0;
}
