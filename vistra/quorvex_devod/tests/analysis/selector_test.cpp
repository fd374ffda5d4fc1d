// The selector: its crop arithmetic, the per-track keeping of the best records, pops, the crops' memory
// and formats, and the handle's operations and C functions.
#include "analysis_support.h"
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "modules/selector/selector.h"

namespace {

using namespace Quorvex::Diviz;
using analysistest::face;
using analysistest::flat_frame;
using Quorvex::Frame;
using Quorvex::DB::vector;

// The ratio widens the box on each side by that share of its own size. For the first row, x = 100
// - 40 = 60 and width = 80 + 2 x 40 = 160; y = 100 - 50 = 50 and height = 200. In the second, the
// bottom edge 5 + 100 + 50 = 155 becomes 154. Width and height are made even, while an odd origin
// such as 101 stays.
TEST(Selector, CropRectangles) {
  const struct {
    float ratio;
    int32_t left, top, width, height;
    crop_rect_t want;
  } rows[] = {
      {1.0f, 100, 100, 80, 100, {60, 50, 160, 200}},
      {1.0f, 10, 5, 80, 100, {0, 0, 130, 154}},   // origin clipped, height made even
      {1.0f, 600, 100, 80, 100, {560, 50, 80, 200}},  // at the right edge: cut to the frame's width
      {1.0f, 600, 420, 80, 100, {560, 370, 80, 110}},  // and the bottom edge
      {0.0f, 101, 101, 81, 99, {101, 101, 80, 98}},
      {0.5f, 0, 0, 640, 480, {0, 0, 640, 480}},
  };
  for (const auto& row : rows) {
    const crop_rect_t r = selector_crop_rect(row.ratio, 640, 480, row.left, row.top, row.width, row.height);
    EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}),
              (std::vector<int32_t>{row.want.x, row.want.y, row.want.width, row.want.height}))
        << row.left << "," << row.top;
  }
  // A box beyond the frame gives no crop.
  EXPECT_LE(selector_crop_rect(1.0f, 640, 480, 700, 10, 20, 20).width, 0);
  float scale;
  int32_t w, h;
  // The limit applies to the shorter side, and the scale is a divisor: 800 / 500 = 1.6, then 1000
  // / 1.6 = 625, made even as 624.
  selector_crop_scale(500, 1000, 800, &scale, &w, &h);
  EXPECT_FLOAT_EQ(scale, 1.6f);
  EXPECT_EQ(w, 624);
  EXPECT_EQ(h, 500);
  // The shorter side is exactly at the limit, so nothing is scaled although the width is above it.
  selector_crop_scale(500, 600, 500, &scale, &w, &h);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(w, 600);
}

// Sets the module up directly, without a handle. EXPECT is used because ASSERT cannot stand in a
// function that returns a value. The parsed document ends with this function, so init has to take
// what it needs from it.
std::unique_ptr<Selector> make_selector(const std::string& settings) {
  std::unique_ptr<Selector> s(new Selector());
  Quorvex::Qvon::Value doc = qvon_parse_string("{\"modules\": {\"selector\": " + settings + "}}");
  EXPECT_EQ(s->init(doc.Ref()), 0);
  return s;
}

// The single point lies on the corner of the box at 100, 100 used below, so a crop's shift and
// scale can be read off it.
face_quality_t scored(float q) {
  face_quality_t r;
  r.quality = q;
  r.align.points.push_back({100, 100});
  return r;
}

// Targets and qualities are matched by index, so both lists are built from the same items in one
// pass.
int push(Selector& s, const Frame& f1, const Frame& f2, std::initializer_list<std::pair<detect_result_t, float>> items) {
  vector<detect_result_t> targets;
  vector<face_quality_t> qualities;
  for (const auto& item : items) {
    targets.push_back(item.first);
    qualities.push_back(scored(item.second));
  }
  return s.push(f1, f2, targets, qualities);
}

// Takes the records out of the selector, so a second call for the same track finds nothing. The
// result is sorted because the tests do not rely on the order in which records are handed back.
std::vector<std::pair<uint32_t, float>> popped(Selector& s, int32_t id) {
  vector<selector_result_t> out;
  EXPECT_EQ(s.pop(id, &out), 0);
  std::vector<std::pair<uint32_t, float>> got;
  for (const selector_result_t& r : out) got.emplace_back(r.target.id, r.score);
  std::sort(got.begin(), got.end());
  return got;
}

using Held = std::vector<std::pair<uint32_t, float>>;

TEST(Selector, KeepsTheBestPerTrackUntilPopped) {
  const Frame frame = flat_frame(QUORVEX_PIX_FMT_BGR24, 640, 480, 9);
  auto one_owner = make_selector("{}");
  Selector& one = *one_owner;
  ASSERT_EQ(push(one, frame, Frame(), {{face(4, 0, 0, 20, 20), 0.5f}}), 0);
  ASSERT_EQ(push(one, frame, Frame(), {{face(4, 0, 0, 20, 20), 0.5f}}), 0);  // equal: refused
  // With no capacity set, one record is kept per track: 0.7 replaces the 0.5 held so far, and 0.6
  // is then too low.
  ASSERT_EQ(push(one, frame, Frame(), {{face(4, 0, 0, 20, 20), 0.7f}, {face(4, 0, 0, 20, 20), 0.6f}}), 0);
  EXPECT_EQ(popped(one, 4), (Held{{4, 0.7f}}));
  EXPECT_EQ(popped(one, 4), Held{});

  auto two_owner = make_selector(R"({"capacity": 2})");
  Selector& two = *two_owner;
  // Track 1 fills up with 0.3 and 0.1, then 0.4 pushes out the 0.1. Track 2 has its own two places
  // and keeps both 0.2 and 0.25.
  ASSERT_EQ(push(two, frame, Frame(),
                 {{face(1, 0, 0, 20, 20), 0.3f}, {face(2, 0, 0, 20, 20), 0.2f}, {face(1, 0, 0, 20, 20), 0.1f},
                  {face(1, 0, 0, 20, 20), 0.4f}, {face(2, 0, 0, 20, 20), 0.25f}}),
            0);
  // An unknown track is no error: the status is 0 and the list is empty.
  EXPECT_EQ(popped(two, 77), Held{});
  // -1 takes the records of all tracks at once.
  EXPECT_EQ(popped(two, -1), (Held{{1, 0.3f}, {1, 0.4f}, {2, 0.2f}, {2, 0.25f}}));
  EXPECT_EQ(popped(two, -1), Held{});
  // Failures.
  EXPECT_EQ(push(two, Frame(), frame, {{face(1, 0, 0, 20, 20), 0.3f}}), -1);
  EXPECT_EQ(two.pop(-1, nullptr), -1);
}

TEST(Selector, CropsShareTheFrameConvertAndScale) {
  const Frame frame1 = flat_frame(QUORVEX_PIX_FMT_BGR24, 640, 480, 9);
  const Frame frame2 = flat_frame(QUORVEX_PIX_FMT_GRAY, 640, 480, 3);
  auto s_owner = make_selector(R"({"crop_image": true, "keep_full_image": true})");
  Selector& s = *s_owner;
  ASSERT_EQ(push(s, frame1, frame2, {{face(5, 100, 100, 80, 100), 0.5f}}), 0);
  vector<selector_result_t> out;
  ASSERT_EQ(s.pop(5, &out), 0);
  ASSERT_EQ(out.size(), 1u);
  const selector_result_t& r = out[0];
  ASSERT_TRUE(r.crop1.IsValid() && r.crop2.IsValid());
  EXPECT_EQ(r.crop1->width, 160);
  EXPECT_EQ(r.crop1->height, 200);
  // The crop starts at x = 60, y = 50, with 3 bytes per bgr24 pixel. Equal addresses prove that it
  // points into the frame's own pixels and is no copy; the grey frame below has 1 byte per pixel.
  EXPECT_EQ(r.crop1->planes[0], frame1->planes[0] + 50 * frame1->strides[0] + 60 * 3);
  EXPECT_EQ(r.crop2->planes[0], frame2->planes[0] + 50 * frame2->strides[0] + 60);
  EXPECT_EQ(r.image->planes[0], frame1->planes[0]);
  // Points move into crop coordinates: 100 - 60 = 40 and 100 - 50 = 50.
  EXPECT_FLOAT_EQ(r.quality.align.points[0].x, 40.0f);
  EXPECT_FLOAT_EQ(r.quality.align.points[0].y, 50.0f);

  // A larger crop than max_size is scaled down; YUV becomes bgr24, 16-bit grey becomes grey.
  auto small_owner = make_selector(R"({"crop_image": true, "max_size": 100})");
  Selector& small = *small_owner;
  const Frame nv12 = flat_frame(QUORVEX_PIX_FMT_NV12, 640, 480, 128);
  const Frame deep = flat_frame(QUORVEX_PIX_FMT_GRAY16LE, 640, 480, 0x40);
  ASSERT_EQ(push(small, nv12, deep, {{face(6, 100, 100, 80, 100), 0.5f}}), 0);
  // `out` still holds the record of track 5. The size of 1 below shows that pop replaces the
  // list's contents and does not append.
  ASSERT_EQ(small.pop(6, &out), 0);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(out[0].crop1.IsValid() && out[0].crop2.IsValid());
  EXPECT_EQ(out[0].crop1->pixel_format, QUORVEX_PIX_FMT_BGR24);
  EXPECT_EQ(out[0].crop2->pixel_format, QUORVEX_PIX_FMT_GRAY);
  // The crop is 160 x 200, so the scale is 160 / 100 = 1.6; 200 / 1.6 = 125 is made even as 124.
  EXPECT_EQ(out[0].crop1->width, 100);
  EXPECT_EQ(out[0].crop1->height, 124);
  EXPECT_EQ(out[0].crop2->planes[0][0], 0x40);
  // keep_full_image is not set for this selector, so the whole frame is not kept.
  EXPECT_FALSE(out[0].image.IsValid());
  // Points are shifted first and then divided by the same scale: 40 / 1.6 = 25 and 50 / 1.6 =
  // 31.25.
  EXPECT_FLOAT_EQ(out[0].quality.align.points[0].x, 25.0f);
  EXPECT_FLOAT_EQ(out[0].quality.align.points[0].y, 31.25f);
  // A box outside the frame: the record is kept without crops.
  ASSERT_EQ(push(small, nv12, Frame(), {{face(8, 900, 100, 80, 100), 0.5f}}), 0);
  ASSERT_EQ(small.pop(8, &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].crop1.IsValid());
}

TEST(Selector, HandleOperationsAndCFunctions) {
  const char* const cfg = R"({"modules": {"selector": {"capacity": 2, "crop_image": true}}})";
  CDevod handle(cfg, 0, nullptr);
  ASSERT_EQ(handle.GetLastError(), 0);
  const Frame frame = flat_frame(QUORVEX_PIX_FMT_BGR24, 320, 240, 9);
  vector<detect_result_t> targets;
  targets.push_back(face(3, 10, 10, 40, 40));
  targets.push_back(face(4, 100, 10, 40, 40));
  vector<float> scores;
  scores.push_back(0.5f);
  devodtest::pointcuts();
  // Counts that differ: -1, untraced, the last error kept.
  EXPECT_EQ(handle.SelectorPush(Frame(), targets, scores), -1);
  // Two targets with one score are turned away before the module is asked, so no error is
  // recorded.
  EXPECT_EQ(handle.GetLastError(), 0);
  EXPECT_EQ(devodtest::pointcuts().find("SelectorPush"), std::string::npos);
  scores.push_back(0.25f);
  // The counts now agree and the call gets as far as the module, which refuses the empty frame.
  EXPECT_EQ(handle.SelectorPush(Frame(), targets, scores), -1);
  EXPECT_EQ(handle.GetLastError(), -1);  // the module's own failure is kept

  devod_handle_t h = nullptr;
  ASSERT_EQ(devod_handle_create(cfg, 0, nullptr, &h), 0);
  // The C function takes no length for the scores, so the array must have one entry for each
  // target.
  const float c_scores[2] = {0.5f, 0.25f};
  EXPECT_EQ(devod_select_push(nullptr, frame.get(), &targets, c_scores), -2);
  ASSERT_EQ(devod_select_push(h, frame.get(), &targets, c_scores), 0);
  vector<face_quality_t> qualities;
  qualities.push_back(scored(0.9f));
  qualities.push_back(scored(0.1f));
  // The second push goes to the same tracks and fills their second place: track 3 now holds 0.5
  // and 0.9, track 4 holds 0.25 and 0.1. The second frame may be null, which is why crop2 is null
  // below.
  ASSERT_EQ(devod_face_select_push(h, frame.get(), nullptr, &targets, &qualities), 0);
  devod_selector_result_list_t* out = nullptr;
  EXPECT_EQ(devod_select_pop(h, 3, nullptr), -1);
  ASSERT_EQ(devod_select_pop(h, 3, &out), 0);
  ASSERT_EQ(out->size(), 2u);
  float best = 0.0f;
  for (const devod_selector_result_t& r : *out) {
    EXPECT_EQ(r.target.id, 3u);
    ASSERT_NE(r.crop1, nullptr);
    EXPECT_EQ(r.crop2, nullptr);
    // The best score is searched for, since the order of the list is not relied on.
    best = std::max(best, r.score);
  }
  EXPECT_FLOAT_EQ(best, 0.9f);
  devod_release_selector_result_list(out);
  out = nullptr;
  // Track 3 was emptied by the pop above, so only track 4 is left for -1 to take.
  ASSERT_EQ(devod_select_pop(h, -1, &out), 0);
  EXPECT_EQ(out->size(), 2u);  // track 4: 0.25 and 0.1
  devod_release_selector_result_list(out);
  devod_release_selector_result_list(nullptr);
  devod_handle_release(h);
}

}  // namespace
