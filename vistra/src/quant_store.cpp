/*
 * Packs float features into 8-bit values, maps ids to slots, and hands out element memory from
 * blocks that are filled in order. An add takes a slot and pointer from allocate, has the element
 * written, and registers the id at that same slot. Neither class calls the other or copies element
 * bytes. On removal the caller must therefore copy the last element into the freed slot, alongside
 * IdIndex::remove and release_last, or ids and features stop matching.
 */
#include "quant_store.h"

#include <math.h>

#include "quorvex_plugin.h"

namespace vistra {

int8_t quantise_value(float v) {
  float r = roundf(v * 128.0f);
  // Written as a negated comparison so that NaN, which fails every comparison, lands here too.
  // Both bounds are tested before the cast because converting an out-of-range float to int8_t is
  // undefined; -2.0 becomes -256 and is stored as -128.
  if (!(r >= -128.0f)) return r != r ? 0 : -128;  // NaN stores 0
  if (r > 127.0f) return 127;
  return int8_t(r);
}

int quantise(const float* values, int32_t length, int8_t* destination) {
  if (!values || !destination || length <= 0 || length % 128 != 0) return -1;
  for (int32_t i = 0; i < length; ++i) destination[i] = quantise_value(values[i]);
  return 0;
}

int32_t IdIndex::lookup(int32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = slots_.find(id);
  return it == slots_.end() ? -1 : it->second;
}

bool IdIndex::add(int32_t id, int32_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids are only appended: with three ids held, slot 3 is the one slot accepted. Unequal list
  // sizes also refuse the add.
  if (id < 0 || slot < 0 || ids_.size() != slots_.size() || size_t(slot) != ids_.size() || slots_.count(id))
    return false;
  ids_.push_back(id);
  slots_[id] = slot;
  return true;
}

// With ids 10, 20, 30 in slots 0 to 2, removing 10 leaves 30 in slot 0 and 20 in slot 1.
bool IdIndex::remove(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = slots_.find(id);
  if (it == slots_.end() || ids_.empty()) return false;
  int32_t s = it->second;
  int32_t last_id = ids_.back();
  auto last = slots_.find(last_id);
  // Checked before anything is changed, so a refusal leaves both lists as they were.
  if (last == slots_.end() || size_t(last->second) + 1 != ids_.size()) return false;
  ids_[size_t(s)] = last_id;
  ids_.pop_back();
  last->second = s;
  // Erased after the slot is rewritten: when id is itself the last one, last points at this very
  // entry and an earlier erase would invalidate it.
  slots_.erase(id);
  return true;
}

int32_t IdIndex::id_at(int32_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slot < 0 || size_t(slot) >= ids_.size() ? -1 : ids_[size_t(slot)];
}

int32_t IdIndex::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ids_.size() == slots_.size() ? int32_t(ids_.size()) : -1;
}

BlockStore::BlockStore(int32_t element_size, int32_t block_size) {
  if (element_size > 0 && block_size > 0) {
    element_size_ = element_size;
    block_size_ = block_size;
  }
}

BlockStore::~BlockStore() {
  for (Block& b : blocks_) quorvex_buffer_free(&b.buffer);
}

std::pair<int32_t, int8_t*> BlockStore::allocate() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Also keeps the division below from dividing by zero.
  if (block_size_ == 0) return {-1, nullptr};
  // The next slot is always total_: after removals an empty block may trail a partly used one, and the
  // partly used one must be filled first so that slot / block_size_ keeps naming the block.
  const size_t index = size_t(total_ / block_size_);
  if (index == blocks_.size()) {
    int t = quorvex_device_get_type();
    quorvex_buffer_t* buffer =
        quorvex_buffer_alloc(uint64_t(block_size_) * uint64_t(element_size_), t < 0 ? QUORVEX_MEM_HOST : uint32_t(t));
    // A buffer without a CPU-visible pointer is useless here, since callers write elements through
    // it.
    if (!buffer || !quorvex_buffer_raw_pointer(buffer)) {
      quorvex_buffer_free(&buffer);
      return {-1, nullptr};
    }
    blocks_.push_back({buffer, 0});
  }
  Block& b = blocks_[index];
  int32_t slot = total_;
  // The offset uses the count before it is raised. With blocks of 4 and a total of 5, slot 5 is
  // element 1 of block 1.
  int8_t* e = static_cast<int8_t*>(quorvex_buffer_raw_pointer(b.buffer)) + size_t(b.used) * size_t(element_size_);
  ++b.used;
  ++total_;
  return {slot, e};
}

std::pair<int32_t, int8_t*> BlockStore::last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = blocks_.size(); i-- > 0;) {
    const Block& b = blocks_[i];
    if (b.used > 0)
      return {int32_t(i) * block_size_ + b.used - 1,
              static_cast<int8_t*>(quorvex_buffer_raw_pointer(b.buffer)) + size_t(b.used - 1) * size_t(element_size_)};
  }
  return {-1, nullptr};
}

bool BlockStore::release_last() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t i = blocks_.size();
  while (i > 0 && blocks_[i - 1].used == 0) --i;
  if (i == 0) return false;
  --blocks_[i - 1].used;
  --total_;
  size_t n = blocks_.size();
  // The spare block stays until the one before is half empty, so adds and removes alternating at a
  // block boundary do not allocate and free each time. With blocks of 1024 it goes once the
  // previous block is down to 512.
  if (n >= 2 && blocks_[n - 1].used == 0 && blocks_[n - 2].used <= block_size_ / 2) {
    quorvex_buffer_free(&blocks_[n - 1].buffer);
    blocks_.pop_back();
  }
  return true;
}

int8_t* BlockStore::element(int32_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unusable store has a total of 0, so every slot is refused before the division by
  // block_size_.
  if (slot < 0 || slot >= total_) return nullptr;
  const Block& b = blocks_[size_t(slot / block_size_)];
  return static_cast<int8_t*>(quorvex_buffer_raw_pointer(b.buffer)) + size_t(slot % block_size_) * size_t(element_size_);
}

int32_t BlockStore::non_empty_blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t n = 0;
  for (const Block& b : blocks_) n += b.used > 0;
  return n;
}

int32_t BlockStore::block_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int32_t(blocks_.size());
}

// The store keeps ownership, and release_last may free the last block's buffer.
quorvex_buffer_t* BlockStore::block_buffer(int32_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return i < 0 || size_t(i) >= blocks_.size() ? nullptr : blocks_[size_t(i)].buffer;
}

int32_t BlockStore::block_used(int32_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return i < 0 || size_t(i) >= blocks_.size() ? -1 : blocks_[size_t(i)].used;
}

int32_t BlockStore::total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

}  // namespace vistra
