// A search engine holds unit-length copies of the stored features under their store slots and proposes the best
// matches of a unit-length query. Engines may throw (out of memory, a failing graph); the database catches.
#ifndef QUORVEX_DB_SEARCH_ENGINE_H
#define QUORVEX_DB_SEARCH_ENGINE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "db_config.h"
#include "top_k.h"

namespace Quorvex {
namespace DB {

class SearchEngine {
 public:
  virtual ~SearchEngine() = default;
  // Inserts the slot or overwrites its vector.
  virtual void Put(uint32_t slot, const float* unit) = 0;
  virtual void Erase(uint32_t slot) = 0;
  // Up to k slots, best first. An approximate engine may propose fewer, or scores that are not exact.
  virtual std::vector<Hit> Search(const float* unit_query, uint32_t k) const = 0;
  // True when Search's scores are the exact similarities and its slots the exact best ones.
  virtual bool exact() const = 0;
};

std::unique_ptr<SearchEngine> MakeSearchEngine(const DbConfig& config, uint32_t dimension);

}  // namespace DB
}  // namespace Quorvex

#endif
