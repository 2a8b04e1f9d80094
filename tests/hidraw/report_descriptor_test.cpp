// Report lengths of report ID 0x3F from sample report descriptors.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/report_descriptor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A vendor-defined interface with one 64-byte report, ID 0x3F, both ways.
const Bytes kUnitDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x3F,        //   Report ID (0x3F)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x3F,        //   Report Count (63)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct LengthCase {
    const char* name;
    Bytes descriptor;
    std::uint16_t input;
    std::uint16_t output;
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.name;
}

class DescriptorLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(DescriptorLengths, GivesTheLengthsOfReport3F)
{
    const LengthCase& c = GetParam();
    const auto lengths = ReportLengthsFromDescriptor(c.descriptor, 0x3F);
    ASSERT_TRUE(lengths.has_value());
    EXPECT_EQ(lengths->input, c.input);
    EXPECT_EQ(lengths->output, c.output);
}

const Bytes kOpen = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const Bytes kClose = {0xC0};

INSTANTIATE_TEST_SUITE_P(
    Samples, DescriptorLengths,
    testing::Values(
        LengthCase{"Unit64", kUnitDescriptor, 64, 64},
        // Reports 0x01 and 0x40 and a feature report of 0x3F do not count.
        LengthCase{"SeveralReportIds",
                   Join({kOpen,
                         {0x85, 0x01, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02},        // 0x01: 7 in
                         {0x85, 0x3F, 0x95, 0x1F, 0x81, 0x02},                    // 0x3F: 31 in
                         {0x85, 0x40, 0x95, 0x3F, 0x91, 0x02, 0x81, 0x02},        // 0x40: 63 out, in
                         {0x85, 0x3F, 0x95, 0x0F, 0x91, 0x02, 0x95, 0x3F, 0xB1, 0x02},  // 0x3F: 15 out
                         kClose}),
                   32, 16},
        // Bits of several main items add up; a partial byte rounds up.
        LengthCase{"BitFieldsRoundUp",
                   Join({kOpen,
                         {0x85, 0x3F, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02},  // 3 bits in
                         {0x75, 0x08, 0x95, 0x3E, 0x81, 0x02},              // 62 bytes in
                         {0x75, 0x01, 0x95, 0x09, 0x91, 0x02},              // 9 bits out
                         kClose}),
                   64, 3},
        // Two- and four-byte item data, nested collections.
        LengthCase{"WideItemData",
                   Join({kOpen,
                         {0xA1, 0x02, 0x85, 0x3F, 0x77, 0x08, 0x00, 0x00, 0x00},  // size 8 (4 bytes)
                         {0x96, 0xFF, 0x00, 0x81, 0x02, 0xC0},                    // count 255
                         kClose}),
                   256, 0},
        // Pop restores the report ID that Push saved.
        LengthCase{"PushPop",
                   Join({kOpen,
                         {0x85, 0x3F, 0x75, 0x08, 0xA4},              // Push
                         {0x85, 0x02, 0x95, 0x20, 0x81, 0x02, 0xB4},  // 0x02: 32 in, Pop
                         {0x95, 0x3F, 0x91, 0x02},                    // 0x3F: 63 out
                         kClose}),
                   0, 64},
        // A long item is skipped whole.
        LengthCase{"LongItemSkipped",
                   Join({{0xFE, 0x03, 0x10, 0x91, 0x02, 0x00}, kUnitDescriptor}), 64, 64},
        LengthCase{"NoReport3F",
                   Join({kOpen, {0x85, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02, 0x91, 0x02},
                         kClose}),
                   0, 0},
        // Without Report ID items every report is report 0, never 0x3F.
        LengthCase{"NoReportIds", Join({kOpen, {0x75, 0x08, 0x95, 0x40, 0x81, 0x02}, kClose}), 0,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    Bytes descriptor;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MalformedDescriptor : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptor, CannotBeParsed)
{
    EXPECT_FALSE(ReportLengthsFromDescriptor(GetParam().descriptor, 0x3F).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, MalformedDescriptor,
    testing::Values(
        MalformedCase{"ItemDataPastEnd", Join({kOpen, {0x85, 0x3F, 0x26, 0xFF}})},
        MalformedCase{"LongItemPastEnd", Join({kUnitDescriptor, {0xFE, 0x05, 0x10, 0x00}})},
        MalformedCase{"LongItemHeadCut", Join({kUnitDescriptor, {0xFE, 0x05}})},
        MalformedCase{"ReportIdZero", Join({kOpen, {0x85, 0x00}, kClose})},
        MalformedCase{"ReportIdAbove255", Join({kOpen, {0x86, 0x3F, 0x01}, kClose})},
        MalformedCase{"EndWithoutCollection", Join({kUnitDescriptor, kClose})},
        MalformedCase{"CollectionLeftOpen", Join({kOpen, {0x85, 0x3F, 0x81, 0x02}})},
        MalformedCase{"PopWithoutPush", Join({kOpen, {0xB4}, kClose})},
        MalformedCase{"PushTooDeep", Join({kOpen, {0xA4, 0xA4, 0xA4, 0xA4, 0xA4}, kClose})},
        MalformedCase{"ReportSizeTooLarge", Join({kOpen, {0x76, 0x01, 0x01}, kClose})},
        MalformedCase{"ReportCountTooLarge", Join({kOpen, {0x96, 0x01, 0x30}, kClose})},
        // 256 bits × 600 = 19200 bytes, more than a report buffer holds.
        MalformedCase{"ReportTooLong",
                      Join({kOpen, {0x85, 0x3F, 0x76, 0x00, 0x01, 0x96, 0x58, 0x02, 0x81, 0x02},
                            kClose})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, EveryCutInsideTheCollectionIsRejected)
{
    // Byte 5 opens the collection; any cut from there on ends in the middle of it.
    for (std::size_t length = 6; length < kUnitDescriptor.size(); ++length) {
        const Bytes cut(kUnitDescriptor.begin(), kUnitDescriptor.begin() + length);
        EXPECT_FALSE(ReportLengthsFromDescriptor(cut, 0x3F).has_value()) << "length " << length;
    }
}

TEST(ReportDescriptor, LengthsAreThoseOfTheAskedReport)
{
    const Bytes descriptor =
        Join({kOpen, {0x75, 0x08, 0x85, 0x01, 0x95, 0x07, 0x81, 0x02},
              {0x85, 0x3F, 0x95, 0x3F, 0x81, 0x02, 0x91, 0x02}, kClose});
    const auto first = ReportLengthsFromDescriptor(descriptor, 0x01);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->input, 8);
    EXPECT_EQ(first->output, 0);
    EXPECT_FALSE(ReportLengthsFromDescriptor(descriptor, 0x00).has_value());
}

}  // namespace
