// Pairing visible and thermal faces: the worked examples, ties, the face filters, and the bounds on the search.
#include <chrono>
#include <cmath>
#include <limits>

#include "devod_test_support.h"
#include "modules/temperature/rect_match.h"
#include "modules/temperature/temperature.h"

namespace {

using namespace Quorvex::Diviz;
using Quorvex::DB::vector;

// A face box whose centre is (cx, cy).
detect_result_t centred(uint32_t id, float cx, float cy, float confidence = 0.99f, uint32_t label = kLabelFace) {
  return {id, label, int32_t(cx) - 10, int32_t(cy) - 10, 20, 20, confidence};
}

vector<detect_result_t> list(std::initializer_list<detect_result_t> boxes) {
  vector<detect_result_t> v;
  for (const auto& b : boxes) v.push_back(b);
  return v;
}

Temperature module() {
  Quorvex::Qvon::Value doc = qvon_parse_string(R"({"modules": {"temperature": {}}})");
  Temperature t;
  EXPECT_EQ(t.init(doc.Ref()), 0);
  return t;
}

struct Pair {
  uint32_t visible, thermal;
  float score;
};

std::vector<Pair> match(const vector<detect_result_t>& v, const vector<detect_result_t>& r) {
  vector<matcher_result_t> out;
  EXPECT_EQ(module().rect_match(v, r, &out), 0);
  std::vector<Pair> pairs;
  for (const auto& m : out) {
    EXPECT_EQ(m.label_a, kLabelFace);
    EXPECT_EQ(m.label_b, kLabelFace);
    pairs.push_back({m.id_a, m.id_b, m.score});
  }
  return pairs;
}

class RectMatch : public ::testing::Test {
 protected:
  void SetUp() override { devodtest::log_text().clear(); }
};

TEST_F(RectMatch, TheWorkedExamples) {
  // One visible face: the thermal face whose direction from the origin agrees best.
  auto p = match(list({centred(5, 100, 100)}), list({centred(1, 50, 50), centred(2, 100, 50)}));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].visible, 5u);
  EXPECT_EQ(p[0].thermal, 1u);
  EXPECT_EQ(p[0].score, 1.0f);
  // Two against two: both slopes floor to 1e-6, both cosines 1, so the pair scores 1 and left goes with left.
  p = match(list({centred(5, 200, 100), centred(6, 100, 100)}), list({centred(1, 100, 50), centred(2, 50, 50)}));
  ASSERT_EQ(p.size(), 2u);
  // Entries follow the visible centres from left to right, not the input order.
  EXPECT_EQ(p[0].visible, 6u);
  EXPECT_EQ(p[0].thermal, 2u);
  EXPECT_EQ(p[1].visible, 5u);
  EXPECT_EQ(p[1].thermal, 1u);
  EXPECT_FLOAT_EQ(p[0].score, 1.0f);
  EXPECT_FLOAT_EQ(p[1].score, 1.0f);
}

TEST_F(RectMatch, TiesKeepTheEarliestSubset) {
  // Two visible and three thermal faces on a line: {0, 1}, {0, 2} and {1, 2} all score 1; {0, 1} comes first.
  const auto p = match(list({centred(5, 100, 100), centred(6, 200, 100)}),
                       list({centred(1, 50, 50), centred(2, 100, 50), centred(3, 150, 50)}));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].thermal, 1u);
  EXPECT_EQ(p[1].thermal, 2u);
}

TEST_F(RectMatch, OnlyFacesTakePartAndThermalOnesAboveTheThreshold) {
  // Exactly 0.95 is left out, bodies are ignored; visible faces take part at any confidence.
  auto p = match(list({centred(5, 100, 100, 0.1f), centred(6, 30, 30, 0.99f, kLabelBody)}),
                 list({centred(1, 50, 50, 0.95f), centred(2, 100, 50, 0.96f), centred(3, 50, 50, 0.99f, kLabelBody)}));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].visible, 5u);
  EXPECT_EQ(p[0].thermal, 2u);
  // No visible face: the warning with both counts and an empty result, also for a list that held entries.
  vector<matcher_result_t> out;
  out.push_back({1, 2, 3, 4, 0.5f});
  EXPECT_EQ(module().rect_match(list({centred(6, 30, 30, 0.99f, kLabelBody)}),
                                list({centred(1, 50, 50), centred(2, 100, 50)}), &out),
            0);
  EXPECT_EQ(out.count, 0u);
  EXPECT_NE(devodtest::log_text().find("RGB rects size : 0; IR rects size: 2\n"), std::string::npos);
}

TEST_F(RectMatch, UndefinedScoresNeverWin) {
  // A single face at the picture's origin has no direction: no pair beats the floor, so no entry.
  detect_result_t origin{5, kLabelFace, -10, -10, 20, 20, 1.0f};
  EXPECT_TRUE(match(list({origin}), list({centred(1, 50, 50), centred(2, 100, 50)})).empty());
  // Two thermal faces with one centre make every score of that subset undefined; the other subsets decide.
  const auto p = match(list({centred(5, 100, 100), centred(6, 200, 100)}),
                       list({centred(1, 50, 50), centred(2, 50, 50), centred(3, 150, 50)}));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_FALSE(std::isnan(p[0].score));
  EXPECT_EQ(p[0].thermal, 1u);
  EXPECT_EQ(p[1].thermal, 3u);
  // Only undefined scores: nothing pairs.
  EXPECT_TRUE(match(list({centred(5, 100, 100), centred(6, 100, 100)}), list({centred(1, 50, 50), centred(2, 50, 50)}))
                  .empty());
}

TEST_F(RectMatch, EachSideIsCappedAtTheMostConfidentFaces) {
  // Thirty faces a side would need 2^30 subsets; the ten most confident of each take part, quickly.
  vector<detect_result_t> v, r;
  for (uint32_t i = 0; i < 30; ++i) {
    v.push_back(centred(i, 40.0f + 25 * i, 100 + (i * 7) % 13, 0.5f + 0.01f * ((i * 11) % 30)));
    r.push_back(centred(100 + i, 20.0f + 12 * i, 50 + (i * 7) % 13, 0.96f + 0.001f * ((i * 17) % 30)));
  }
  const auto start = std::chrono::steady_clock::now();
  vector<matcher_result_t> out;
  EXPECT_EQ(module().rect_match(v, r, &out), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_GT(out.count, 0u);
  EXPECT_LE(out.count, kMatchSideLimit);
  EXPECT_NE(devodtest::log_text().find("RGB rects size 30 above 10"), std::string::npos);
  EXPECT_NE(devodtest::log_text().find("IR rects size 30 above 10"), std::string::npos);
  // Every visible face that pairs is among the ten most confident.
  for (const auto& m : out) EXPECT_GE(0.5f + 0.01f * ((m.id_a * 11) % 30), 0.5f + 0.01f * 20 - 1e-6f) << m.id_a;
}

TEST(RectMatchParts, MasksPairsAndScores) {
  EXPECT_EQ(mask_to_indices(0b10110), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_TRUE(mask_to_indices(0).empty());
  EXPECT_TRUE(mask_to_indices(-3).empty());
  const std::vector<box_centre> c = {{0, 0, 0}, {3, 4, 1}, {6, 0, 2}};
  const auto f = pair_features(c, {0, 1, 2});
  ASSERT_EQ(f.size(), 3u);
  EXPECT_FLOAT_EQ(f[0].distance, 5.0f);
  EXPECT_FLOAT_EQ(f[0].slope, 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(f[0].cosine, 0.6f);
  EXPECT_FLOAT_EQ(f[1].distance, 6.0f);
  EXPECT_FLOAT_EQ(f[2].slope, -4.0f / 3.0f);
  // Two faces: +-(2 - |cos a - cos b|) / 2.
  const std::vector<pair_feature> a = {{5, 4.0f / 3, 0.6f}}, b = {{10, -2.0f, 0.4f}};
  EXPECT_NEAR(pair_features_score(a, b), -(2 - 0.2f) / 2, 1e-6);
  EXPECT_FLOAT_EQ(pair_features_score(a, a), 1.0f);
}

}  // namespace
