// The database's settings as read from the Init text, every value checked.
#ifndef QUORVEX_DB_CONFIG_H
#define QUORVEX_DB_CONFIG_H

#include <cstdint>
#include <string>

namespace Quorvex {
namespace DB {

struct HnswSettings {
  uint64_t max_elements = 0;
  uint32_t M = 14;
  uint32_t ef_construction = 40;
  uint32_t ef = 500;
  bool use_int8 = false;
};

struct DbConfig {
  enum class Engine { kBruteForce, kHnsw };
  Engine engine = Engine::kBruteForce;
  HnswSettings hnsw;
  std::string db_name;    // empty: no file
  uint32_t refine_num = 0;  // 0: cosine criterion, the engine's own ranking
  bool use_template_update = false;
  double update_threshold = 1.0;
  double update_weight = 1.0;
};

// 0 and the settings, or -1 with a reason for the log.
int ParseDbConfig(const char* text, DbConfig* out, std::string* reason);

}  // namespace DB
}  // namespace Quorvex

#endif
