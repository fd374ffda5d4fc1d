// The analysis helpers: the sharpness score and its curve, and the crops around boxes and key points with
// their size tests, against hand-worked figures and OpenCV.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis_helpers.h"

namespace {

using vistra::InclusiveRect;
using Quorvex::Diviz::point2f_t;

// Lets unique_ptr free the image through vistra_image_release, the counterpart of
// vistra_image_allocate, also when a failed ASSERT leaves the test early.
struct ImageDeleter {
  void operator()(vistra_image_t* image) const { vistra_image_release(image); }
};
using Image = std::unique_ptr<vistra_image_t, ImageDeleter>;

// Stride 0 leaves the row length to the library, and the noise runs over stride * h bytes, row
// padding included. The same seed gives the same picture, so a test can make an unblurred twin of
// an image it has changed. stride * h covers one plane only, which is enough for GREY and BGR.
Image noise(int32_t w, int32_t h, int32_t type, uint32_t seed) {
  vistra_image_t* made = nullptr;
  EXPECT_EQ(vistra_image_allocate(w, h, 0, type, &made), 0);
  std::mt19937 rng(seed);
  for (int64_t i = 0; i < int64_t(made->stride) * h; ++i) made->data[i] = uint8_t(rng());
  return Image(made);
}

// A Mat header over the image's own pixels, not a copy: setTo, GaussianBlur and copyTo on it write
// into the image, and it must not outlive the image. A type other than BGR is read as one byte per
// pixel.
cv::Mat view(const vistra_image_t* image) {
  const int type = image->pixel_type == VISTRA_PIXEL_BGR ? CV_8UC3 : CV_8UC1;
  return cv::Mat(image->height, image->width, type, image->data, size_t(image->stride));
}

// The curve is a straight line from 0 up to x = 0.1: half way, at 0.05, it gives 0.35439485, half
// of 0.7087897. Inputs below 0 give 0 and inputs above 1 give 1.
TEST(VistraHelpers, SharpnessCurvePoints) {
  struct Case {
    float x, y;
  } cases[] = {{0.1f, 0.7087897f}, {0.5f, 0.9683448f}, {1.0f, 1.0f}, {1.7f, 1.0f}, {-0.3f, 0.0f},
               {0.0f, 0.0f},       {0.05f, 0.35439485f}, {0.7f, 0.9904658f}};
  for (const Case& c : cases) EXPECT_NEAR(vistra::sharpness_curve(c.x), c.y, 1e-6f) << c.x;
}

// Three kinds of input: a flat picture worked by hand, a BGR picture that must give exactly 1.0,
// and a blurred grey picture against the same steps redone here.
TEST(VistraHelpers, SharpnessOfImages) {
  Image flat = noise(64, 48, VISTRA_PIXEL_GREY, 1);
  view(flat.get()).setTo(117);
  // L = 0 everywhere: s = 0, z = -5, y = 0.0066929 on the curve's first segment.
  EXPECT_NEAR(vistra::image_sharpness(flat.get()), 0.0474382f, 1e-6f);
  EXPECT_EQ(vistra::image_sharpness(noise(64, 48, VISTRA_PIXEL_BGR, 2).get()), 1.0f);

  // A reference computed here with OpenCV's own resize into the same 100 x 100 work image.
  Image grain = noise(320, 240, VISTRA_PIXEL_GREY, 3);
  // Source and destination are headers over the same pixels. The destination already has the right
  // size and type, so OpenCV does not reallocate it and the blur lands in the image itself.
  // Size(0, 0) makes OpenCV derive the kernel from the sigma.
  cv::GaussianBlur(view(grain.get()), view(grain.get()), cv::Size(0, 0), 1.5);
  cv::Mat small;
  cv::resize(view(grain.get()), small, cv::Size(100, 100), 0, 0, cv::INTER_LINEAR);
  std::vector<int> lap;
  int64_t sum = 0;
  // The outermost rows and columns are left out because each value needs all four neighbours. That
  // leaves 98 x 98 = 9604 values, the divisor used below.
  for (int y = 1; y < 99; ++y)
    for (int x = 1; x < 99; ++x) {
      int v = small.at<uint8_t>(y - 1, x) + small.at<uint8_t>(y + 1, x) + small.at<uint8_t>(y, x - 1) +
              small.at<uint8_t>(y, x + 1) - 4 * small.at<uint8_t>(y, x);
      // Negative responses become 0, so only pixels darker than their neighbours count: with
      // neighbours of 100, a centre of 90 gives 40, a centre of 110 gives -40 and so 0.
      v = std::min(255, std::max(0, v));
      lap.push_back(v);
      sum += v;
    }
  // Integer division drops the fraction of the mean (100000 / 9604 is 10, not 10.41), and the
  // variance is taken around that truncated mean. A floating-point mean would give a slightly
  // smaller variance.
  const int64_t m = sum / 9604;
  int64_t var = 0;
  for (int v : lap) var += (v - m) * (v - m);
  const float s = std::sqrt(float(var) / 9604.0f);
  // A logarithmic scale: s = 0 gives z = -5 and s = 128 gives z = 5, which the logistic function
  // on the next line turns into about 0.0067 and 0.9933.
  const float z = 10.0f * std::log(1.0f + s) / std::log(129.0f) - 5.0f;
  const float expected = vistra::sharpness_curve(1.0f / (1.0f + std::exp(-z)));
  const float blurred = vistra::image_sharpness(grain.get());
  EXPECT_NEAR(blurred, expected, 1e-5f);
  // Sharper content scores higher.
  EXPECT_GT(vistra::image_sharpness(noise(320, 240, VISTRA_PIXEL_GREY, 3).get()), blurred);
}

// Every edge goes down to an even number and the right and bottom edges are exclusive, so the
// width is 50 - 2 = 48. Exact equality can be asked for because both sides score the same pixels.
TEST(VistraHelpers, RectSharpnessCropsEvenAligned) {
  Image grain = noise(200, 160, VISTRA_PIXEL_GREY, 4);
  cv::GaussianBlur(view(grain.get()), view(grain.get()), cv::Size(0, 0), 0.8);
  // (3, 5, 51, 61) is taken as (2, 4, 50, 60): a 48 x 56 crop.
  vistra_image_t* crop = nullptr;
  ASSERT_EQ(vistra_image_allocate(48, 56, 0, VISTRA_PIXEL_GREY, &crop), 0);
  Image held(crop);
  // The view already has the size and type of the copied part, so copyTo writes into the crop
  // image instead of allocating a new matrix.
  view(grain.get())(cv::Rect(2, 4, 48, 56)).copyTo(view(crop));
  EXPECT_EQ(vistra::rect_sharpness_score(grain.get(), 3, 5, 51, 61), vistra::image_sharpness(crop));
  EXPECT_EQ(vistra::rect_sharpness_score(grain.get(), 2, 4, 50, 60), vistra::image_sharpness(crop));
  // A rectangle the image cannot give: the crop fails (1.0); one that cannot be allocated gives 0.0.
  EXPECT_EQ(vistra::rect_sharpness_score(grain.get(), 190, 0, 230, 40), 1.0f);
  // The right edge 20 lies left of the left edge 40, so the width would be -20.
  EXPECT_EQ(vistra::rect_sharpness_score(grain.get(), 40, 40, 20, 60), 0.0f);
}

// The size of a box is right - left here, not one more: for 310 to 330 that is 20. Three times
// that is 60, 30 to each side of the centre 320, so 290 to 350; vertically 40 each way from 240
// gives 200 to 280.
TEST(VistraHelpers, BoxCropsAroundTargets) {
  Image frame = noise(640, 480, VISTRA_PIXEL_BGR, 5);
  struct Case {
    InclusiveRect box;
    vistra_rect_t area;  // the crop in the frame, exclusive
  } cases[] = {
      // 20 x 20 in the middle: three times the width, four times the height.
      {{310, 230, 330, 250}, {290, 200, 350, 280}},
      // A width of 64 would come out: the left edge moves by 2.
      {{310, 230, 331, 250}, {290, 200, 352, 280}},
      // Clipped at the top-left and at the bottom-right corner (and aligned to even).
      {{0, 0, 20, 20}, {0, 0, 40, 50}},
      {{620, 460, 639, 479}, {600, 430, 638, 478}},
      // Odd centre coordinates round down to even edges.
      {{101, 51, 111, 61}, {90, 36, 120, 76}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.left << "," << c.box.top << "," << c.box.right << "," << c.box.bottom);
    InclusiveRect in_crop{};
    vistra_image_t* crop = nullptr;
    ASSERT_TRUE(vistra::crop_box_converted(frame.get(), c.box, VISTRA_PIXEL_GREY, &in_crop, &crop));
    // Takes ownership before the next ASSERT, which would otherwise leave the test without
    // releasing the crop.
    Image held(crop);
    ASSERT_EQ(crop->pixel_type, VISTRA_PIXEL_GREY);
    EXPECT_EQ(crop->width, c.area.right - c.area.left);
    EXPECT_EQ(crop->height, c.area.bottom - c.area.top);
    // The box comes back relative to the crop's corner: in the first case 310 - 290 = 20 and 230 -
    // 200 = 30.
    EXPECT_EQ(in_crop.left, c.box.left - c.area.left);
    EXPECT_EQ(in_crop.top, c.box.top - c.area.top);
    EXPECT_EQ(in_crop.right, c.box.right - c.area.left);
    EXPECT_EQ(in_crop.bottom, c.box.bottom - c.area.top);
    // The pixels are OpenCV's conversion of that part of the frame.
    cv::Mat grey;
    // The reference cuts first and converts afterwards. Each grey value depends on its own pixel
    // alone, so the order makes no difference, and a largest difference of 0 means bit-exact.
    cv::cvtColor(view(frame.get())(cv::Rect(c.area.left, c.area.top, crop->width, crop->height)), grey,
                 cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(view(crop), grey, cv::NORM_INF), 0.0);
  }
  // Nothing is left of a box outside the frame.
  InclusiveRect in_crop{};
  vistra_image_t* crop = nullptr;
  EXPECT_FALSE(vistra::crop_box_converted(frame.get(), {700, 500, 720, 520}, VISTRA_PIXEL_GREY, &in_crop, &crop));
  EXPECT_EQ(crop, nullptr);
}

// The bounding box uses coordinates cut to whole numbers (300.7 to 300, 240.9 to 240), while the
// shifted points keep their fractions: 300.7 becomes 20.7.
TEST(VistraHelpers, KeypointCropsShiftThePoints) {
  Image frame = noise(640, 480, VISTRA_PIXEL_GREY, 6);
  const point2f_t points[] = {{300.7f, 220.2f}, {320.9f, 221.0f}, {310.5f, 240.9f}};
  point2f_t shifted[3];
  vistra_image_t* crop = nullptr;
  // Bounding box (300, 220, 320, 240) as a box crop: (280, 190, 340, 270).
  ASSERT_TRUE(vistra::crop_around_keypoints(frame.get(), points, 3, VISTRA_PIXEL_GREY, shifted, &crop));
  Image held(crop);
  EXPECT_EQ(crop->width, 60);
  EXPECT_EQ(crop->height, 80);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(shifted[i].x, points[i].x - 280.0f);
    EXPECT_FLOAT_EQ(shifted[i].y, points[i].y - 190.0f);
  }
  EXPECT_FALSE(vistra::crop_around_keypoints(frame.get(), points, 0, VISTRA_PIXEL_GREY, shifted, &crop));
}

// A rectangle must be at least 8 pixels each way, with both edges counted: 17 - 10 + 1 = 8 passes,
// 16 - 10 + 1 = 7 does not.
TEST(VistraHelpers, MinimumSizesAndTargetLists) {
  EXPECT_EQ(vistra::rect_min_size_check({10, 10, 17, 17}), 0);
  EXPECT_EQ(vistra::rect_min_size_check({10, 10, 16, 17}), -1);
  EXPECT_EQ(vistra::rect_min_size_check({10, 10, 17, 16}), -1);
  const point2f_t one[] = {{5.0f, 5.0f}};
  const point2f_t span[] = {{1.9f, 3.0f}, {8.2f, 10.99f}};   // truncated: 1..8 and 3..10
  const point2f_t narrow[] = {{1.9f, 3.0f}, {7.99f, 12.0f}};  // 1..7: seven pixels
  EXPECT_EQ(vistra::keypoints_extent_check(one, 1), -1);
  EXPECT_EQ(vistra::keypoints_extent_check(span, 2), 0);
  EXPECT_EQ(vistra::keypoints_extent_check(narrow, 2), -1);

  // Target sizes count both edges, unlike the crop arithmetic: 0 to 99 is 100 wide and 5 to 54 is
  // 50 high. The id is the position in the list.
  const InclusiveRect rects[] = {{10, 10, 17, 17}, {0, 5, 99, 54}};
  devod_detect_result_list_t* list = nullptr;
  ASSERT_EQ(vistra::targets_from_rects(rects, 2, 221488, &list), 0);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ((*list)[0].width, 8);
  EXPECT_EQ((*list)[0].height, 8);
  EXPECT_EQ((*list)[1].id, 1u);
  EXPECT_EQ((*list)[1].width, 100);
  EXPECT_EQ((*list)[1].height, 50);
  EXPECT_EQ((*list)[1].label, 221488u);
  EXPECT_EQ((*list)[1].confidence, 1.0f);
  EXPECT_EQ(vistra::target_list_free(list), 0);
  EXPECT_EQ(vistra::target_list_free(nullptr), -1);
  EXPECT_EQ(vistra::targets_from_rects(rects, 0, 1, &list), -1);
  // Sizes are limited to the 32-bit range instead of wrapping. The first width would be 2^32,
  // which wraps to 0 but must come out as INT32_MAX; the second would be -4294967294 and becomes
  // INT32_MIN.
  const InclusiveRect extreme[] = {{INT32_MIN, 0, INT32_MAX, 9}, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}};
  ASSERT_EQ(vistra::targets_from_rects(extreme, 2, 1420, &list), 0);
  EXPECT_EQ((*list)[0].width, INT32_MAX);
  EXPECT_EQ((*list)[0].height, 10);
  EXPECT_EQ((*list)[1].width, INT32_MIN);
  vistra::target_list_free(list);

  struct Label {
    int32_t target_class;
    int64_t label;
  } labels[] = {{1, 37017}, {2, 221488}, {3, 2125610}, {4, 1420}, {5, 11442}, {0, -1}, {6, -1}};
  // Classes outside 1 to 5 give -1.
  for (const Label& l : labels) EXPECT_EQ(vistra::class_to_label(l.target_class), l.label);

  // All points go into one target, labelled 37017 like class 1 above. Its coordinates stay
  // untruncated, unlike in the extent check, and it has no point scores.
  vistra::KeypointTargets* kp = vistra::targets_from_keypoints(span, 2);
  ASSERT_NE(kp, nullptr);
  ASSERT_EQ(kp->count, 1u);
  EXPECT_EQ((*kp)[0].label, 37017u);
  ASSERT_EQ((*kp)[0].points.count, 2u);
  EXPECT_EQ((*kp)[0].points[1].y, 10.99f);
  EXPECT_EQ((*kp)[0].point_scores.count, 0u);
  vistra::keypoint_targets_free(kp);
}

// Folder packages: meta.json and, when given, parameters.json.
std::string package(const std::string& name, const char* parameters) {
  // The process id keeps parallel runs apart and is the prefix the clean-up at the end of the test
  // looks for.
  const std::string dir = "/tmp/vistra_helpers_" + std::to_string(getpid()) + "_" + name;
  // The result is not checked because a name may be used again: "good" is packaged several times.
  // Its files are then overwritten, but a parameters.json from an earlier call stays when none is
  // given.
  mkdir(dir.c_str(), 0700);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // path is returned.
  std::ofstream(dir + "/meta.json") << R"({"version": {"major": 3, "minor": 7, "patch": 12}, "model_type": "t"})";
  if (parameters) std::ofstream(dir + "/parameters.json") << parameters;
  return "folder://" + dir;
}

TEST(VistraHelpers, ScoreRemapFromPackages) {
  Quorvex::DB::remap_score_t remap;
  ASSERT_EQ(vistra::load_score_remap(
                package("good", R"({"SrcPoints": [0.2, 0.5, 0.9], "DstPoints": [0.1, 0.6, 1]})").c_str(), &remap),
            0);
  ASSERT_EQ(remap.src_points.count, 3u);
  EXPECT_FLOAT_EQ(remap.dst_points[1], 0.6f);
  // Linear between the points and constant beyond the ends: 0.35 is half way from 0.2 to 0.5 and
  // so gives half way from 0.1 to 0.6, while 2.0 stays at the last value, 1.
  struct Case {
    float raw, mapped;
  } cases[] = {{0.0f, 0.1f}, {0.35f, 0.35f}, {0.7f, 0.8f}, {2.0f, 1.0f}};
  for (const Case& c : cases) {
    float out = -1;
    EXPECT_EQ(vistra::normalize_score(remap, c.raw, &out), 0);
    EXPECT_NEAR(out, c.mapped, 1e-6f) << c.raw;
  }
  uint8_t parts[3] = {};
  EXPECT_EQ(vistra::model_version_parts(package("good", nullptr).c_str(), parts), 0);
  EXPECT_EQ(parts[0], 3);
  EXPECT_EQ(parts[1], 7);
  EXPECT_EQ(parts[2], 12);

  // In turn: lists of unequal length, an object in place of a list, a missing list, text that does
  // not parse, and no file at all.
  const char* refused[] = {R"({"SrcPoints": [1, 2, 3, 4, 5], "DstPoints": [1, 2, 3, 4]})",
                           R"({"SrcPoints": [1, 2], "DstPoints": {"a": 1, "b": 2}})", R"({"SrcPoints": [1]})",
                           "not json", nullptr};
  int n = 0;
  for (const char* parameters : refused) {
    Quorvex::DB::remap_score_t r;
    // The counter gives each case its own folder, so the last one cannot find a parameters.json
    // left by another.
    EXPECT_EQ(vistra::load_score_remap(package("bad" + std::to_string(n++), parameters).c_str(), &r), -1)
        << (parameters ? parameters : "no parameters.json");
  }
  EXPECT_EQ(vistra::load_score_remap("/nonexistent/model.zip", &remap), -1);
  EXPECT_EQ(vistra::load_score_remap(package("good", nullptr).c_str(), nullptr), -1);
  Quorvex::DB::remap_score_t empty;
  float out = 0;
  // A remap that was never loaded has no points to interpolate between and is refused.
  EXPECT_EQ(vistra::normalize_score(empty, 0.5f, &out), -1);
  for (const auto& e : std::filesystem::directory_iterator("/tmp"))
    if (e.path().filename().string().rfind("vistra_helpers_" + std::to_string(getpid()) + "_", 0) == 0)
      std::filesystem::remove_all(e.path());
}

}  // namespace
