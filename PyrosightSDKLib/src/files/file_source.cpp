/*
 * Serves byte ranges from a regular file or from a memory block, checking each range against a
 * stored length before it touches the data. A successful open has to come before readAt, because
 * close and a failed open leave the length at 0 and no descriptor.
 */
#include "files/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brx {

FileSource::~FileSource() { close(); }

bool FileSource::open(const std::string& path) {
  close();
  if (path.empty()) return false;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  size_ = uint64_t(st.st_size);
  return true;
}

void FileSource::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool FileSource::readAt(uint64_t offset, void* dst, size_t n) {
  // Subtracting after offset is known to be inside avoids the wrap that offset + n could have.
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  uint8_t* p = static_cast<uint8_t*>(dst);
  while (n > 0) {
    const ssize_t r = ::pread(fd_, p, n, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file is now shorter than at open; failing here prevents an endless loop.
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    offset += uint64_t(r);
  }
  return true;
}

bool MemorySource::readAt(uint64_t offset, void* dst, size_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  if (n) std::memcpy(dst, data_ + offset, n);
  return true;
}

}  // namespace brx
