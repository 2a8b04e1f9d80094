#pragma once
// Reads a property file, TI-TXT or Motorola S-records (S1 only), into the
// memory segments it describes. Knows nothing of the block's meaning.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One run of consecutive bytes; byte i lies at startAddress + i.
struct MemorySegment {
    std::uint32_t startAddress = 0;
    std::vector<std::uint8_t> bytes;

    // 64 bits wide so that a segment reaching past 0xFFFFFFFF cannot wrap
    // round onto a low address.
    std::uint64_t EndAddress() const { return std::uint64_t{startAddress} + bytes.size(); }
};

// A property file is under 1 KB, and a TI-TXT image of a whole 1 MB MSP430
// address space about 3.2 MB; anything beyond this is no memory image of a
// unit and is refused before it is parsed.
inline constexpr std::size_t kMaxPropertyFileBytes = 16 * 1024 * 1024;

// Empties segments, then fills them in the order they were started. True
// when no line failed and at least one data byte was read; on false the
// segments may be partial and are to be ignored. failedLine, when given,
// receives the 1-based number of the line that failed, or 0 when no line
// did.
bool ReadPropertyText(std::string_view text, std::vector<MemorySegment>& segments,
                      std::size_t* failedLine = nullptr);

// The same from a file: false as well when it cannot be opened, a read
// fails, or it is larger than kMaxPropertyFileBytes. failure, when given,
// receives a short English reason on false.
bool ReadPropertyFile(const std::string& path, std::vector<MemorySegment>& segments,
                      std::string* failure = nullptr);

// Appends the bytes of one TI-TXT data line: hex digit pairs, each pair
// followed by exactly one space, tab, CR or LF unless the line ends. False
// at the first character that breaks the pattern; what was appended up to
// then stays. A lone final digit d appends the byte 0xd0.
bool ParseHexByteLine(std::string_view text, std::vector<std::uint8_t>& bytes);
