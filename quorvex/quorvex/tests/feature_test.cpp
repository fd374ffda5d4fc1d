// Features, arrays and packets.
#include <gtest/gtest.h>
#include <math.h>

#include "qv_test_support.h"
#include "quorvex.h"

namespace {

// Checks similarity scores, version handling and the shared ownership of features, arrays and
// packets. The fixture brackets a test with quorvex_init and quorvex_deinit, so objects made in a
// body have to be freed before it ends. Handles go to the free calls by address, and one free
// drops one reference, not necessarily the object.
class Records : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(quorvex_init("records"), 0); }
  void TearDown() override { quorvex_deinit(); }
  // The dimension comes from the list length, so {1, 2} gives a feature of dimension 2. The caller
  // owns the result and has to free it.
  quorvex_feature_t* feature(std::initializer_list<float> v, uint32_t version = 0) {
    quorvex_feature_t* f = quorvex_feature_alloc((int32_t)v.size());
    std::copy(v.begin(), v.end(), f->data);
    f->version = version;
    return f;
  }
};

TEST_F(Records, Distances) {
  quorvex_feature_t* x = feature({1, 0});
  quorvex_feature_t* y = feature({0, 1});
  quorvex_feature_t* a = feature({1, 2});
  quorvex_feature_t* b = feature({2, 4});
  quorvex_feature_t* z = feature({0, 0});
  EXPECT_FLOAT_EQ(quorvex_feature_distance(x, y), 0.0f);
  // The plain distance is a cosine: (1*2 + 2*4) / (sqrt(5) * sqrt(20)) = 10 / 10 = 1.
  EXPECT_NEAR(quorvex_feature_distance(a, b), 1.0f, 1e-6);
  // A zero vector has no direction; the score is 0 rather than the NaN that 0 / 0 would give.
  EXPECT_FLOAT_EQ(quorvex_feature_distance(z, a), 0.0f);
  // The normalized variant skips the division by the magnitudes, leaving the bare dot product 2 +
  // 8 = 10.
  EXPECT_FLOAT_EQ(quorvex_feature_distance_normalized(a, b), 10.0f);
  EXPECT_FLOAT_EQ(quorvex_feature_magnitude(b), sqrtf(20.0f));
  EXPECT_FLOAT_EQ(quorvex_feature_distance(a, nullptr), -1000.0f);
  EXPECT_EQ(quorvex_feature_dimension(nullptr), 0xFFFFFFFFu);
  for (auto** p : {&x, &y, &a, &b, &z}) quorvex_feature_free(p);
}

TEST_F(Records, DimensionAndVersionChecks) {
  qvtest::LogCapture log;
  quorvex_feature_t* f128 = quorvex_feature_alloc(128);
  quorvex_feature_t* f256 = quorvex_feature_alloc(256);
  EXPECT_FLOAT_EQ(quorvex_feature_distance(f128, f256), -1000.0f);
  EXPECT_FLOAT_EQ(quorvex_feature_distance_normalized(f128, f256), -1000.0f);
  quorvex_feature_t* v1 = feature({1, 1}, 1);
  quorvex_feature_t* v2 = feature({1, 1}, 2);
  // Differing versions still give a score and add one log line, whereas differing dimensions yield
  // -1000.
  EXPECT_NEAR(quorvex_feature_distance(v1, v2), 1.0f, 1e-6);
  EXPECT_EQ(log.count_level("[quorvex_feature_distance] Comparing two features with different version!\n", 3), 1);
  quorvex_feature_t* copy = quorvex_feature_duplicate(v1);
  log.clear();
  EXPECT_NEAR(quorvex_feature_distance_normalized(copy, v1), 2.0f, 1e-6);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(quorvex_feature_alloc(0), nullptr);
  float data[2];
  EXPECT_EQ(quorvex_feature_make(2, nullptr, nullptr, nullptr), nullptr);
  quorvex_feature_t* made = quorvex_feature_make(2, data, nullptr, nullptr);
  // The feature points at the caller's buffer instead of copying it, so data must outlive made.
  EXPECT_EQ(made->data, data);
  for (auto** p : {&f128, &f256, &v1, &v2, &copy, &made}) quorvex_feature_free(p);
}

TEST_F(Records, ReferencesKeepValues) {
  quorvex_feature_t* f = feature({3, 4});
  quorvex_feature_t* again = quorvex_feature_ref(f);
  EXPECT_EQ(again, f);
  quorvex_feature_free(&again);
  EXPECT_EQ(again, nullptr);
  EXPECT_FLOAT_EQ(quorvex_feature_magnitude(f), 5.0f);
  quorvex_feature_free(&f);
  quorvex_feature_free(&f);  // null is ignored
}

TEST_F(Records, ArraysAndPackets) {
  EXPECT_EQ(quorvex_array_alloc(9, 8, 0), nullptr);
  EXPECT_EQ(quorvex_array_alloc(9, 0, 4), nullptr);
  // Count times element size would not fit in 64 bits, so the request is refused instead of
  // wrapping to a small block.
  EXPECT_EQ(quorvex_array_alloc(9, UINT64_MAX, 4), nullptr);
  quorvex_array_t* a = quorvex_array_alloc(9, 8, 4);
  ASSERT_NE(a, nullptr);
  memset(a->data, 0x5a, 32);
  quorvex_array_t* d = quorvex_array_duplicate(a);
  EXPECT_EQ(d->element_type, 9);
  EXPECT_EQ(memcmp(d->data, a->data, 32), 0);
  quorvex_array_t* again = quorvex_array_ref(a);
  EXPECT_EQ(again, a);
  quorvex_array_free(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(((uint8_t*)again->data)[31], 0x5a);  // still alive through the second reference
  quorvex_array_free(&again);
  quorvex_array_free(&d);

  EXPECT_EQ(quorvex_packet_alloc(0, 0, 0, 0, 0), nullptr);
  quorvex_packet_t* p = quorvex_packet_alloc(10, 1, -2, 3, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->info1, -2);
  EXPECT_EQ(quorvex_packet_get_ref_cnt(p), 1u);
  quorvex_packet_ref(p);
  EXPECT_EQ(quorvex_packet_get_ref_cnt(p), 2u);
  quorvex_packet_t* q = p;
  // Freeing through the alias q gives back one reference and leaves p usable for the next check.
  quorvex_packet_free(&q);
  EXPECT_EQ(quorvex_packet_get_ref_cnt(p), 1u);
  quorvex_packet_free(&p);
  EXPECT_EQ(quorvex_packet_get_ref_cnt(p), 0u);
}

}  // namespace
