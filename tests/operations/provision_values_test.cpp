// What each unit is given when provisioning: plan rows in order or by
// serial number, counters, and what a failed unit keeps. Which row goes to
// which unit the record decides: tests/record.

#include <gtest/gtest.h>

#include "operations/provision_values.h"

namespace {

ProvisionPlan Plan(const std::string& text)
{
    ProvisionPlan plan;
    std::string error;
    EXPECT_TRUE(ParsePlan("plan.csv", text, plan, error)) << error;
    return plan;
}

TEST(ProvisionPlan, ReadsQuotedCellsAndLeavesEmptyCellsOut)
{
    const ProvisionPlan plan = Plan("serial,relay,unit-id\r\nA1,\"on,off,\"\"x\"\"\",11\r\n\r\n,,12\n");
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].serial, "A1");
    EXPECT_EQ(plan.rows[0].values, (ItemValues{{"relay", "on,off,\"x\""}, {"unit-id", "11"}}));
    EXPECT_EQ(plan.rows[0].text, "A1,\"on,off,\"\"x\"\"\",11");
    EXPECT_EQ(plan.rows[1].row, 2);
    EXPECT_EQ(plan.rows[1].values, (ItemValues{{"unit-id", "12"}}));
    EXPECT_EQ(plan.header, "serial,relay,unit-id");
}

TEST(ValueCounter, StepsNumbersAndAddressesToTheirEnd)
{
    ValueCounter address;
    std::string error;
    ASSERT_TRUE(ParseCounter("ip-address=192.168.1.254", address, error)) << error;
    EXPECT_EQ(CounterValue(address, 2), "192.168.2.0");
    ASSERT_TRUE(ParseCounter("ip-address=255.255.255.255", address, error));
    EXPECT_FALSE(CounterValue(address, 1));
    ValueCounter number;
    ASSERT_TRUE(ParseCounter("unit-id=11", number, error));
    EXPECT_EQ(CounterValue(number, 3), "14");
    for (const char* bad : {"unit-id", "=1", "unit-id=", "unit-id=1x", "unit-id=-1", "unit-id=1.2.3"})
        EXPECT_FALSE(ParseCounter(bad, number, error)) << bad;

    // A failed unit keeps its value; the next unit gets the one after.
    UnitValueSource values({number});
    std::string why;
    EXPECT_EQ(values.Assign("A1", why)->values, (ItemValues{{"unit-id", "11"}}));
    EXPECT_EQ(values.Assign("B2", why)->values, (ItemValues{{"unit-id", "12"}}));
    EXPECT_EQ(values.Assign("A1", why)->values, (ItemValues{{"unit-id", "11"}}));
    values.Use("A1");
    EXPECT_EQ(values.Assign("A1", why)->values, (ItemValues{{"unit-id", "13"}}));
}

// A plan's error quotes what it refuses; a cell of megabytes only by its
// start, so that the message still fits on a screen.
TEST(ProvisionPlan, AnErrorQuotesAHugeCellOnlyByItsStart)
{
    const std::string huge(1 << 20, 'Z');
    const std::string shown = std::string(80, 'Z') + "... (1048576 bytes)";
    const struct {
        std::string plan;
        std::string error;
    } cases[] = {
        {huge + "\n1\n", "column '" + shown + "' is neither serial nor an item key"},
        {"serial,unit-id\n" + huge + ",1\n" + huge + ",2\n", "line 3: serial " + shown + " has a row already"},
    };
    for (const auto& c : cases) {
        ProvisionPlan plan;
        std::string error;
        EXPECT_FALSE(ParsePlan("plan.csv", c.plan, plan, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error.substr(0, 300);
        EXPECT_LT(error.size(), 300u);
    }
    ProvisionPlan plan = Plan("unit-id,relay\n1," + huge + "\n");
    std::string error;
    EXPECT_FALSE(CheckPlanValues(plan, error));
    EXPECT_NE(error.find("'" + shown + "'"), std::string::npos) << error.substr(0, 300);
    EXPECT_LT(error.size(), 400u);
}

}  // namespace
