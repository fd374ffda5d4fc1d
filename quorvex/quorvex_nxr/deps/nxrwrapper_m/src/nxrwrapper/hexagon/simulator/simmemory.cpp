#include "nxrwrapper/hexagon/simulator/simmemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

namespace {
// Beyond this a request is treated as failed without reaching the allocator.
constexpr uint64_t kMaxSimulatorBlock = uint64_t(1) << 36;
}  // namespace

SimulatorMemory::~SimulatorMemory() { std::free(data_); }

void SimulatorMemory::reserve(uint64_t bytes) {
  if (bytes <= capacity_) return;
  std::free(data_);
  data_ = bytes <= kMaxSimulatorBlock ? std::malloc(bytes) : nullptr;
  if (!data_) {
    NXR_LOG_ERR("malloc memory failed, %zu\n", std::size_t(bytes));
    capacity_ = 0;
    return;
  }
  capacity_ = bytes;
}

void SimulatorMemory::release() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

// The copies are bounded by the block, so a caller's larger count cannot run past it.
void SimulatorMemory::copyIn(const void* source, uint64_t bytes) {
  if (data_) std::memcpy(data_, source, std::min(bytes, capacity_));
}

void SimulatorMemory::copyOut(void* destination, uint64_t bytes) const {
  if (data_) std::memcpy(destination, data_, std::min(bytes, capacity_));
}

void SimulatorMemory::zero(uint64_t bytes) {
  if (data_) std::memset(data_, 0, std::min(bytes, capacity_));
}

}  // namespace hpc::nxrwrapper
