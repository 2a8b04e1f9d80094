#include "station/station_board.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool PortBefore(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            // Leading zeros aside, the longer run is the larger number.
            const std::string_view numberA = std::string_view(a).substr(i, endA - i);
            const std::string_view numberB = std::string_view(b).substr(j, endB - j);
            const auto trimmed = [](std::string_view n) {
                const std::size_t first = n.find_first_not_of('0');
                return first == std::string_view::npos ? std::string_view() : n.substr(first);
            };
            const std::string_view x = trimmed(numberA);
            const std::string_view y = trimmed(numberB);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

UnitTileState& StationBoard::Seen(const std::string& port, const std::string& serial)
{
    auto at = std::lower_bound(m_tiles.begin(), m_tiles.end(), port,
                               [](const UnitTileState& tile, const std::string& p) { return PortBefore(tile.port, p); });
    if (at == m_tiles.end() || at->port != port) at = m_tiles.insert(at, UnitTileState{});
    *at = UnitTileState{};
    at->port = port;
    at->serial = serial;
    return *at;
}

UnitTileState* StationBoard::Tile(const std::string& port)
{
    const auto at =
        std::find_if(m_tiles.begin(), m_tiles.end(), [&](const UnitTileState& tile) { return tile.port == port; });
    return at == m_tiles.end() ? nullptr : &*at;
}

const UnitTileState* StationBoard::Tile(const std::string& port) const
{
    return const_cast<StationBoard*>(this)->Tile(port);
}

void StationBoard::Left(const std::string& port)
{
    UnitTileState* tile = Tile(port);
    if (!tile) return;
    // A unit pulled before it was served leaves nothing to read.
    if (tile->state == TileState::Waiting) {
        m_tiles.erase(m_tiles.begin() + (tile - m_tiles.data()));
        return;
    }
    tile->unplugged = true;
}

void StationBoard::Finished(const std::string& port, TileState outcome, const std::string& reason,
                            std::chrono::system_clock::time_point at)
{
    UnitTileState* tile = Tile(port);
    if (tile) {
        tile->state = outcome;
        tile->reason = reason;
    }
    m_ok += outcome == TileState::Ok;
    m_failed += outcome == TileState::Failed;
    m_refused += outcome == TileState::Refused;
    if (outcome == TileState::Ok) return;
    m_failures.push_front({at, port, tile ? tile->serial : std::string(), reason, outcome == TileState::Refused});
    if (m_failures.size() > kFailuresKept) m_failures.pop_back();
}

int StationBoard::Serving() const
{
    return static_cast<int>(
        std::count_if(m_tiles.begin(), m_tiles.end(), [](const UnitTileState& tile) { return !tile.Done(); }));
}
