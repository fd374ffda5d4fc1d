/*
 * Collects output in a temporary file and puts it in place with a rename. The order is open, then
 * write and writeAt, then commit. The first failed write sets failed_, which refuses further
 * writes and makes commit remove the temporary file.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace brx {

bool writeAllTo(int fd, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, since retrying it could loop for ever.
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& path) {
  discard();
  if (path.empty()) return false;
  std::vector<char> tmpl(path.begin(), path.end());
  // mkstemp replaces the six X characters; the name stays in the destination's directory because
  // rename cannot cross file systems.
  const char suffix[] = ".partXXXXXX";
  tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix);  // includes the terminating zero
  fd_ = ::mkstemp(tmpl.data());
  if (fd_ < 0) return false;
  // mkstemp makes the file 0600; a saved file is as readable as any other file the process writes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 gives mode 0644.
  if (::fchmod(fd_, 0666 & ~mask) != 0) failed_ = true;
  path_ = path;
  temp_ = tmpl.data();
  size_ = 0;
  return !failed_;
}

bool AtomicFile::write(const void* bytes, size_t n) {
  if (fd_ < 0 || failed_) return false;
  if (n && !writeAllTo(fd_, bytes, n)) failed_ = true;
  else size_ += n;
  return !failed_;
}

bool AtomicFile::writeAt(uint64_t offset, const void* bytes, size_t n) {
  // Only bytes already counted in size_ may be changed; pwrite leaves the file position alone, so
  // later appends still go to the end.
  if (fd_ < 0 || failed_ || offset + n > size_) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      return false;
    }
    p += w;
    n -= size_t(w);
    offset += uint64_t(w);
  }
  return true;
}

bool AtomicFile::commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  // close can report a late write error, so its result decides whether the rename happens.
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (ok) ok = std::rename(temp_.c_str(), path_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
  fd_ = -1;
  temp_.clear();
  failed_ = false;
  size_ = 0;
}

}  // namespace brx
