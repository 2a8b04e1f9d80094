#pragma once
// What a terminal shows after the bytes a program sent it: the few escapes
// provision's station view uses (carriage return, line feed, cursor up,
// clear line, clear below), for tests of what a person at the line sees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Takes whole output: an escape cut between two calls is not put together.
class TerminalScreen {
public:
    void Take(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const char c = bytes[at];
            if (c == '\r') continue;  // the view writes whole lines only
            if (c == '\n') {
                ++m_row;
                continue;
            }
            if (c != '\x1b') {
                Row() += c;
                continue;
            }
            ASSERT_EQ(bytes.at(at + 1), '[');
            std::size_t end = at + 2;
            int count = 0;
            for (; bytes.at(end) >= '0' && bytes.at(end) <= '9'; ++end) count = count * 10 + (bytes[end] - '0');
            const std::string escape = bytes.substr(at, end + 1 - at);
            if (bytes[end] == 'A') {
                ASSERT_LE(static_cast<std::size_t>(count), m_row) << "the cursor left the screen";
                m_row -= static_cast<std::size_t>(count);
            } else if (escape == "\x1b[2K") {
                Row().clear();
            } else if (escape == "\x1b[J") {
                m_rows.resize(std::min(m_rows.size(), m_row + 1));
                Row().clear();
            } else {
                FAIL() << "an escape the view should not send";
            }
            at = end;
        }
    }
    // The rows, without the empty one the cursor waits on.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows = m_rows;
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }

private:
    std::string& Row()
    {
        if (m_rows.size() <= m_row) m_rows.resize(m_row + 1);
        return m_rows[m_row];
    }
    std::vector<std::string> m_rows;
    std::size_t m_row = 0;
};

