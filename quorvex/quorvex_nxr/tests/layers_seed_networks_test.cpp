// The network-load seeds of the recurrent, shape and matrix, sampling, flow-warp, CTC and fixed-size pooling
// types run through the backend's set-up, prepare and forward as the load fuzz target drives them; the two
// types without CPU arithmetic load but do not prepare.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "network_ops.h"
#include "network_setup.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SeedNetworks, EachNewTypeRunsOrRefusesAsItShould) {
  struct Case {
    const char* seed;
    bool prepares;
  };
  const Case cases[] = {
      {"text_sllstm_continued", true},  {"text_slgrnn_static", true},    {"text_reverse_segments", true},
      {"text_transpose_dims", true},    {"text_matmul_nt", true},        {"text_unpooling_ave", true},
      {"text_bilinearsample_grid", true}, {"text_backwardwarp_flow", true}, {"text_forwardwarp_pair", true},
      {"text_ctc_prefix", true},        {"text_poolingspecific_ave", true}, {"text_bgemm_pair", false},
      {"text_absa_five", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string seed = readFile(fs::path(NXR_SEED_DIR) / c.seed);
    ASSERT_GE(seed.size(), 5u);
    uint32_t length;
    std::memcpy(&length, seed.data() + 1, 4);
    ASSERT_LE(5 + length, seed.size());
    quorvex_nxr::MemoryEntries entries;
    entries.files["n/rel.prototxt"] = seed.substr(5, length);
    entries.files["n/model.bin"] = seed.substr(5 + length);
    quorvex_nxr::NetHandle handle;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(quorvex_nxr::setupNetwork(handle, &entries, "n", ""));
    const bool prepared = quorvex_nxr::prepareNetwork(handle) == 0;
    const bool ran = prepared && quorvex_nxr::forwardNetwork(handle) == 0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(prepared, c.prepares) << err;
    EXPECT_EQ(ran, c.prepares) << err;
  }
}
