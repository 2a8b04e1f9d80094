/*
 * Builds a tar archive in memory: libarchive passes its gzip output to a callback that appends it
 * to bytes_, and Finish hands that string over. The constructor opens the stream, Add writes one
 * member's header and then its data, and Finish comes last, because closing flushes the compressor
 * and writes the archive's end. The first failure stays in error_ and makes later calls to Add and
 * Finish return false.
 */
#include "files/tar_gz_writer.h"

#include <archive.h>
#include <archive_entry.h>

namespace {

la_ssize_t AppendToString(archive*, void* target, const void* buffer, size_t length)
{
    static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

TarGzWriter::TarGzWriter() : archive_(archive_write_new())
{
    // The POSIX form keeps long names and any file size; gzip is what every
    // support desk can unpack.
    if (!archive_ || archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(archive_) != ARCHIVE_OK ||
        archive_write_open(archive_, &bytes_, nullptr, AppendToString, nullptr) != ARCHIVE_OK) {
        Failed("cannot start the archive");
    }
}

TarGzWriter::~TarGzWriter()
{
    if (archive_) archive_write_free(archive_);
}

bool TarGzWriter::Failed(const std::string& step)
{
    // Only the first failure is recorded, so a later call on a broken archive cannot hide the
    // cause.
    if (error_.empty()) {
        const char* why = archive_ ? archive_error_string(archive_) : nullptr;
        error_ = step + (why ? std::string(": ") + why : std::string());
    }
    return false;
}

bool TarGzWriter::Add(const std::string& name, std::string_view contents, std::time_t mtime)
{
    if (!error_.empty() || finished_) return Failed("the archive is closed");
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    if (!entry) return Failed("cannot make an entry");
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // A tar header carries the member's size ahead of the data, so it has to be set before the
    // header is written.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(contents.size()));
    archive_entry_set_mtime(entry.get(), mtime, 0);
    if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) return Failed("cannot add " + name);
    while (!contents.empty()) {
        const la_ssize_t wrote = archive_write_data(archive_, contents.data(), contents.size());
        // Zero counts as failure too, as the loop would otherwise never shorten contents and never
        // end.
        if (wrote <= 0) return Failed("cannot write " + name);
        contents.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool TarGzWriter::Finish(std::string& bytes)
{
    if (!error_.empty()) return false;
    finished_ = true;
    if (archive_write_close(archive_) != ARCHIVE_OK) return Failed("cannot end the archive");
    bytes = std::move(bytes_);
    return true;
}

std::string ArchiveLibraryVersion()
{
    // libarchive 3.6 builds the text afresh at every call and loses the last one.
    static const std::string version = archive_version_details();
    return version;
}
