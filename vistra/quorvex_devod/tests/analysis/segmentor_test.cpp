// The segmentor: its configuration, the request it sends, the semantic map it hands back, its failures and
// the C function.
#include "analysis_support.h"
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "modules/segmentor/segmentor.h"

namespace {

using namespace Quorvex::Diviz;
using analysistest::qkit_entry;
using analysistest::qkit_log;
using Quorvex::Frame;

// The model is always registered as "s", so any other `key` makes the segmentor name a model that
// does not exist.
std::string config(const std::string& kit = "{}", const std::string& key = "s") {
  return R"({"modules": {"segmentor": {"module": ")" + key + R"("}}, "models": {"s": )" +
         qkit_entry("segmentor", kit) + "}}";
}

// Columns 0 to 19 hold 10 and columns 20 to 39 hold 200. The kit's map answers 0 for the dark half
// and 1 for the bright one. Rows are filled one by one because a stride may be wider than the
// picture.
Frame half_lit() {
  Frame f = analysistest::flat_frame(QUORVEX_PIX_FMT_GRAY, 40, 20, 10);
  for (int y = 0; y < 20; ++y) memset(f->planes[0] + y * f->strides[0] + 20, 200, 20);
  return f;
}

TEST(Segmentor, MapFailuresAndCFunction) {
  CDevod missing(config("{}", "nothing"), 0, nullptr);
  EXPECT_EQ(missing.GetLastError(), 75);

  CDevod handle(config(), 0, nullptr);
  ASSERT_EQ(handle.GetLastError(), 0);
  // Empties the log, so that the exact comparisons below see only what follows.
  qkit_log("segmentor");
  const Frame frame = half_lit();
  EXPECT_EQ(handle.Segmentor(frame, nullptr), -1);
  EXPECT_EQ(handle.Segmentor(Frame(), nullptr), -1);
  EXPECT_EQ(qkit_log("segmentor"), "");  // the annotator was not asked
  Frame map;
  ASSERT_EQ(handle.Segmentor(frame, &map), 0);
  EXPECT_EQ(qkit_log("segmentor"), "segmentor 1 image image_id\n");
  ASSERT_TRUE(map.IsValid());
  EXPECT_EQ(map->width, 40);
  // x = 5 lies in the dark half, x = 25 on the next line in the bright one.
  EXPECT_EQ(map->planes[0][5], 0);
  EXPECT_EQ(map->planes[0][5 * map->strides[0] + 25], 1);

  // An answer without a map: 0 and an empty frame; a failing annotator leaves the result alone.
  CDevod no_map(config(R"({"drop_map": true})"), 0, nullptr);
  ASSERT_EQ(no_map.Segmentor(frame, &map), 0);
  EXPECT_FALSE(map.IsValid());
  CDevod failing(config(R"({"status": 3})"), 0, nullptr);
  // Filled beforehand, so that an untouched result can be told from a cleared one.
  map = frame;
  EXPECT_EQ(failing.Segmentor(frame, &map), 3);
  EXPECT_EQ(failing.GetLastError(), 3);
  EXPECT_EQ(map.get(), frame.get());

  devod_handle_t h = nullptr;
  ASSERT_EQ(devod_handle_create(config().c_str(), 0, nullptr, &h), 0);
  quorvex_frame_t* out = nullptr;
  EXPECT_EQ(devod_segmentor_process(nullptr, frame.get(), &out), -2);
  EXPECT_EQ(devod_segmentor_process(h, frame.get(), nullptr), -1);
  EXPECT_EQ(devod_segmentor_process(h, nullptr, &out), -1);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(devod_segmentor_process(h, frame.get(), &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->planes[0][39], 1);
  // A pointer that already holds a frame is refused, which keeps the first map from being lost.
  quorvex_frame_t* again = out;
  EXPECT_EQ(devod_segmentor_process(h, frame.get(), &again), -1);
  // The map belongs to the caller, who frees it.
  quorvex_frame_free(&out);
  devod_handle_release(h);
}

}  // namespace
