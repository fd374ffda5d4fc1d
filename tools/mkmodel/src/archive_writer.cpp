// Container files: ZIP and ustar TAR through libarchive, folders through the file system.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "mkmodel.h"

namespace mkmodel {
namespace {

namespace fs = std::filesystem;

// Fixed so that the same container always gives the same bytes.
constexpr time_t kEntryTime = 1577836800;  // 2020-01-01T00:00:00Z

// The write callback libarchive calls with finished output; the user pointer is the string being
// filled. It must return the number of bytes taken, as a negative result would mean failure.
la_ssize_t append_bytes(struct archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// Closes the stream before testing it, so an error that shows only when the buffer is flushed
// counts too. A failed open also leaves the stream in a failed state and gives false.
bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The temporary name lies beside the target, which keeps the rename within one file system; the
// process id keeps parallel runs apart.
std::string temp_name(const std::string& path) { return path + ".tmp-" + std::to_string(::getpid()); }

}  // namespace

bool format_by_name(const std::string& name, Format* out) {
  if (name == "folder") *out = Format::Folder;
  else if (name == "zip") *out = Format::Zip;
  else if (name == "tar") *out = Format::Tar;
  else return false;
  return true;
}

std::string archive_bytes(const Container& container, Format format, std::string* error) {
  if (format == Format::Folder) {
    *error = "a folder has no archive bytes";
    return {};
  }
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
  std::string out;
  // From here each step runs only while rc is ARCHIVE_OK, so the first result that is not OK,
  // warnings included, is the one that decides.
  int rc = format == Format::Zip ? archive_write_set_format_zip(a.get()) : archive_write_set_format_ustar(a.get());
  if (rc == ARCHIVE_OK && format == Format::Zip) rc = archive_write_set_options(a.get(), "zip:compression=deflate");
  // A last block size of 1 turns off the padding that would fill the final output block.
  if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_in_last_block(a.get(), 1);
  if (rc == ARCHIVE_OK) rc = archive_write_open2(a.get(), &out, nullptr, append_bytes, nullptr, nullptr);
  for (const auto& e : container) {
    if (rc != ARCHIVE_OK) break;
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                 archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The size has to be known before the header is written, since the ustar header stores it
    // ahead of the data.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
    archive_entry_set_mtime(entry.get(), kEntryTime, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    rc = archive_write_header(a.get(), entry.get());
    // An empty entry is a header alone. A short write is turned into an error, as it would leave
    // the entry smaller than its header says.
    if (rc == ARCHIVE_OK && !e.bytes.empty() &&
        archive_write_data(a.get(), e.bytes.data(), e.bytes.size()) != static_cast<la_ssize_t>(e.bytes.size()))
      rc = ARCHIVE_FATAL;
  }
  // Closing writes the end of the archive (for ZIP the central directory), so the string is
  // complete only after this call.
  if (rc == ARCHIVE_OK) rc = archive_write_close(a.get());
  if (rc != ARCHIVE_OK) {
    // libarchive may hold no message, for example after a short write, and then returns null.
    const char* why = archive_error_string(a.get());
    *error = std::string("archive writing failed: ") + (why ? why : "unknown error");
    return {};
  }
  return out;
}

bool write_container(const Container& container, Format format, const std::string& path, std::string* error) {
  std::error_code ec;
  const std::string tmp = temp_name(path);
  if (format != Format::Folder) {
    const std::string bytes = archive_bytes(container, format, error);
    // Empty bytes mean failure here, and archive_bytes has already filled in the error text.
    if (bytes.empty()) return false;
    if (!write_file(tmp, bytes)) {
      *error = "cannot write " + tmp;
      fs::remove(tmp, ec);
      return false;
    }
    // The target is replaced only once the temporary file is completely written.
    fs::rename(tmp, path, ec);
    if (ec) {
      *error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
      fs::remove(tmp, ec);
      return false;
    }
    return true;
  }
  // Replace an earlier container folder, never any other folder.
  if (fs::exists(path, ec) && !(fs::is_directory(path, ec) && fs::exists(fs::path(path) / "meta.json", ec))) {
    *error = path + " exists and is not a model folder";
    return false;
  }
  fs::remove_all(tmp, ec);
  for (const auto& e : container) {
    const fs::path file = fs::path(tmp) / e.name;
    // Entry names such as "rpn/model.bin" carry a sub-folder that must exist before the file can
    // be opened.
    fs::create_directories(file.parent_path(), ec);
    if (ec || !write_file(file, e.bytes)) {
      *error = "cannot write " + file.string();
      fs::remove_all(tmp, ec);
      return false;
    }
  }
  // A folder cannot be renamed onto one that still has files in it, so the earlier container goes
  // first, and only after the new one is complete.
  fs::remove_all(path, ec);
  fs::rename(tmp, path, ec);
  if (ec) {
    *error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
    fs::remove_all(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace mkmodel
