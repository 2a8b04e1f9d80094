#include "station/line_rate.h"

#include <algorithm>
#include <cmath>

void LineRate::AddVerified(Clock::time_point at) { m_verified.push_back(at); }

std::optional<double> LineRate::PerHour(Clock::time_point now)
{
    while (!m_verified.empty() && now - m_verified.front() > kWindow) m_verified.pop_front();
    const auto span = std::min<Clock::duration>(now - m_started, kWindow);
    if (m_verified.empty() || span < kShortest) return std::nullopt;
    return static_cast<double>(m_verified.size()) * 3600.0 / std::chrono::duration<double>(span).count();
}

std::optional<std::chrono::seconds> LineRate::TimeFor(long long rows, Clock::time_point now)
{
    const std::optional<double> rate = PerHour(now);
    if (!rate || rows < 0) return std::nullopt;
    return std::chrono::seconds(static_cast<long long>(std::ceil(static_cast<double>(rows) * 3600.0 / *rate)));
}
