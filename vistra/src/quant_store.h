// The model feature database's storage: 8-bit features in fixed-size blocks of SDK buffers (so a comparator
// can scan whole blocks) and the index of caller ids by slot. Slot p of the store always holds the feature of
// the id at position p of the index, with no gaps; removal moves the last feature into the freed slot.
// Each structure locks itself for each operation; a whole add or remove is several operations and is not
// atomic, so callers use one thread at a time per database.
#ifndef VISTRA_QUANT_STORE_H
#define VISTRA_QUANT_STORE_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "quorvex_buffer.h"

namespace vistra {

// round(v * 128), halves away from zero, saturated to [-128, 127] (1.0 gives 127).
int8_t quantise_value(float v);
// -1 for a null pointer or a length below 1 or not a multiple of 128; else writes length values, 0.
int quantise(const float* values, int32_t length, int8_t* destination);

class IdIndex {
 public:
  int32_t lookup(int32_t id) const;
  // Only an absent id >= 0 at slot == count.
  bool add(int32_t id, int32_t slot);
  // Swap-remove: the id at the last slot takes the removed id's slot.
  bool remove(int32_t id);
  int32_t id_at(int32_t slot) const;
  // -1 when the two lists disagree.
  int32_t count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int32_t> ids_;
  std::map<int32_t, int32_t> slots_;
};

class BlockStore {
 public:
  // Either size 0 or below makes both 0 (the store then allocates nothing).
  BlockStore(int32_t element_size, int32_t block_size);
  ~BlockStore();
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  // (slot, element); (-1, null) when no block can be made.
  std::pair<int32_t, int8_t*> allocate();
  std::pair<int32_t, int8_t*> last() const;
  // Drops the last block when it is empty and the block before holds at most half a block.
  bool release_last();
  int8_t* element(int32_t slot) const;
  int32_t non_empty_blocks() const;
  int32_t block_count() const;
  quorvex_buffer_t* block_buffer(int32_t i) const;
  int32_t block_used(int32_t i) const;
  int32_t total() const;
  int32_t element_size() const { return element_size_; }
  int32_t block_size() const { return block_size_; }

 private:
  struct Block {
    quorvex_buffer_t* buffer;
    int32_t used;
  };
  mutable std::mutex mutex_;
  std::vector<Block> blocks_;
  int32_t element_size_ = 0;
  int32_t block_size_ = 0;
  int32_t total_ = 0;
};

}  // namespace vistra

#endif
