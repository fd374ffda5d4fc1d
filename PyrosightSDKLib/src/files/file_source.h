// A file opened for reading as a ByteSource: its length once at open, reads that never go past it.
#pragma once
#include <string>

#include "files/ddt_format.h"

namespace brx {

class FileSource : public ddt::ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  uint64_t size() const override { return size_; }
  // False unless all n bytes at offset are inside the file and read.
  bool readAt(uint64_t offset, void* dst, size_t n) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A ByteSource over memory (fuzz targets and tests).
class MemorySource : public ddt::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool readAt(uint64_t offset, void* dst, size_t n) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace brx
