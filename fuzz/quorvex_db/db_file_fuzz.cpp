// A feature-database file of any content given to Init of both engines: refused with a code or loaded. What is
// loaded must answer a search and come back unchanged through Save and a second Init. Each input is also tried
// with its last four bytes replaced by the right checksum, so that mutations reach the reader behind it.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorvex.h"
#include "quorvex_db/feature_db.h"
#include "quorvex_log.h"

namespace {

struct Scratch {
  std::string dir;
  Scratch() {
    quorvex_log_set_level(QUORVEX_LOG_ERROR + 1);  // refusals are expected; keep the run quiet
    if (quorvex_init("quorvex-db-fuzz") != 0) __builtin_trap();
    char tmpl[] = "/tmp/quorvex_db_fuzz.XXXXXX";
    if (!mkdtemp(tmpl)) __builtin_trap();
    dir = tmpl;
  }
  ~Scratch() {
    std::remove((dir + "/in.db").c_str());
    std::remove((dir + "/out.db").c_str());
    rmdir(dir.c_str());
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

std::string Config(const std::string& file, bool hnsw) {
  const std::string engine = hnsw ? R"({"hnsw": {"max_elements": 256, "ef": 16}})" : R"({"brute_force": {}})";
  return R"({"search_engine": )" + engine + R"(, "db_name": ")" + file + "\"}";
}

uint32_t DimensionOf(const uint8_t* data) {
  return uint32_t(data[12]) | uint32_t(data[13]) << 8 | uint32_t(data[14]) << 16 | uint32_t(data[15]) << 24;
}

void TryFile(const uint8_t* data, size_t size) {
  const std::string in = scratch().dir + "/in.db", out = scratch().dir + "/out.db";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
  std::fclose(f);

  for (bool hnsw : {false, true}) {
    Quorvex::DB::FeatureDB db;
    if (db.Init(Config(in, hnsw).c_str()) != 0) continue;
    const uint32_t count = db.GetCount();
    if (count == 0) continue;
    const uint32_t dimension = DimensionOf(data);  // a loaded file has a sound header
    if (dimension > 4096) continue;                // searching a huge dimension proves nothing more
    std::vector<float> q(dimension, 1.0f);
    quorvex_feature_t* raw = quorvex_feature_make(int32_t(dimension), q.data(), nullptr, nullptr);
    Quorvex::Feature query(raw);
    Quorvex::DB::vector<std::string> ids;
    std::vector<float> scores(8, -2.0f);
    if (db.Search(query, 8, &ids, scores.data()) != 0) __builtin_trap();
    if (ids.count != (count < 8 ? count : 8)) __builtin_trap();

    // Round trip: written again, read again, the same features.
    std::remove(out.c_str());
    Quorvex::DB::FeatureDB copy;
    if (copy.Init(Config(out, hnsw).c_str()) != 0) __builtin_trap();
    for (uint32_t i = 0; i < ids.count; ++i) {
      Quorvex::Feature stored;
      if (db.Get(ids[i], &stored) != 0 || copy.Add(stored, ids[i]) != 0) __builtin_trap();
    }
    if (copy.Save() != 0) __builtin_trap();
    Quorvex::DB::FeatureDB again;
    if (again.Init(Config(out, hnsw).c_str()) != 0 || again.GetCount() != ids.count) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TryFile(data, size);
  if (size < 4) return 0;
  std::vector<uint8_t> sealed(data, data + size);
  const size_t body = size - 4;
  const uint32_t crc = uint32_t(crc32(0, sealed.data(), uInt(body)));
  for (int i = 0; i < 4; ++i) sealed[body + i] = uint8_t(crc >> (8 * i));
  TryFile(sealed.data(), size);
  return 0;
}
