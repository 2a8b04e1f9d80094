// Times in the record and on the terminal.

#include <gtest/gtest.h>

#include "common/time_text.h"

namespace {

using namespace std::chrono;

TEST(TimeText, RecordTimesAreUtcWithAZ)
{
    const system_clock::time_point when{seconds{1797358829}};
    EXPECT_EQ(UtcTimeText(when), "2026-12-15T18:20:29Z");
    // Parts of a second never round a record's time up.
    EXPECT_EQ(UtcTimeText(when + milliseconds{999}), "2026-12-15T18:20:29Z");
    EXPECT_EQ(UtcTimeText(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // Events within one second keep their order by the milliseconds.
    EXPECT_EQ(UtcTimeTextMilliseconds(when + microseconds{7999}), "2026-12-15T18:20:29.007Z");
    EXPECT_EQ(UtcTimeTextMilliseconds(when + milliseconds{999}), "2026-12-15T18:20:29.999Z");
}

TEST(TimeText, TraceTimesCarrySixDigitsOfMicroseconds)
{
    const system_clock::time_point when = system_clock::time_point{seconds{1797358829}} + microseconds{42};
    const std::string local = LocalTimeText(when);
    ASSERT_EQ(local.size(), 19u) << local;
    EXPECT_EQ(LocalTimeTextMicroseconds(when), local + ".000042");
    EXPECT_EQ(LocalTimeTextMicroseconds(when + microseconds{999958}).substr(19), ".000000");
}

}  // namespace
