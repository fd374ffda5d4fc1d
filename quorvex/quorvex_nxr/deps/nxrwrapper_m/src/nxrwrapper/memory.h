// Memory objects that hold tensor data. Blocks are obtained only when a network is prepared.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

class Memory {
 public:
  virtual ~Memory() = default;
  virtual void* data() const = 0;
  virtual uint64_t capacity() const = 0;
  // Makes the block hold at least `bytes`; throws insufficient_memory when it cannot.
  virtual void reserve(uint64_t bytes) = 0;
  virtual void allocate() { reserve(size); }
  virtual void release() = 0;
  virtual void copyIn(const void* source, uint64_t bytes) = 0;
  virtual void copyOut(void* destination, uint64_t bytes) const = 0;
  virtual void zero(uint64_t bytes) = 0;
  virtual void* allocHost(uint64_t bytes);
  virtual void freeHost(void* pointer);

  // Raised by every tensor bound to the memory; never lowered.
  void noteSize(uint64_t bytes) {
    if (bytes > size) size = bytes;
  }

  uint64_t size = 0;
};

}  // namespace hpc::nxrwrapper
