/*
 * Reads a gzip-compressed tar file into memory, giving either the whole list of members or none of
 * it.
 */
#pragma once
// The members of a tar.gz archive in their order, read back with libarchive.

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

struct ArchiveMember {
    std::string name;
    std::string contents;
};

// Empty with why set when the file is no readable tar.gz.
inline std::vector<ArchiveMember> ReadTarGz(const std::string& path, std::string& why)
{
    std::vector<ArchiveMember> members;
    archive* reader = archive_read_new();
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
    if (archive_read_open_filename(reader, path.c_str(), 65536) != ARCHIVE_OK) {
        // The text belongs to the reader, so it is copied into why before the reader is freed.
        why = archive_error_string(reader) ? archive_error_string(reader) : "cannot be opened";
        archive_read_free(reader);
        return members;
    }
    archive_entry* entry = nullptr;
    int result = ARCHIVE_OK;
    // A proper end gives ARCHIVE_EOF; anything else that stops the loop, a mere warning included,
    // counts as damage.
    while ((result = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
        ArchiveMember member{archive_entry_pathname(entry), {}};
        char chunk[8192];
        for (la_ssize_t got; (got = archive_read_data(reader, chunk, sizeof chunk)) > 0;) {
            member.contents.append(chunk, static_cast<std::size_t>(got));
        }
        members.push_back(std::move(member));
    }
    if (result != ARCHIVE_EOF) {
        why = archive_error_string(reader) ? archive_error_string(reader) : "damaged";
        // Members read before the damage are dropped as well.
        members.clear();
    }
    archive_read_free(reader);
    return members;
}
