// The temperature module: cell geometry, the body-temperature mapping, per-track smoothing, environment
// compensation, and the handle's and C functions' checks.
#include <cmath>
#include <vector>

#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "devod_test_support.h"
#include "modules/temperature/temperature.h"

namespace {

using namespace Quorvex::Diviz;
using Quorvex::DB::vector;

Temperature configured(const std::string& settings = "{}") {
  Quorvex::Qvon::Value doc = qvon_parse_string(R"({"modules": {"temperature": )" + settings + "}}");
  Temperature t;
  EXPECT_EQ(t.init(doc.Ref()), 0);
  return t;
}

detect_result_t box(uint32_t id, int32_t l, int32_t t, int32_t w, int32_t h) { return {id, kLabelFace, l, t, w, h, 1.0f}; }

track_result_list_t tracked(std::initializer_list<detect_result_t> boxes, std::initializer_list<uint32_t> ended = {}) {
  track_result_list_t r;
  for (const auto& b : boxes) r.detect_result.push_back(b);
  for (uint32_t id : ended) r.ended.push_back({id, kLabelFace});
  return r;
}

struct Matrix {
  int width, height;
  std::vector<float> v;
  Matrix(int w, int h, float fill) : width(w), height(h), v(size_t(w) * h, fill) {}
  void fill(int l, int t, int w, int h, float value) {
    for (int y = t; y < t + h; ++y)
      for (int x = l; x < l + w; ++x) v[size_t(y) * width + x] = value;
  }
};

std::vector<float> estimate(Temperature& t, const Matrix& m, const track_result_list_t& list) {
  vector<float> out;
  EXPECT_EQ(t.estimate(m.v.data(), m.width, m.height, m.width, list, &out), 0);
  return std::vector<float>(out.begin(), out.end());
}

TEST(Temperature, UniformBoxesFollowTheMapping) {
  struct Case {
    float value;
    float reading;
  } cases[] = {{33.0f, 36.269f}, {35.0f, 36.965f}, {36.0f, 37.948f}, {37.0f, 38.931f}};
  for (const Case& c : cases) {
    Temperature t = configured();
    Matrix m(64, 48, c.value);
    const auto out = estimate(t, m, tracked({box(1, 10, 10, 30, 30)}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0], c.reading, 1e-4) << c.value;
  }
}

TEST(Temperature, TheWarmestCellOfTheCentralRegionCounts) {
  // Box 0,0 80 x 80: the region starts at 8,8 and spans 64 x 64, cells of 8 x 8.
  Matrix m(100, 100, 30.0f);
  m.fill(16, 24, 8, 8, 34.0f);  // exactly cell (row 2, column 1)
  m.fill(0, 0, 8, 100, 90.0f);  // left of the region
  m.fill(72, 0, 28, 100, 90.0f);  // right of it
  Temperature t = configured();
  vector<float> out;
  vector<detect_result_t> boxes;
  boxes.push_back(box(0, 0, 0, 80, 80));
  // A half-warm cell counts with its mean (31.5), which stays below the warm cell.
  m.fill(48, 48, 8, 4, 33.0f);
  ASSERT_EQ(t.measure(m.v.data(), 100, 100, 100, boxes, &out), 0);
  EXPECT_NEAR(out[0], body_temperature(34.0f), 1e-5);

  // Cut at the matrix's right edge: 2 columns remain, the other cells hold no pixels and are skipped.
  Matrix edge(100, 50, 31.0f);
  edge.fill(98, 0, 2, 50, 36.0f);
  vector<detect_result_t> right;
  right.push_back(box(0, 90, 0, 80, 40));
  out.clear();
  ASSERT_EQ(t.measure(edge.v.data(), 100, 50, 100, right, &out), 0);
  EXPECT_NEAR(out[0], body_temperature(36.0f), 1e-5);

  // No pixel in the region: the floor -1 maps to 24.607.
  vector<detect_result_t> empty;
  empty.push_back(box(0, 10, 10, 0, 20));
  empty.push_back(box(0, 200, 10, 20, 20));
  out.clear();
  ASSERT_EQ(t.measure(edge.v.data(), 100, 50, 100, empty, &out), 0);
  EXPECT_NEAR(out[0], 24.607f, 1e-4);
  EXPECT_NEAR(out[1], 24.607f, 1e-4);
}

TEST(Temperature, GainAndOffsetConvertEveryElementType) {
  // Centi-kelvin in 16 bits, milli-degrees in 32 bits.
  Temperature ck = configured(R"({"alpha": 0.01, "beta": -273.15})");
  std::vector<uint16_t> u(40 * 40, uint16_t(31015));  // 37.00 °C
  vector<float> out;
  ASSERT_EQ(ck.estimate(u.data(), 40, 40, 40, tracked({box(1, 0, 0, 40, 40)}), &out), 0);
  EXPECT_NEAR(out[0], 38.931f, 2e-3);
  Temperature milli = configured(R"({"alpha": 0.001})");
  std::vector<int32_t> s(40 * 50, 33000);
  out.clear();
  // Rows 50 elements apart.
  ASSERT_EQ(milli.estimate(s.data(), 40, 40, 50, tracked({box(1, 0, 0, 40, 40)}), &out), 0);
  EXPECT_NEAR(out[0], 36.269f, 1e-3);
}

TEST(Temperature, AStrideBelowTheWidthIsRefused) {
  Temperature t = configured();
  Matrix m(40, 40, 33.0f);
  vector<float> out;
  EXPECT_EQ(t.estimate(m.v.data(), 40, 40, 39, tracked({box(1, 0, 0, 20, 20)}), &out), -1);
  EXPECT_EQ(out.count, 0u);
  // Nothing was remembered: the next reading of track 1 comes back unsmoothed.
  Matrix hot(40, 40, 35.0f);
  EXPECT_NEAR(estimate(t, hot, tracked({box(1, 0, 0, 20, 20)}))[0], 36.965f, 1e-4);
}

TEST(Temperature, TracksAreSmoothedWithTheirPastReadings) {
  Temperature t = configured();
  Matrix a(40, 40, 33.0f), b(40, 40, 35.0f), cold(40, 40, 10.0f);
  EXPECT_NEAR(estimate(t, a, tracked({box(7, 0, 0, 30, 30)}))[0], 36.269f, 1e-4) << "a first reading as it is";
  EXPECT_NEAR(estimate(t, b, tracked({box(7, 0, 0, 30, 30)}))[0], 0.4f * 36.965f + 0.6f * 36.269f, 1e-4);
  // History now (36.269, 36.965); an out-of-range reading is smoothed but not remembered.
  const float mean = (36.269f + 36.965f) / 2;
  const float v = body_temperature(10.0f);
  EXPECT_NEAR(estimate(t, cold, tracked({box(7, 0, 0, 30, 30)}))[0], 0.4f * v + 0.6f * mean, 1e-4);
  EXPECT_NEAR(estimate(t, b, tracked({box(7, 0, 0, 30, 30)}))[0], 0.4f * 36.965f + 0.6f * mean, 1e-4);
  // Ended and tracked in one call: smoothed first, then forgotten.
  EXPECT_NE(estimate(t, a, tracked({box(7, 0, 0, 30, 30)}, {7}))[0], 36.269f);
  EXPECT_NEAR(estimate(t, a, tracked({box(7, 0, 0, 30, 30)}))[0], 36.269f, 1e-4);
  // An empty tracked list appends nothing and still ends tracks.
  EXPECT_TRUE(estimate(t, a, tracked({}, {7})).empty());
  EXPECT_NEAR(estimate(t, b, tracked({box(7, 0, 0, 30, 30)}))[0], 36.965f, 1e-4);
  // An empty region's 24.607 never starts a history.
  estimate(t, a, tracked({box(9, 0, 0, 0, 0)}));
  EXPECT_NEAR(estimate(t, a, tracked({box(9, 0, 0, 30, 30)}))[0], 36.269f, 1e-4);
}

TEST(Temperature, HistoriesKeepTheirNewestReadings) {
  // single_size 0 keeps just the latest in-range reading.
  Temperature t = configured(R"({"single_size": 0})");
  const float values[] = {33.0f, 35.0f, 36.0f, 37.0f};
  float previous = -1;
  for (float value : values) {
    Matrix m(40, 40, value);
    const float v = body_temperature(value);
    const float out = estimate(t, m, tracked({box(1, 0, 0, 30, 30)}))[0];
    if (previous < 0)
      EXPECT_NEAR(out, v, 1e-4);
    else
      EXPECT_NEAR(out, 0.4f * v + 0.6f * previous, 1e-4);
    previous = v;
  }
  // single_size 2 forgets the oldest of three.
  Temperature two = configured(R"({"single_size": 2, "momentum": 1.0})");
  for (float value : {33.0f, 35.0f, 36.0f}) {
    Matrix m(40, 40, value);
    estimate(two, m, tracked({box(1, 0, 0, 30, 30)}));
  }
  Matrix m(40, 40, 37.0f);
  EXPECT_NEAR(estimate(two, m, tracked({box(1, 0, 0, 30, 30)}))[0], (36.965f + 37.948f) / 2, 1e-4);
}

TEST(Temperature, EnvironmentCompensationAimsAtTheAverage) {
  Temperature t = configured(R"({"env_compensation": true, "single_size": 5, "momentum": 0.0})");
  Matrix m(40, 40, 35.0f);  // 36.965 each
  // No samples yet: returned as it is and sampled (35.8 < 36.965 < 37.2).
  EXPECT_NEAR(estimate(t, m, tracked({box(1, 0, 0, 30, 30)}))[0], 36.965f, 1e-4);
  // Later records of the same call see the samples earlier ones added: 36.965 + (36.5 - 36.965).
  const auto two = estimate(t, m, tracked({box(2, 0, 0, 30, 30), box(3, 0, 0, 30, 30)}));
  EXPECT_NEAR(two[0], 36.5f, 1e-4);
  EXPECT_NEAR(two[1], 36.5f, 1e-4);
  // A value whose compensated form lies outside (min, max) is not sampled: the mean stays 36.965.
  Matrix hot(40, 40, 37.0f);  // 38.931 -> 38.466
  EXPECT_NEAR(estimate(t, hot, tracked({box(4, 0, 0, 30, 30)}))[0], 38.931f - 0.465f, 1e-3);
  EXPECT_NEAR(estimate(t, m, tracked({box(5, 0, 0, 30, 30)}))[0], 36.5f, 1e-4);
}

class TemperatureHandle : public ::testing::Test {
 protected:
  void SetUp() override { devodtest::log_text().clear(); }
};

TEST_F(TemperatureHandle, TheCFunctionsCheckTheirArgumentsInOrder) {
  devod_handle_t h = nullptr;
  ASSERT_EQ(devod_handle_create(R"({"modules": {"temperature": {"alpha": 1.0, "match_thresh": 0.8}}, "models": {}})",
                                1, std::vector<const char*>{"temperature"}.data(), &h),
            0);
  const float data[64] = {};
  track_result_list_t list;
  devod_float_list_t* out = nullptr;
  EXPECT_EQ(devod_temperature_estimate_float(nullptr, data, 8, 8, 8, &list, nullptr), -2);
  EXPECT_EQ(devod_temperature_estimate_float(h, data, 8, 8, 8, &list, nullptr), -1);
  EXPECT_EQ(devod_temperature_estimate_float(h, nullptr, 8, 8, 8, &list, &out), 75);
  EXPECT_EQ(devod_temperature_estimate_float(h, data, 8, 8, 8, nullptr, &out), 75);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(devod_temperature_estimate_float(h, data, 8, 8, 7, &list, &out), -1);
  ASSERT_NE(out, nullptr) << "the list is made first";
  devod_release_float_list(out);
  out = nullptr;
  const uint16_t u[64] = {};
  const int32_t s[64] = {};
  EXPECT_EQ(devod_temperature_estimate_uint16(h, u, 8, 8, 8, &list, &out), 0);
  devod_release_float_list(out);
  out = nullptr;
  EXPECT_EQ(devod_temperature_estimate_int32(h, s, 8, 8, 8, &list, &out), 0);
  devod_release_float_list(out);

  devod_detect_result_list_t boxes;
  devod_matcher_result_list_t* pairs = nullptr;
  EXPECT_EQ(devod_temperature_rect_match(nullptr, &boxes, &boxes, nullptr), -2);
  EXPECT_EQ(devod_temperature_rect_match(h, nullptr, &boxes, &pairs), 75);
  EXPECT_EQ(devod_temperature_rect_match(h, &boxes, &boxes, nullptr), 75);
  EXPECT_EQ(devod_temperature_rect_match(h, &boxes, &boxes, &pairs), 0);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs->count, 0u);
  devod_release_matcher_result_list(pairs);
  EXPECT_EQ(devod_handle_release(h), 0);
}

TEST_F(TemperatureHandle, AHandleWithoutTheModuleAnswers75) {
  CDevod empty;
  vector<float> out;
  track_result_list_t list;
  const float data[64] = {};
  EXPECT_EQ(empty.TemperatureEstimate<float>(data, 8, 8, 8, list, &out), 75);
  EXPECT_NE(devodtest::log_text().find("please init first!\n"), std::string::npos);
  CDevod other;
  ASSERT_EQ(other.Init(R"({"modules": {"matcher": {}}})", 0, nullptr), 0);
  EXPECT_EQ(other.TemperatureEstimate<float>(data, 8, 8, 8, list, &out), 75);
  EXPECT_EQ(other.GetLastError(), 75);
  EXPECT_NE(devodtest::log_text().find("temperature not initialized!\n"), std::string::npos);
  vector<detect_result_t> none;
  vector<matcher_result_t> pairs;
  EXPECT_EQ(other.TemperatureRectMatch(none, none, &pairs), 75);
}

}  // namespace
