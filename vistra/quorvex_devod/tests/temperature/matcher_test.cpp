// The face-to-body matcher in fast mode, and its model mode's opening, through the handle and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "devod_test_support.h"
#include "modules/matcher/matcher.h"

namespace {

using namespace Quorvex::Diviz;
using Quorvex::DB::vector;

detect_result_t target(uint32_t id, uint32_t label, int32_t l, int32_t t, int32_t w, int32_t h) {
  return {id, label, l, t, w, h, 0.9f};
}

std::vector<std::pair<uint32_t, uint32_t>> fast(std::initializer_list<detect_result_t> targets) {
  vector<detect_result_t> in;
  for (const auto& t : targets) in.push_back(t);
  vector<matcher_result_t> out;
  EXPECT_EQ(Matcher::fast_match(in, &out), 0);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const auto& m : out) {
    EXPECT_EQ(m.label_a, kLabelFace);
    EXPECT_EQ(m.label_b, kLabelBody);
    EXPECT_EQ(m.score, 1.0f);
    pairs.emplace_back(m.id_a, m.id_b);
  }
  return pairs;
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(Matcher, FacesPairWithTheHeadRegionOfTheirBody) {
  // Head region of (60, 90, 120, 300) is (100, 90, 40, 100): the face lies inside it.
  EXPECT_EQ(fast({target(3, kLabelFace, 100, 100, 30, 30), target(8, kLabelBody, 60, 90, 120, 300)}), (Pairs{{3, 8}}));
  // Exactly a tenth of the face inside the head region does not pair; just above does.
  EXPECT_TRUE(fast({target(3, kLabelFace, 91, 90, 10, 10), target(8, kLabelBody, 0, 90, 300, 30)}).empty());
  EXPECT_EQ(fast({target(3, kLabelFace, 92, 90, 10, 10), target(8, kLabelBody, 0, 90, 300, 30)}).size(), 1u);
  // Faces only, bodies only, other labels: nothing.
  EXPECT_TRUE(fast({target(3, kLabelFace, 100, 100, 30, 30)}).empty());
  EXPECT_TRUE(fast({target(8, kLabelBody, 60, 90, 120, 300)}).empty());
  EXPECT_TRUE(fast({target(3, kLabelVehicle, 100, 100, 30, 30), target(8, kLabelBody, 60, 90, 120, 300)}).empty());
  // A body under 3 pixels wide has an empty head region.
  EXPECT_TRUE(fast({target(3, kLabelFace, 0, 0, 30, 30), target(8, kLabelBody, 0, 0, 2, 300)}).empty());
}

TEST(Matcher, OnlyTheFaceTheBodyPicksInReturnIsPaired) {
  // Both faces pick body 8; the body picks the face it covers most (face 3, wholly inside), face 4 (half
  // inside) gets no pair.
  EXPECT_EQ(fast({target(4, kLabelFace, 130, 90, 20, 20), target(3, kLabelFace, 100, 100, 30, 30),
                  target(8, kLabelBody, 60, 90, 120, 300)}),
            (Pairs{{3, 8}}));
  // Two bodies, two faces: each with its own.
  EXPECT_EQ(fast({target(3, kLabelFace, 100, 100, 30, 30), target(9, kLabelBody, 360, 90, 120, 300),
                  target(4, kLabelFace, 400, 100, 30, 30), target(8, kLabelBody, 60, 90, 120, 300)}),
            (Pairs{{3, 8}, {4, 9}}));
}

TEST(Matcher, TheHandleRunsItAndTheCFunctionChecksItsArguments) {
  devod_handle_t h = nullptr;
  const char* names[] = {"matcher"};
  // No "matcher" object at all: fast mode.
  ASSERT_EQ(devod_handle_create(R"({"modules": {}})", 1, names, &h), 0);
  devod_detect_result_list_t in;
  in.push_back(target(3, kLabelFace, 100, 100, 30, 30));
  in.push_back(target(8, kLabelBody, 60, 90, 120, 300));
  devod_matcher_result_list_t* out = nullptr;
  EXPECT_EQ(devod_matcher_process(nullptr, nullptr, &in, &out), -2);
  EXPECT_EQ(devod_matcher_process(h, nullptr, &in, nullptr), -1);
  EXPECT_EQ(devod_matcher_process(h, nullptr, nullptr, &out), 75);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(devod_matcher_process(h, nullptr, &in, &out), 0);
  ASSERT_EQ(out->count, 1u);
  EXPECT_EQ((*out)[0].id_a, 3u);
  EXPECT_EQ((*out)[0].id_b, 8u);
  devod_release_matcher_result_list(out);
  devod_handle_release(h);
  // A named model whose annotator cannot open refuses the handle.
  h = nullptr;
  EXPECT_EQ(devod_handle_create(R"({"modules": {"matcher": {"module": "m"}}, "models": {}})", 1, names, &h), 75);
  EXPECT_EQ(h, nullptr);
}

}  // namespace
