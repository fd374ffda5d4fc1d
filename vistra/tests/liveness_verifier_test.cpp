// Liveness and features over the analysis kit's annotators, whose answers show what reached the model:
// liveness of one face is its image's width / 1000 + its key-point count; of a pair, the first image's
// width / 1000 + the second's width / 1e6 + the second face's first x; a feature is (image width, image
// height, key-point count, first x), returned at unit length.
//
// Crops around the faces below (points spanning (60, 40)-(80, 64) in a 200 x 150 or 160 x 150 image): a box
// three times as wide and four times as high around the centre (70, 52), clipped and taken to even pixels, is
// (40, 4)-(100, 100): 60 x 96, the first point moved to x = 20.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_support.h"
#include "quorvex_plugin.h"

namespace {

using namespace analysis_support;

// The sets begin at x = 60, except kOther21 at x = 70. The model's answers contain the point count
// and the first x, so a score tells which set arrived and whether it was shifted.
const std::vector<float> kFace21 = face_points(21, 60, 40);
const std::vector<float> kFace106 = face_points(106, 60, 40);
const std::vector<float> kOther21 = face_points(21, 70, 40);

// Owns a handle for the length of a test. The create and destroy functions are template arguments,
// so one class serves both kinds of handle. If creation fails, the test is marked as failed and h
// stays null, which destroy answers with -1. A holder must not be copied, since both copies would
// destroy the same handle.
template <class H, int (*Create)(const char*, H**), int (*Destroy)(H*)>
struct Holder {
  H* h = nullptr;
  explicit Holder(const std::string& members) { EXPECT_EQ(Create(kit_config(members).c_str(), &h), 0) << members; }
  ~Holder() { Destroy(h); }
};
using Liveness = Holder<vistra_hackness_t, vistra_hackness_create, vistra_hackness_destroy>;
using Verifier = Holder<vistra_verifier_t, vistra_verifier_create, vistra_verifier_destroy>;

// Releases a feature at the end of the test; the calls write into it through &x.f. Give it one
// successful call only, because a second result would overwrite the pointer and the first could no
// longer be released. If no call succeeded, release gets null and merely returns -1.
struct Feature {
  vistra_feature_t* f = nullptr;
  ~Feature() { vistra_verifier_release_result(f); }
};

// Made by converting a grey picture, which is released on return. The default height is the 150
// rows that the expected values below rely on.
Image bgr(int32_t w, int32_t h = 150) {
  Image g = grey(w, h);
  return converted(g.get(), VISTRA_PIXEL_BGR);
}

// Takes the model's raw answer and scales it before comparing: {200, 150, 21, 60} has length
// 257.96, so the record must hold about {0.775, 0.581, 0.081, 0.233}. The length is also checked
// by itself, and the reserved bytes must be 0. The ASSERT leaves this function only; the calling
// test goes on.
void expect_unit_record(const vistra_feature_t* f, const std::vector<float>& raw, const char* what) {
  ASSERT_NE(f, nullptr) << what;
  expect_near(values(f), unit(raw), what);
  double s = 0;
  for (float v : values(f)) s += double(v) * v;
  EXPECT_NEAR(s, 1.0, 1e-5) << what;
  for (uint8_t b : f->reserved) EXPECT_EQ(b, 0) << what;
}

// ------------------------------------------------------------------ liveness

TEST(VistraLiveness, CreationTakesTheFirstModelKindPresent) {
  // -4 means that no model of a kind this handle can use is named, and a feature model does not
  // count as one. -1 means that a model is named but another member is refused: its value, as for
  // platform and backend, or the member itself.
  struct Case {
    const char* members;
    int rc;
  } cases[] = {
      {R"("liveness": "m")", 0},
      {R"("live3d": "m")", 0},
      {R"("face_feature": "m")", -4},
      {R"("liveness": "m", "platform": "xyz", "algorithms": "a")", -1},
      {R"("liveness": "m", "backend": "no_such_backend")", -1},
      {R"("liveness": "m", "colour": "red")", -1},
  };
  for (const Case& c : cases) {
    vistra_hackness_t* h = nullptr;
    EXPECT_EQ(vistra_hackness_create(kit_config(c.members).c_str(), &h), c.rc) << c.members;
    // The out pointer is set exactly when creation succeeds, so the destroy call after this gets
    // null in the refused cases.
    EXPECT_EQ(h != nullptr, c.rc == 0) << c.members;
    vistra_hackness_destroy(h);
  }
  vistra_hackness_t* h = nullptr;
  // A plug-in file that is not there leaves no pipeline (once loaded, a plug-in is found by its name).
  if (!quorvex_plugin_exist("live2i")) {
    EXPECT_EQ(vistra_hackness_create(R"({"plugin_path": "/nonexistent/", "live2i": "m"})", &h), -4);
  }
  EXPECT_EQ(vistra_hackness_create(nullptr, &h), -1);
  EXPECT_EQ(vistra_hackness_create("{}", nullptr), -1);
  EXPECT_EQ(vistra_hackness_destroy(nullptr), -1);

  // "liveness" comes before the pair kinds, "live2i" before "live3d".
  Image a = bgr(200), b = bgr(160);
  float score = 0;
  // The kind follows a fixed precedence, not the order in the text: live3d is written first here,
  // yet the pair call answers -2 because the one-image model was chosen.
  Liveness single(R"("live3d": "m", "liveness": "m")");
  EXPECT_EQ(vistra_hackness_common_detect(single.h, a.get(), b.get(), kFace21.data(), nullptr, 21, &score), -2);
  Liveness pair(R"("live3d": "m", "live2i": "m")");
  EXPECT_EQ(vistra_hackness_common_detect(pair.h, a.get(), b.get(), kFace21.data(), nullptr, 21, &score), 0)
      << "a live3d handle would refuse BGR";
}

TEST(VistraLiveness, OneImageIsScoredAsItIsWhenBgrAndCroppedOtherwise) {
  Liveness handle(R"("liveness": "m")");
  Image colour = bgr(200), plain = grey(200, 150);
  // The first term gives away the width the model saw. A BGR picture arrives whole, 200 / 1000 =
  // 0.2, while the grey one arrives as its 60 pixel wide crop, 0.06. The count is added unchanged
  // in both cases.
  struct Case {
    const char* what;
    const vistra_image_t* image;
    const std::vector<float>& points;
    int32_t count;
    float score;
  } cases[] = {
      {"BGR, 21 points", colour.get(), kFace21, 21, 0.2f + 21},
      {"BGR, 106 points", colour.get(), kFace106, 106, 0.2f + 106},
      {"GREY, its crop", plain.get(), kFace21, 21, 0.06f + 21},
  };
  for (const Case& c : cases) {
    float score = -1;
    EXPECT_EQ(vistra_hackness_detect(handle.h, c.image, c.points.data(), c.count, &score), 0) << c.what;
    EXPECT_NEAR(score, c.score, 1e-4f) << c.what;
  }
}

TEST(VistraLiveness, OneImageRefusals) {
  Liveness handle(R"("liveness": "m")");
  Image colour = bgr(200), deep = allocate(200, 150, VISTRA_PIXEL_GREY16), tiny = grey(8, 7);
  const std::vector<float> small = face_points(21, 60, 40, 6, 20);  // 7 pixels wide
  float score = 0;
  // Each case breaks one thing and keeps the rest valid, so the code can be traced to a single
  // check: -2 for the handle, -1 for the arguments, -6 for a pixel type the model does not take.
  struct Case {
    const char* what;
    vistra_hackness_t* h;
    const vistra_image_t* image;
    const float* points;
    int32_t count;
    float* score;
    int rc;
  } cases[] = {
      {"null handle", nullptr, colour.get(), kFace21.data(), 21, &score, -2},
      {"null image", handle.h, nullptr, kFace21.data(), 21, &score, -1},
      {"image 7 high", handle.h, tiny.get(), kFace21.data(), 21, &score, -1},
      {"null points", handle.h, colour.get(), nullptr, 21, &score, -1},
      {"20 points", handle.h, colour.get(), kFace21.data(), 20, &score, -1},
      {"points 7 wide", handle.h, colour.get(), small.data(), 21, &score, -1},
      {"null score", handle.h, colour.get(), kFace21.data(), 21, nullptr, -1},
      {"16-bit", handle.h, deep.get(), kFace21.data(), 21, &score, -6},
  };
  for (const Case& c : cases) EXPECT_EQ(vistra_hackness_detect(c.h, c.image, c.points, c.count, c.score), c.rc) << c.what;
}

TEST(VistraLiveness, PairsTakeTheCallersFirstSetForTheSecondImageWhenNoSecondSetIsGiven) {
  Liveness live2i(R"("live2i": "m")");
  Image a = bgr(200), b = bgr(160), grey_a = grey(200, 150), grey_b = grey(160, 150);
  // For the BGR pair: 200 / 1000 + 160 / 1000000 + 60 = 60.20016. With a second set the last term
  // becomes 70, that set's first x. A grey second image is cropped to 60 pixels, and its points
  // move left by the crop's edge at 40, so the first x is 60 - 40 = 20. A grey first image changes
  // only the first term, to 0.06.
  struct Case {
    const char* what;
    const vistra_image_t* first;
    const vistra_image_t* second;
    const float* second_points;
    float score;
  } cases[] = {
      {"BGR pair, one set", a.get(), b.get(), nullptr, 0.2f + 0.00016f + 60},
      {"BGR pair, two sets", a.get(), b.get(), kOther21.data(), 0.2f + 0.00016f + 70},
      // The first image's points are shifted into its crop; the second image gets them as the caller gave them.
      {"grey first image", grey_a.get(), b.get(), nullptr, 0.06f + 0.00016f + 60},
      {"grey second image", a.get(), grey_b.get(), nullptr, 0.2f + 0.00006f + 20},
  };
  for (const Case& c : cases) {
    float score = -1;
    EXPECT_EQ(vistra_hackness_common_detect(live2i.h, c.first, c.second, kFace21.data(), c.second_points, 21, &score),
              0)
        << c.what;
    EXPECT_NEAR(score, c.score, 1e-4f) << c.what;
  }
}

TEST(VistraLiveness, PairKindsAndRefusals) {
  Liveness live2i(R"("live2i": "m")"), live3d(R"("live3d": "m")"), single(R"("liveness": "m")");
  Image colour = bgr(200), plain = grey(200, 150), deep = allocate(160, 150, VISTRA_PIXEL_GREY16);
  // The points lie 6 apart vertically, which makes 7 rows with both ends counted, one below the
  // minimum.
  const std::vector<float> small = face_points(21, 60, 40, 20, 6);
  float score = 0;
  // live3d takes grey pictures as they are: no crop.
  ASSERT_EQ(vistra_hackness_common_detect(live3d.h, plain.get(), deep.get(), kFace21.data(), nullptr, 21, &score), 0);
  // Both widths appear uncropped, 200 and 160, and the first x is still 60. The second picture is
  // 16-bit, which this kind accepts and live2i refuses below.
  EXPECT_NEAR(score, 0.2f + 0.00016f + 60, 1e-4f);
  // The pixel type each pair kind takes is opposite: live3d refuses BGR and live2i refuses 16-bit,
  // both with -6. A handle for single images counts as a wrong handle, -2, like null. The second
  // set of points has to pass the same size test as the first. For the count of 22 the 106-point
  // set is passed, so the array is long enough for the count claimed.
  struct Case {
    const char* what;
    vistra_hackness_t* h;
    const vistra_image_t* first;
    const vistra_image_t* second;
    const float* points;
    const float* second_points;
    int32_t count;
    int rc;
  } cases[] = {
      {"null handle", nullptr, colour.get(), colour.get(), kFace21.data(), nullptr, 21, -2},
      {"one-image kind", single.h, colour.get(), colour.get(), kFace21.data(), nullptr, 21, -2},
      {"live3d with BGR", live3d.h, plain.get(), colour.get(), kFace21.data(), nullptr, 21, -6},
      {"live2i with 16-bit", live2i.h, colour.get(), deep.get(), kFace21.data(), nullptr, 21, -6},
      {"null second image", live2i.h, colour.get(), nullptr, kFace21.data(), nullptr, 21, -1},
      {"null first set", live2i.h, colour.get(), colour.get(), nullptr, kFace21.data(), 21, -1},
      {"second set 7 high", live2i.h, colour.get(), colour.get(), kFace21.data(), small.data(), 21, -1},
      {"22 points", live2i.h, colour.get(), colour.get(), kFace106.data(), nullptr, 22, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vistra_hackness_common_detect(c.h, c.first, c.second, c.points, c.second_points, c.count, &score), c.rc)
        << c.what;
  // Checked apart from the table, whose cases all share one valid score pointer.
  EXPECT_EQ(vistra_hackness_common_detect(live2i.h, colour.get(), colour.get(), kFace21.data(), nullptr, 21, nullptr),
            -1);
}

// ------------------------------------------------------------------ verifier

TEST(VistraVerifier, CreationPrefersTheFaceModel) {
  // Every case here is refused, so the handle must stay null throughout. The last one names a face
  // model by a number instead of a string, which is an error in the configuration (-1) and not a
  // missing model (-4).
  struct Case {
    const char* members;
    int rc;
  } cases[] = {
      {R"("liveness": "m")", -4},
      {R"("face_feature": "m", "platform": "xyz", "algorithms": "a")", -1},
      {R"("body_feature": "m", "backend": "no_such_backend")", -1},
      {R"("face_feature": 5)", -1},
  };
  for (const Case& c : cases) {
    vistra_verifier_t* h = nullptr;
    EXPECT_EQ(vistra_verifier_create(kit_config(c.members).c_str(), &h), c.rc) << c.members;
    EXPECT_EQ(h, nullptr) << c.members;
  }
  vistra_verifier_t* h = nullptr;
  if (!quorvex_plugin_exist("feature")) {
    EXPECT_EQ(vistra_verifier_create(R"({"plugin_path": "/nonexistent/", "face_feature": "m"})", &h), -4);
  }
  EXPECT_EQ(vistra_verifier_create(nullptr, &h), -1);
  EXPECT_EQ(vistra_verifier_destroy(nullptr), -1);
  EXPECT_EQ(vistra_verifier_release_result(nullptr), -1);

  Image image = bgr(200);
  const int32_t rect[4] = {60, 50, 79, 69};
  Feature f;
  // Both models are named, with the body model first in the text. The rectangle call answers -2
  // and the key-point call succeeds, so the face model was taken. With the body model alone the
  // two answers change places.
  Verifier both(R"("body_feature": "m", "face_feature": "m")");
  // A refused call leaves the pointer null, so the same holder can take the result of the next
  // call.
  EXPECT_EQ(vistra_verifier_verify_by_rect(both.h, image.get(), rect, &f.f), -2);
  EXPECT_EQ(vistra_verifier_verify_by_keypoint(both.h, image.get(), kFace21.data(), 21, &f.f), 0);
  Verifier body(R"("body_feature": "m")");
  Feature g;
  EXPECT_EQ(vistra_verifier_verify_by_keypoint(body.h, image.get(), kFace21.data(), 21, &g.f), -2);
  EXPECT_EQ(vistra_verifier_verify_by_rect(body.h, image.get(), rect, &g.f), 0);
}

// The raw answers show what reached the model. The BGR picture goes in whole with its points
// unchanged. The grey one goes in as its 60 x 96 crop, and the first x moves with it from 60 to
// 20. With 106 points only the third number changes.
TEST(VistraVerifier, FaceFeaturesComeBackAtUnitLength) {
  Verifier handle(R"("face_feature": "m")");
  Image colour = bgr(200), plain = grey(200, 150);
  Feature a, b, c;
  ASSERT_EQ(vistra_verifier_verify_by_keypoint(handle.h, colour.get(), kFace21.data(), 21, &a.f), 0);
  expect_unit_record(a.f, {200, 150, 21, 60}, "BGR as it is");
  ASSERT_EQ(vistra_verifier_verify_by_keypoint(handle.h, plain.get(), kFace21.data(), 21, &b.f), 0);
  expect_unit_record(b.f, {60, 96, 21, 20}, "GREY: its crop, the points shifted into it");
  ASSERT_EQ(vistra_verifier_verify_by_keypoint(handle.h, colour.get(), kFace106.data(), 106, &c.f), 0);
  expect_unit_record(c.f, {200, 150, 106, 60}, "106 points");
}

TEST(VistraVerifier, KeyPointRefusals) {
  Verifier face(R"("face_feature": "m")"), body(R"("body_feature": "m")");
  Image colour = bgr(200), deep = allocate(200, 150, VISTRA_PIXEL_GREY16);
  const std::vector<float> small = face_points(21, 60, 40, 6, 20);
  // Shared by all cases and checked after each one: no refusal may write a result, so it stays
  // null to the end and needs no release.
  vistra_feature_t* f = nullptr;
  // For the count of 105 the 106-point set is passed, so the refusal concerns the number itself
  // and not a short array. The body extractor gets valid arguments and still answers -2, because
  // it works on rectangles and not on key points.
  struct Case {
    const char* what;
    vistra_verifier_t* h;
    const vistra_image_t* image;
    const float* points;
    int32_t count;
    vistra_feature_t** out;
    int rc;
  } cases[] = {
      {"null handle", nullptr, colour.get(), kFace21.data(), 21, &f, -2},
      {"null image", face.h, nullptr, kFace21.data(), 21, &f, -1},
      {"null points", face.h, colour.get(), nullptr, 21, &f, -1},
      {"105 points", face.h, colour.get(), kFace106.data(), 105, &f, -1},
      {"points 7 wide", face.h, colour.get(), small.data(), 21, &f, -1},
      {"null out", face.h, colour.get(), kFace21.data(), 21, nullptr, -1},
      {"body extractor", body.h, colour.get(), kFace21.data(), 21, &f, -2},
      {"16-bit", face.h, deep.get(), kFace21.data(), 21, &f, -6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vistra_verifier_verify_by_keypoint(c.h, c.image, c.points, c.count, c.out), c.rc) << c.what;
    EXPECT_EQ(f, nullptr) << c.what;
  }
}

TEST(VistraVerifier, BodyFeaturesOfRectanglesInsideTheImage) {
  Verifier handle(R"("body_feature": "m")"), face(R"("face_feature": "m")");
  Image colour = bgr(200), plain = grey(200, 150), deep = allocate(200, 150, VISTRA_PIXEL_GREY16);
  const int32_t rect[4] = {60, 50, 79, 69};
  Feature a, b;
  ASSERT_EQ(vistra_verifier_verify_by_rect(handle.h, colour.get(), rect, &a.f), 0);
  // A rectangle brings no key points, so the count and the first x are 0 and only the picture's
  // size is left in the feature.
  expect_unit_record(a.f, {200, 150, 0, 0}, "BGR as it is");
  // Around the centre (69, 59): 1.5 x 19 to the sides, 2 x 19 up and down, to even pixels: (40, 20)-(98, 96).
  ASSERT_EQ(vistra_verifier_verify_by_rect(handle.h, plain.get(), rect, &b.f), 0);
  // The size is that of the enlarged box: 98 - 40 = 58 wide and 96 - 20 = 76 high.
  expect_unit_record(b.f, {58, 76, 0, 0}, "GREY: the crop of an enlarged box");

  vistra_feature_t* f = nullptr;
  // The edges are inclusive and must lie inside the 200 x 150 picture: 199 and 149 are the last
  // valid values, 200 and 150 are refused. Left must be below right and top below bottom, so a
  // rectangle one pixel wide, 79 to 79, is refused as well.
  struct Case {
    const char* what;
    int32_t rect[4];
    int rc;
  } cases[] = {
      {"right edge at the width", {60, 50, 200, 69}, -1},  {"bottom edge at the height", {60, 50, 79, 150}, -1},
      {"left below 0", {-1, 50, 79, 69}, -1},             {"top below 0", {60, -1, 79, 69}, -1},
      {"left not below right", {79, 50, 79, 69}, -1},     {"top not below bottom", {60, 69, 79, 69}, -1},
      {"the last column and row", {60, 50, 199, 149}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vistra_verifier_verify_by_rect(handle.h, colour.get(), c.rect, &f), c.rc) << c.what;
    EXPECT_EQ(f != nullptr, c.rc == 0) << c.what;
    // The last case does return a feature. It is released here, and the pointer goes back to null
    // so that the check for the next call starts clean and nothing is released twice.
    vistra_verifier_release_result(f);
    f = nullptr;
  }
  EXPECT_EQ(vistra_verifier_verify_by_rect(nullptr, colour.get(), rect, &f), -2);
  EXPECT_EQ(vistra_verifier_verify_by_rect(handle.h, colour.get(), nullptr, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_by_rect(handle.h, colour.get(), rect, nullptr), -1);
  // This call has two reasons to fail, the pixel type and the kind of model. It answers -6, while
  // the same handle with a BGR picture answers -2 on the next line.
  EXPECT_EQ(vistra_verifier_verify_by_rect(face.h, deep.get(), rect, &f), -6) << "the picture is checked first";
  EXPECT_EQ(vistra_verifier_verify_by_rect(face.h, colour.get(), rect, &f), -2);
  EXPECT_EQ(f, nullptr);
}

TEST(VistraVerifier, MergedFeatures) {
  Verifier handle(R"("face_feature": "m")"), body(R"("body_feature": "m")");
  Image a = bgr(200), b = bgr(160), plain = grey(200, 150);
  Feature one;
  ASSERT_EQ(vistra_verifier_verify_by_keypoint(handle.h, a.get(), kFace21.data(), 21, &one.f), 0);
  // One pointer to a set of points per image. The array has three entries, and the calls below
  // read as many as the image count they pass.
  const float* points[3] = {kFace21.data(), kFace21.data(), kFace21.data()};

  const vistra_image_t* same[2] = {a.get(), a.get()};
  Feature twice;
  ASSERT_EQ(vistra_verifier_verify_merge(handle.h, same, 2, points, 21, &twice.f), 0);
  // Adding a unit feature to itself doubles it, and scaling to unit length undoes that, so the
  // result equals the single feature.
  expect_unit_record(twice.f, values(one.f), "two identical images");

  // Each image's feature is brought to unit length before it is added, so both images weigh the
  // same whatever the length of their raw answers. The sum is left unscaled here because
  // expect_unit_record scales what it is given.
  std::vector<float> sum = unit({200, 150, 21, 60});
  const std::vector<float> second = unit({160, 150, 21, 60});
  for (size_t i = 0; i < sum.size(); ++i) sum[i] += second[i];
  const vistra_image_t* mixed[2] = {a.get(), b.get()};
  Feature merged;
  ASSERT_EQ(vistra_verifier_verify_merge(handle.h, mixed, 2, points, 21, &merged.f), 0);
  expect_unit_record(merged.f, sum, "the sum of the unit features");

  // A grey image goes to the model whole.
  const vistra_image_t* as_is[1] = {plain.get()};
  Feature whole;
  ASSERT_EQ(vistra_verifier_verify_merge(handle.h, as_is, 1, points, 21, &whole.f), 0);
  // The same picture and points give {60, 96, 21, 20} through the key-point call, which crops a
  // grey picture. Merging does not crop, so the full size and the first x of 60 remain.
  expect_unit_record(whole.f, {200, 150, 21, 60}, "grey, not cropped");

  // Stays null through all the refusals below. In the first two calls the first entry is valid and
  // the second is null, so every entry has to be checked and not just the first. A count of 0 is
  // refused for images as well as for points. A body handle or a null handle gives -2, the other
  // cases -1.
  vistra_feature_t* f = nullptr;
  const vistra_image_t* with_null[2] = {a.get(), nullptr};
  const float* null_points[2] = {kFace21.data(), nullptr};
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, with_null, 2, points, 21, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, mixed, 2, null_points, 21, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, mixed, 0, points, 21, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, mixed, 2, points, 0, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, nullptr, 2, points, 21, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, mixed, 2, nullptr, 21, &f), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(handle.h, mixed, 2, points, 21, nullptr), -1);
  EXPECT_EQ(vistra_verifier_verify_merge(body.h, mixed, 2, points, 21, &f), -2);
  EXPECT_EQ(vistra_verifier_verify_merge(nullptr, mixed, 2, points, 21, &f), -2);
  EXPECT_EQ(f, nullptr);
}

}  // namespace
