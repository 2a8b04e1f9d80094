#pragma once
// A simulator with units of the temperature and humidity node, property
// files in a temporary folder, and the command line run against them.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "files/property_file_writer.h"
#include "protocol/commands.h"
#include "support/recording_clock.h"
#include "support/temp_dir.h"

inline constexpr std::uint8_t kTemperatureHumidityNode = 0x01;

namespace e2e {

// A unit of the temperature and humidity node (or of unitType) with the
// simulator's plausible block, unit ID id.
inline std::string AddPlausibleUnit(unitsim::Simulator& sim, const std::string& serial, std::uint8_t id,
                                    bool plugged = true, std::uint8_t unitType = kTemperatureHumidityNode)
{
    unitsim::UnitConfig config;
    config.serial = serial;
    config.unitType = unitType;
    config.block = unitsim::PlausibleBlock(unitType, id);
    config.plugged = plugged;
    return sim.AddUnit(config);
}

// How many block writes the unit was sent.
inline std::size_t BlockWrites(const unitsim::Simulator& sim, const std::string& label)
{
    std::size_t writes = 0;
    for (const auto& request : sim.Requests(label)) writes += request.frame.at(0) == CMD_WRITE_BLOCK;
    return writes;
}

}  // namespace e2e

class CliItems : public ::testing::Test {
protected:
    void TearDown() override { InstallHidBackend(nullptr); }

    std::string AddUnit(const std::string& serial, std::uint8_t id, bool plugged = true,
                        std::uint8_t unitType = kTemperatureHumidityNode)
    {
        return e2e::AddPlausibleUnit(sim, serial, id, plugged, unitType);
    }

    // A property file of the block as the dialog saves it.
    std::string BlockFile(const std::string& name, const unitsim::Block& block)
    {
        return files.Write(name, FormatPropertyFile(block));
    }

    e2e::CliRun Run(std::vector<std::string> args, CliStop* stop = nullptr)
    {
        args.insert(args.begin(), {"--bus", bus.Path()});
        return e2e::RunCliArgs(args, stop);
    }

    std::size_t Writes(const std::string& label) const { return e2e::BlockWrites(sim, label); }

    // The unit's block with every byte that the test names as expected and
    // the rest, the date stamp aside, as before.
    void ExpectBlock(const std::string& label, const unitsim::Block& before,
                     const std::vector<std::pair<std::size_t, std::uint8_t>>& changed)
    {
        unitsim::Block expected = before;
        for (auto [offset, value] : changed) expected[offset] = value;
        const unitsim::Block after = *sim.GetBlock(label);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= kDateStampOffset && i < kDateStampOffset + kDateStampSize) continue;
            EXPECT_EQ(after[i], expected[i]) << "offset " << i;
        }
    }

    RecordingClock clock;
    TempDir bus;
    unitsim::Simulator sim{bus.Path()};
    TempDir files;
};
