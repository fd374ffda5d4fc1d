// The compressed weight blobs mkmodel writes decode, through the backend's own reader, to exactly the values
// they were made from; and the compressed container really carries compressed blobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "compressed_blobs.h"
#include "compressed_wire.h"
#include "mkmodel.h"
#include "roi_score_net.h"
#include "warm_blob_net.h"

namespace {

// Gives the bit patterns, since comparing floats would fail on equal NaNs and would let -0 pass
// for 0.
std::vector<uint32_t> words_of(const std::vector<float>& v) {
  std::vector<uint32_t> w(v.size());
  std::memcpy(w.data(), v.data(), v.size() * 4);
  return w;
}

}  // namespace

// Packs each case with packed_blob_values, decodes it with the backend's reader and compares bits,
// so the writer and the reader are held to the same format.
TEST(CompressedWire, BlobsDecodeBitForBitThroughTheBackendReader) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> ramp(300);
  // Cycles through seven values from -0.25 to 0.5; every i with i % 7 == 2 gives exactly 0, so
  // zeros are scattered among the dense values too.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 7) * 0.125f - 0.25f;
  std::vector<float> sparse(500, 0.f);
  // Covers a non-zero first value, a gap of 16 zeros, a long gap of 481 zeros and a non-zero last
  // value.
  sparse[0] = 3.f;
  sparse[17] = -1e-3f;
  sparse[499] = 3.f;
  // The fourth case holds values that arithmetic could alter: -0, a subnormal, infinity and NaN.
  // The last is the real evidence kernel, at index 1 because the pooling layer comes first.
  const std::vector<std::vector<float>> cases = {
      std::vector<float>(64, 0.f),                                          // no non-zero value
      sparse,                                                               // gaps, trailing value
      ramp,                                                                 // dense, few distinct values
      {1.f, -0.f, 1e-40f, -1e38f, std::numeric_limits<float>::infinity(), nan, 0.f, 2.5f, 2.5f, 0.f},
      mkmodel::WarmBlobNet::weights()[1].blobs[0].values,
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& values = cases[k];
    const std::vector<float> packed = mkmodel::packed_blob_values(values);
    ASSERT_FALSE(packed.empty());
    // The other test takes a changed value count as the sign that a blob was packed, so the count
    // has to differ here.
    EXPECT_NE(packed.size(), values.size());
    std::vector<float> decoded;
    std::string error;
    // The packed floats are only carriers for bits, hence words_of; the decoder is given the
    // original value count separately.
    ASSERT_TRUE(quorvex_nxr::decodeCompressedBlob(words_of(packed), static_cast<uint32_t>(values.size()), &decoded,
                                                  &error))
        << error;
    EXPECT_EQ(words_of(decoded), words_of(values));
  }
}

// Builds the same model plain and compressed and compares the entries pairwise by index, which
// relies on both builds listing them in the same order.
TEST(CompressedWire, TheCompressedContainerDiffersOnlyInItsWeightFiles) {
  const auto plain = mkmodel::build(mkmodel::Variant::TwoStage);
  const auto compressed = mkmodel::build(mkmodel::Variant::TwoStageCompressed);
  ASSERT_EQ(plain.size(), compressed.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(plain[i].name);
    EXPECT_EQ(plain[i].name, compressed[i].name);
    const bool weights = plain[i].name.find("model.bin") != std::string::npos;
    if (weights) {
      EXPECT_LT(compressed[i].bytes.size(), plain[i].bytes.size());  // the large kernels shrink
    } else {
      EXPECT_EQ(compressed[i].bytes, plain[i].bytes);
    }
  }
  // Small blobs (biases) stay plain; the others change their value count.
  const auto w = mkmodel::compress_weights(mkmodel::RoiScoreNet::weights());
  // An unknown layer name yields an empty list, so the size checks below stop the test before
  // anything is indexed.
  auto blobs_of = [&w](const std::string& name) {
    for (const auto& layer : w)
      if (layer.name == name) return layer.blobs;
    return std::vector<mkmodel::Blob>{};
  };
  const auto logits = blobs_of("logits"), bbox = blobs_of("bbox");
  ASSERT_EQ(logits.size(), 2u);
  ASSERT_EQ(bbox.size(), 2u);
  EXPECT_EQ(logits[1].values.size(), 2u);
  EXPECT_NE(logits[0].values.size(), 32u);
  EXPECT_NE(bbox[0].values.size(), 128u);
}
