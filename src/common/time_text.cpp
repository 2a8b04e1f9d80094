#include "common/time_text.h"

#include <cstdio>
#include <ctime>

namespace {

std::string Format(std::chrono::system_clock::time_point when, const char* format, bool utc)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    if (utc) {
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    // The longest format gives 20 characters for a four-digit year; if a result did not fit,
    // strftime would return 0 and the text would be empty.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point when)
{
    return Format(when, "%Y-%m-%d %H:%M:%S", false);
}

std::string LocalTimeTextMicroseconds(std::chrono::system_clock::time_point when)
{
    // 1.5 s after the epoch leaves 500000, shown as .500000.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1000000;
    char fraction[24];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return LocalTimeText(when) + fraction;
}

std::string UtcTimeText(std::chrono::system_clock::time_point when)
{
    return Format(when, "%Y-%m-%dT%H:%M:%SZ", true);
}

std::string UtcTimeTextMilliseconds(std::chrono::system_clock::time_point when)
{
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03lldZ", static_cast<long long>(millis));
    return Format(when, "%Y-%m-%dT%H:%M:%S", true) + fraction;
}
