// Exact search: the unit vectors packed into one row-major matrix, scored against a query by one sgemv.
#ifndef QUORVEX_DB_BRUTE_FORCE_ENGINE_H
#define QUORVEX_DB_BRUTE_FORCE_ENGINE_H

#include "search_engine.h"

namespace Quorvex {
namespace DB {

class BruteForceEngine : public SearchEngine {
 public:
  explicit BruteForceEngine(uint32_t dimension);
  void Put(uint32_t slot, const float* unit) override;
  void Erase(uint32_t slot) override;
  std::vector<Hit> Search(const float* unit_query, uint32_t k) const override;
  bool exact() const override { return true; }

 private:
  static constexpr uint32_t kNoRow = UINT32_MAX;
  uint32_t dimension_;
  std::vector<float> rows_;
  std::vector<uint32_t> row_slot_;
  std::vector<uint32_t> slot_row_;
};

}  // namespace DB
}  // namespace Quorvex

#endif
