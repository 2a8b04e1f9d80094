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

class CliItems : public ::testing::Test {
protected:
    void TearDown() override { InstallHidBackend(nullptr); }

    // A unit of the temperature and humidity node with the simulator's
    // plausible block, unit ID id.
    std::string AddUnit(const std::string& serial, std::uint8_t id, bool plugged = true,
                        std::uint8_t unitType = kTemperatureHumidityNode)
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.unitType = unitType;
        config.block = unitsim::PlausibleBlock(unitType, id);
        config.plugged = plugged;
        return sim.AddUnit(config);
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

    std::size_t Writes(const std::string& label) const
    {
        std::size_t writes = 0;
        for (const auto& request : sim.Requests(label)) writes += request.frame.at(0) == CMD_WRITE_BLOCK;
        return writes;
    }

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
    rawbus::TempBus bus;
    unitsim::Simulator sim{bus.Path()};
    TempDir files;
};
