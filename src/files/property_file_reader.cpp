#include "files/property_file_reader.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/bounded_file.h"

namespace {

constexpr char kNoDataByte[] = "no data byte";

// An S1 record: "S1", two count digits, four address digits, then the data.
constexpr std::size_t kRecordCountAt = 2;
constexpr std::size_t kRecordAddressAt = 4;
constexpr std::size_t kRecordDataAt = 8;
// The count covers the two address bytes and the checksum byte as well.
constexpr std::uint32_t kRecordOverheadBytes = 3;
// "S1", count, address and one data byte, then the line end.
constexpr std::size_t kShortestRecordLine = 11;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Each character's hexadecimal value, -1 for a character that is no digit.
constexpr std::array<signed char, 256> kHexValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
    return values;
}();

int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

bool IsPairSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWithNoCase(std::string_view line, std::string_view upperPrefix)
{
    if (line.size() < upperPrefix.size()) return false;
    for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
        const char c = line[i];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != upperPrefix[i]) return false;
    }
    return true;
}

std::string_view Trim(std::string_view line)
{
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

// A hexadecimal number as a "%x" scan reads it: blanks skipped, then digits
// up to the first other character. Saturates rather than wrapping, so an
// over-long address cannot alias a real one.
std::optional<std::uint32_t> ReadHexNumber(std::string_view field)
{
    while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < field.size(); ++digits) {
        const int digit = HexValue(field[digits]);
        if (digit < 0) break;
        value = std::min<std::uint64_t>(value * 16 + static_cast<unsigned>(digit), 0xFFFFFFFFu);
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A record's data pair: two digits as a rule, else read as any field.
std::optional<std::uint32_t> ReadDataPair(std::string_view pair)
{
    const int high = HexValue(pair[0]);
    const int low = HexValue(pair[1]);
    if (high >= 0 && low >= 0) return static_cast<std::uint32_t>(high * 16 + low);
    return ReadHexNumber(pair);
}

// A record's fixed-width field: its digits at once when all are digits,
// else read as any field.
std::optional<std::uint32_t> ReadHexField(std::string_view field)
{
    std::uint32_t value = 0;
    for (const char c : field) {
        const int digit = HexValue(c);
        if (digit < 0) return ReadHexNumber(field);
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (field.empty()) return std::nullopt;
    return value;
}

// The characters of line from at, at most count of them.
std::string_view Field(std::string_view line, std::size_t at, std::size_t count)
{
    return at < line.size() ? line.substr(at, count) : std::string_view();
}

// The S-record segments by end address, so that a file of many records out
// of order costs no scan over all earlier segments. A record's address has
// 16 bits, so only segments ending at or below 0xFFFF can ever be chosen.
class SegmentsByEnd {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Removes and returns the lowest index of a segment ending at address.
    std::size_t TakeFirst(std::uint32_t address)
    {
        if (address >= kAddressCount || !m_pages[address / kPageSize]) return kNone;
        Entry& entry = PageOf(address)[address % kPageSize];
        if (entry.lowest[0] == 0) return kNone;
        const std::size_t index = entry.lowest[0] - 1;
        std::copy(entry.lowest.begin() + 1, entry.lowest.end(), entry.lowest.begin());
        entry.lowest.back() = 0;
        if (entry.othersAt != 0 && m_pool[entry.othersAt] != 0) {
            std::uint32_t& count = m_pool[entry.othersAt];
            std::uint32_t* const heap = &m_pool[entry.othersAt + kHeader];
            std::pop_heap(heap, heap + count, std::greater<>());
            entry.lowest.back() = heap[--count];
        }
        return index;
    }

    void Add(std::uint64_t end, std::size_t index)
    {
        if (end >= kAddressCount) return;
        const auto address = static_cast<std::uint32_t>(end);
        std::uint32_t value = static_cast<std::uint32_t>(index + 1);
        Entry& entry = PageOf(address)[address % kPageSize];
        // The lowest stay in the entry, in order; the largest of them moves
        // out when a lower one comes.
        for (std::uint32_t& slot : entry.lowest) {
            if (slot == 0) {
                slot = value;
                return;
            }
            if (value < slot) std::swap(value, slot);
        }
        // Many segments ending at one address: the rest in a min-heap.
        if (entry.othersAt == 0 || m_pool[entry.othersAt] == m_pool[entry.othersAt + 1]) Regrow(entry);
        std::uint32_t& count = m_pool[entry.othersAt];
        std::uint32_t* const heap = &m_pool[entry.othersAt + kHeader];
        heap[count++] = value;
        std::push_heap(heap, heap + count, std::greater<>());
    }

private:
    static constexpr std::size_t kAddressCount = 0x10000;
    static constexpr std::size_t kPageSize = 0x100;
    static constexpr std::uint32_t kFirstRoom = 4;

    // Per end address the three lowest indices + 1 of segments ending
    // there, ascending (0 for none), and where the others lie in the pool
    // (0 for nowhere yet). Sixteen bytes: most addresses of a scattered file
    // hold few segments, and need no look into the pool.
    struct Entry {
        std::array<std::uint32_t, 3> lowest{};
        std::uint32_t othersAt = 0;
    };
    using Page = std::array<Entry, kPageSize>;

    Page& PageOf(std::uint32_t address)
    {
        std::unique_ptr<Page>& page = m_pages[address / kPageSize];
        if (!page) page = std::make_unique<Page>();
        return *page;
    }

    // A heap in the pool: its count, its room, then the room itself.
    static constexpr std::uint32_t kHeader = 2;

    // A full heap moves to the pool's end with twice the room; the room it
    // leaves is not used again, which costs at most as much as the heaps.
    void Regrow(Entry& entry)
    {
        // Offset 0 stays unused, so that 0 can mean no heap.
        if (m_pool.empty()) m_pool.push_back(0);
        const std::uint32_t count = entry.othersAt != 0 ? m_pool[entry.othersAt] : 0;
        const std::uint32_t room = std::max(kFirstRoom, 2 * count);
        const auto at = static_cast<std::uint32_t>(m_pool.size());
        m_pool.resize(m_pool.size() + kHeader + room);
        if (entry.othersAt != 0) {
            std::copy_n(m_pool.begin() + entry.othersAt + kHeader, count, m_pool.begin() + at + kHeader);
        }
        m_pool[at] = count;
        m_pool[at + 1] = room;
        entry.othersAt = at;
    }

    // In pages made on first use, so a small file costs no table of the
    // whole address space.
    std::array<std::unique_ptr<Page>, kAddressCount / kPageSize> m_pages;
    std::vector<std::uint32_t> m_pool;
};

// The S-records as read: which segment each continues, and their bytes in
// file order. The segments' byte arrays are made once at the end, so that
// records at scattered addresses touch compact sequential logs instead of
// a hundred thousand small arrays strewn over the heap.
class SRecordLog {
public:
    // Index of a new segment starting at address.
    std::size_t Start(std::uint32_t address)
    {
        m_starts.push_back(address);
        return m_starts.size() - 1;
    }

    void AddByte(std::uint8_t byte) { m_bytes.push_back(byte); }

    // The record whose dataBytes bytes came last continues segment index.
    void Continue(std::size_t index, std::size_t dataBytes)
    {
        m_recordSegments.push_back(static_cast<std::uint32_t>(index));
        m_recordSizes.push_back(static_cast<std::uint8_t>(dataBytes));
    }

    // Room for every record text of this size can hold, so that the logs
    // never move; what is not written is never touched either.
    void Reserve(std::size_t textSize)
    {
        const std::size_t records = textSize / kShortestRecordLine + 1;
        m_starts.reserve(records);
        m_recordSegments.reserve(records);
        m_recordSizes.reserve(records);
        m_bytes.reserve(textSize / 2);
    }

    // Segments in the order they were started, each with its records'
    // bytes in file order.
    void Build(std::vector<MemorySegment>& segments) const
    {
        // Each segment's first byte in one array ordered by segment; while
        // the bytes are put there, the place for the next one.
        std::vector<std::size_t> at(m_starts.size(), 0);
        for (std::size_t r = 0; r < m_recordSegments.size(); ++r) at[m_recordSegments[r]] += m_recordSizes[r];
        std::size_t sum = 0;
        for (std::size_t& offset : at) sum += std::exchange(offset, sum);
        std::vector<std::uint8_t> bySegment(sum);
        const std::uint8_t* from = m_bytes.data();
        for (std::size_t r = 0; r < m_recordSegments.size(); ++r) {
            std::size_t& to = at[m_recordSegments[r]];
            std::copy_n(from, m_recordSizes[r], bySegment.begin() + static_cast<std::ptrdiff_t>(to));
            to += m_recordSizes[r];
            from += m_recordSizes[r];
        }
        // Each segment now ends where the next begins.
        segments.reserve(m_starts.size());
        std::size_t begin = 0;
        for (std::size_t i = 0; i < m_starts.size(); ++i) {
            const auto first = bySegment.begin() + static_cast<std::ptrdiff_t>(begin);
            const auto last = bySegment.begin() + static_cast<std::ptrdiff_t>(at[i]);
            segments.push_back(MemorySegment{m_starts[i], std::vector<std::uint8_t>(first, last)});
            begin = at[i];
        }
    }

private:
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint32_t> m_recordSegments;
    // A record holds at most 0xFF - 3 data bytes.
    std::vector<std::uint8_t> m_recordSizes;
    std::vector<std::uint8_t> m_bytes;
};

class PropertyTextReader {
public:
    enum class Outcome { Next, End, Fail };

    PropertyTextReader(std::vector<MemorySegment>& segments, std::size_t textSize)
        : m_segments(segments), m_textSize(textSize)
    {
        m_segments.clear();
    }

    Outcome HandleLine(std::string_view rawLine)
    {
        const std::string_view line = Trim(rawLine);
        if (line.empty()) return Outcome::Next;
        if (m_firstLine) {
            m_firstLine = false;
            m_sRecordMode = StartsWithNoCase(line, "S");
            if (m_sRecordMode) m_records.Reserve(m_textSize);
        }
        return m_sRecordMode ? HandleSRecordLine(line) : HandleTiTxtLine(line);
    }

    std::size_t ByteCount() const { return m_byteCount; }

    // Makes the S-record segments; also after a failed line, as far as the
    // records went.
    void Finish()
    {
        if (m_sRecordMode) m_records.Build(m_segments);
    }

private:
    Outcome HandleTiTxtLine(std::string_view line)
    {
        if (StartsWithNoCase(line, "@")) return HandleAddressLine(line.substr(1));
        if (StartsWithNoCase(line, "Q")) return Outcome::End;
        if (m_segments.empty()) return Outcome::Next;
        std::vector<std::uint8_t>& bytes = m_segments.back().bytes;
        const std::size_t before = bytes.size();
        if (!ParseHexByteLine(line, bytes)) return Outcome::Fail;
        m_byteCount += bytes.size() - before;
        return Outcome::Next;
    }

    Outcome HandleAddressLine(std::string_view afterAt)
    {
        if (std::none_of(afterAt.begin(), afterAt.end(), [](char c) { return HexValue(c) >= 0; }))
            return Outcome::Fail;
        const std::optional<std::uint32_t> address = ReadHexNumber(afterAt);
        if (!address) return Outcome::Next;
        m_segments.push_back(MemorySegment{*address, {}});
        return Outcome::Next;
    }

    Outcome HandleSRecordLine(std::string_view line)
    {
        if (!StartsWithNoCase(line, "S1")) return Outcome::Next;
        const std::optional<std::uint32_t> count = ReadHexField(Field(line, kRecordCountAt, 2));
        const std::optional<std::uint32_t> address = ReadHexField(Field(line, kRecordAddressAt, 4));
        if (!count || !address) return Outcome::Next;
        if (*count <= kRecordOverheadBytes) return Outcome::Fail;
        const std::size_t dataBytes = *count - kRecordOverheadBytes;
        // The first segment, in list order, that ends where the record
        // begins; a new one starting there when none does.
        std::size_t index = m_segmentsByEnd.TakeFirst(*address);
        if (index == SegmentsByEnd::kNone) index = m_records.Start(*address);
        if (line.size() < kRecordDataAt + 2 * dataBytes) return Outcome::Fail;
        for (std::size_t i = 0; i < dataBytes; ++i) {
            const std::optional<std::uint32_t> byte = ReadDataPair(line.substr(kRecordDataAt + 2 * i, 2));
            if (!byte) return Outcome::Fail;
            m_records.AddByte(static_cast<std::uint8_t>(*byte));
        }
        m_records.Continue(index, dataBytes);
        m_byteCount += dataBytes;
        // The segment ended at the record's address, so it ends now where
        // the record does.
        m_segmentsByEnd.Add(std::uint64_t{*address} + dataBytes, index);
        return Outcome::Next;
    }

    std::vector<MemorySegment>& m_segments;
    SegmentsByEnd m_segmentsByEnd;
    SRecordLog m_records;
    std::size_t m_textSize;
    std::size_t m_byteCount = 0;
    bool m_firstLine = true;
    bool m_sRecordMode = false;
};

}  // namespace

bool ParseHexByteLine(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    // Room for every byte the line can hold, growing geometrically.
    const std::size_t most = bytes.size() + (text.size() + 2) / 3;
    if (most > bytes.capacity()) bytes.reserve(std::max(most, 2 * bytes.capacity()));
    // Positions 0, 1, 2 of each pair: high digit, low digit, separator.
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const int high = HexValue(*at++);
        if (high < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high << 4));
        if (at == end) return true;
        const int low = HexValue(*at++);
        if (low < 0) return false;
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | low);
        if (at == end) return true;
        if (!IsPairSeparator(*at++)) return false;
    }
    return true;
}

bool ReadPropertyText(std::string_view text, std::vector<MemorySegment>& segments, std::size_t* failedLine)
{
    PropertyTextReader reader(segments, text.size());
    if (failedLine) *failedLine = 0;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const PropertyTextReader::Outcome outcome = reader.HandleLine(line);
        if (outcome == PropertyTextReader::Outcome::Fail) {
            if (failedLine) *failedLine = lineNumber;
            reader.Finish();
            return false;
        }
        if (outcome == PropertyTextReader::Outcome::End) break;
    }
    reader.Finish();
    return reader.ByteCount() > 0;
}

bool ReadPropertyFile(const std::string& path, std::vector<MemorySegment>& segments, std::string* failure)
{
    segments.clear();
    std::string reason;
    const std::optional<std::string> content = ReadBoundedFile(path, kMaxPropertyFileBytes, reason);
    if (content) {
        std::size_t failedLine = 0;
        if (ReadPropertyText(*content, segments, &failedLine)) return true;
        reason = failedLine ? "line " + std::to_string(failedLine) + " breaks the format" : kNoDataByte;
    }
    if (failure) *failure = reason;
    return false;
}
