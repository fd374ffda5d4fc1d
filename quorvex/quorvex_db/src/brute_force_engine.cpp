/*
 * Scores all stored vectors against a query with one matrix-vector product and keeps the k best.
 * row_slot_ gives the slot of each row and slot_row_ the row of each slot; Put and Erase have to
 * change both in step with rows_. Search hands rows_ to BLAS as one block, so it depends on there
 * being no holes.
 */
#include "brute_force_engine.h"

#include <cblas.h>

#include <cstring>
#include <mutex>

namespace Quorvex {
namespace DB {

BruteForceEngine::BruteForceEngine(uint32_t dimension) : dimension_(dimension) {
  // The SDK runs BLAS on its caller's thread only.
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

void BruteForceEngine::Put(uint32_t slot, const float* unit) {
  if (slot >= slot_row_.size()) slot_row_.resize(static_cast<size_t>(slot) + 1, kNoRow);
  uint32_t row = slot_row_[slot];
  // A slot that is new or was erased gets a row at the end; one already present keeps its row and
  // is overwritten.
  if (row == kNoRow) {
    row = static_cast<uint32_t>(row_slot_.size());
    rows_.resize(rows_.size() + dimension_);
    row_slot_.push_back(slot);
    slot_row_[slot] = row;
  }
  std::memcpy(rows_.data() + static_cast<size_t>(row) * dimension_, unit, dimension_ * sizeof(float));
}

// The last row moves into the hole, so the matrix stays dense.
void BruteForceEngine::Erase(uint32_t slot) {
  if (slot >= slot_row_.size() || slot_row_[slot] == kNoRow) return;
  const uint32_t row = slot_row_[slot];
  const uint32_t last = static_cast<uint32_t>(row_slot_.size()) - 1;
  if (row != last) {
    std::memcpy(rows_.data() + static_cast<size_t>(row) * dimension_,
                rows_.data() + static_cast<size_t>(last) * dimension_, dimension_ * sizeof(float));
    row_slot_[row] = row_slot_[last];
    // Erasing row 0 of three moves row 2 there, so the moved slot must now point to row 0.
    slot_row_[row_slot_[row]] = row;
  }
  row_slot_.pop_back();
  rows_.resize(rows_.size() - dimension_);
  slot_row_[slot] = kNoRow;
}

std::vector<Hit> BruteForceEngine::Search(const float* unit_query, uint32_t k) const {
  const uint32_t n = static_cast<uint32_t>(row_slot_.size());
  if (n == 0 || k == 0) return {};
  std::vector<float> scores(n);
  cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(dimension_), 1.0f,
              rows_.data(), static_cast<blasint>(dimension_), unit_query, 1, 0.0f, scores.data(), 1);
  TopK best(k);
  for (uint32_t r = 0; r < n; ++r) best.Offer(scores[r], row_slot_[r]);
  return best.Take();
}

}  // namespace DB
}  // namespace Quorvex
