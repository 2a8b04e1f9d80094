#pragma once
// A fresh directory under /tmp for one test, removed with everything in it,
// and small helpers to put files there and read them back.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/unitsetter-test.XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(std::string_view name) const { return m_path + "/" + std::string(name); }

    // Writes text to name in the directory and returns its full path.
    std::string Write(std::string_view name, std::string_view text) const
    {
        const std::string path = File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string m_path;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
