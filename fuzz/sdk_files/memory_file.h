// A file in memory that the SDK's path-taking exports open by name: the fuzz input is written to it before
// each run.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    const std::string p = "/proc/self/fd/" + std::to_string(fd_);
    path_.assign(p.begin(), p.end());
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool write(const uint8_t* data, size_t size) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  const wchar_t* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::wstring path_;
};
