#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "protocol/frame.h"

TEST(FrameCrc16, MatchesTheCatalogueCheckValue)
{
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(FrameCrc16(9, reinterpret_cast<const std::uint8_t*>(check.data())), 0x29B1);
}

TEST(FrameCrc16, EmptyOrNegativeLengthYieldsTheInitialValue)
{
    const std::uint8_t byte = 0x12;
    EXPECT_EQ(FrameCrc16(0, &byte), 0xFFFF);
    EXPECT_EQ(FrameCrc16(-3, &byte), 0xFFFF);
}

TEST(BuildRequest, ProducesTheWorkedFrames)
{
    struct Case {
        std::uint8_t command;
        std::uint8_t sequence;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> frame;
    };
    const std::vector<Case> cases = {
        {0x11, 0, {0x00, 0x20}, {0x11, 0x00, 0x02, 0x00, 0x20, 0xF5, 0x05}},
        {0x11, 5, {0xE0, 0x20}, {0x11, 0x05, 0x02, 0xE0, 0x20, 0x59, 0xF2}},
        {0x31, 0, {0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x31, 0x00, 0x0D, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x17, 0x7B}},
    };
    for (const Case& c : cases) {
        FrameRecord request;
        BuildRequest(request, c.command, c.sequence, c.data);
        ASSERT_EQ(request.count, c.frame.size());
        EXPECT_EQ(std::vector<std::uint8_t>(request.bytes.begin(), request.bytes.begin() + request.count),
                  c.frame);
    }
}
