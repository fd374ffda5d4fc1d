/*
 * Picks the engine from the configuration: only kHnsw reads config.hnsw, and every other engine
 * value gets brute force.
 */
#include "search_engine.h"

#include "brute_force_engine.h"
#include "hnsw_engine.h"

namespace Quorvex {
namespace DB {

std::unique_ptr<SearchEngine> MakeSearchEngine(const DbConfig& config, uint32_t dimension) {
  if (config.engine == DbConfig::Engine::kHnsw) return std::make_unique<HnswEngine>(config.hnsw, dimension);
  return std::make_unique<BruteForceEngine>(dimension);
}

}  // namespace DB
}  // namespace Quorvex
