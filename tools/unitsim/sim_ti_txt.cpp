/*
 * Turns the text of a TI-TXT image into the 256-byte block at 0x1800. The file reader loads the
 * whole file into a string and hands it to the text parser, which keeps a running address: an '@'
 * line sets it, each data byte moves it on by one, and a line starting with 'q' ends the parse.
 * Only bytes whose address falls in the block are stored. They go straight into the caller's
 * block, so after a failure it may hold a partial result.
 */
#include "unitsim/sim_ti_txt.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

namespace unitsim {
namespace {

std::optional<int> HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string Trim(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = line.find_last_not_of(" \t\r\n\v\f");
    return line.substr(first, last - first + 1);
}

}  // namespace

bool ParseTiTxtBlock(const std::string& text, Block& block, std::string& error)
{
    block.fill(0xFF);
    std::istringstream in(text);
    std::string raw;
    std::optional<std::uint32_t> address;
    int lineNumber = 0;
    int stored = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string line = Trim(raw);
        if (line.empty()) {
            continue;
        }
        if (line[0] == 'q' || line[0] == 'Q') {
            break;
        }
        if (line[0] == '@') {
            std::uint32_t value = 0;
            std::size_t digits = 0;
            // Stops at the first non-hex character or at a ninth digit; the length check below
            // then rejects "@", "@18G0" and overlong addresses alike. For "@1800" value goes 0x1,
            // 0x18, 0x180, 0x1800.
            for (std::size_t i = 1; i < line.size(); ++i) {
                const auto v = HexValue(line[i]);
                if (!v || digits == 8) {
                    break;
                }
                value = (value << 4) | static_cast<std::uint32_t>(*v);
                ++digits;
            }
            if (digits == 0 || digits + 1 != line.size()) {
                error = "line " + std::to_string(lineNumber) + ": bad address line";
                return false;
            }
            address = value;
            continue;
        }
        if (!address) {
            error = "line " + std::to_string(lineNumber) + ": data before an address line";
            return false;
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // A word that is not exactly two characters long leaves both halves empty and fails as
            // a bad byte, so "1" and "123" are refused.
            const auto high = word.size() == 2 ? HexValue(word[0]) : std::nullopt;
            const auto low = word.size() == 2 ? HexValue(word[1]) : std::nullopt;
            if (!high || !low) {
                error = "line " + std::to_string(lineNumber) + ": bad byte '" + word + "'";
                return false;
            }
            // The address advances for bytes outside the block too: after "@17FF" the line "AA BB"
            // skips AA and stores BB in block[0].
            if (*address >= kBlockAddress && *address < kBlockAddress + block.size()) {
                block[*address - kBlockAddress] = static_cast<std::uint8_t>(*high * 16 + *low);
                ++stored;
            }
            ++*address;
        }
    }
    if (stored == 0) {
        error = "no byte of the block at @1800";
        return false;
    }
    return true;
}

bool ReadTiTxtBlockFile(const std::string& path, Block& block, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseTiTxtBlock(text.str(), block, error);
}

}  // namespace unitsim
