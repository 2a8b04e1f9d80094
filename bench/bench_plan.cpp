// A plan of many rows read and checked: parsing, whose serial check grows
// with the rows (not their square), and the check plan load makes of every
// value on an item's screen. Reported, never asserted.

#include <benchmark/benchmark.h>

#include <string>

#include "operations/provision_values.h"

namespace {

// serial,unit-id,channel with a serial of its own in every row.
std::string PlanText(std::int64_t rows)
{
    std::string text = "serial,unit-id,channel\n";
    for (std::int64_t row = 0; row < rows; ++row)
        text += "S" + std::to_string(row) + "," + std::to_string(1 + row % 254) + "," + std::to_string(25 + row % 7) + "\n";
    return text;
}

void BM_ParsePlan(benchmark::State& state)
{
    const std::string text = PlanText(state.range(0));
    ProvisionPlan plan;
    std::string error;
    for (auto _ : state) {
        if (!ParsePlan("bench", text, plan, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(plan.rows.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ParsePlan)->RangeMultiplier(4)->Range(1000, 256000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CheckPlanValues(benchmark::State& state)
{
    ProvisionPlan plan;
    std::string error;
    if (!ParsePlan("bench", PlanText(state.range(0)), plan, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!CheckPlanValues(plan, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetComplexityN(state.range(0));
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CheckPlanValues)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
