// A file of the user's written beside its destination under a temporary name and renamed over it only when
// complete, so a failed save never leaves a partial file (an existing file at the path stays as it was).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace brx {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // discards an uncommitted file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool open(const std::string& path);
  // Appends at the end; false once any write failed.
  bool write(const void* bytes, size_t n);
  // Overwrites bytes already written at `offset`.
  bool writeAt(uint64_t offset, const void* bytes, size_t n);
  uint64_t size() const { return size_; }
  // Renames the completed file into place; false (and nothing at the path changed) on any failure.
  bool commit();
  void discard();

 private:
  std::string path_, temp_;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool failed_ = false;
};

// Every byte of `n` to `fd`, retrying short writes and interruptions.
bool writeAllTo(int fd, const void* bytes, size_t n);

}  // namespace brx
