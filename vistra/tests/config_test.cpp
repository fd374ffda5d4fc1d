/*
 * Checks how a JSON configuration text becomes the tracker's configuration text, how tracker
 * parameters are checked before they replace the defaults, and how detections are filtered. The
 * configuration cases mostly run through one helper that parses the text into lists and passes
 * them to the builder. The tracker defaults are state that outlives a call, so the test that
 * changes them writes the old values back at its end. The filter cases bring their own limits and
 * do not depend on those defaults.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "config.h"
#include "result_filter.h"
#include "vistra.h"

namespace {

// Builds only if the parse succeeded, and reports the first non-zero code through the optional
// pointer. A failure comes back as an empty string.
std::string built(const char* json, int32_t period = 7, int32_t drop = 32, int* code = nullptr) {
  vistra::ListMap lists;
  int rc = vistra::parse_config_lists(json, &lists);
  char* text = nullptr;
  if (rc == 0) rc = vistra::build_tracker_config(lists, period, drop, &text);
  if (code) *code = rc;
  // The pointer stays null when the parse fails, and a std::string must not be built from null.
  // The copy has to be made before the free.
  std::string out = text ? text : "";
  free(text);
  return out;
}

TEST(VistraConfig, DesktopConfigurationBuildsTheExactText) {
  // Comparing the whole text pins key order and the escaped quotes in the path. "param" is
  // accepted here but leaves no trace in the output.
  EXPECT_EQ(built(R"({"drovak": "/m/face \"x\".zip", "param": {"max_face_num": 8}})"),
            R"({"modules":{"detect_track":{"detect":["drovak0"]}},"models":{"drovak0":{"plugin":"drovak",)"
            R"("plugin_lib":"drovak.qvp","signature":"","model":"/m/face \"x\".zip","max_batch_size":1,)"
            R"("write_without_resize":true}}})");
}

TEST(VistraConfig, DetectorKindsTrackerSectionsAndPrefixes) {
  // Entries of a list are numbered from 0. When both detector kinds are given, "drovak" wins and
  // "tovar" is left out.
  std::string two = built(R"({"drovak": ["a", "b"], "tovar": "t"})");
  EXPECT_NE(two.find(R"("detect":["drovak0","drovak1"])"), std::string::npos);
  EXPECT_EQ(two.find("tovar"), std::string::npos);

  // One entry that is not a text refuses the whole configuration, even after a valid one.
  std::string tovar = built(R"({"tovar": ["t", 5]})");
  EXPECT_EQ(tovar, "");
  tovar = built(R"({"tovar": "t"})");
  EXPECT_NE(tovar.find(R"("tovar0":{"plugin":"tovar","plugin_lib":"tovar.qvp")"), std::string::npos);
  EXPECT_NE(tovar.find(R"("is_write_without_resize":true)"), std::string::npos);

  // The period 3 and drop length 12 come from the arguments, not from the JSON.
  std::string sot = built(R"({"drovak": "a", "pelmora": "p", "matcher": "m", "plugin_path": "/opt/"})", 3, 12);
  EXPECT_NE(sot.find(R"("sot_tracker":{"period":3,"depatch":[{"quorvex_id":37017,"module":"face_pelmora"}]},)"
                     R"("mot_tracker":{"drop_len":12}})"),
            std::string::npos);
  EXPECT_NE(sot.find(R"("matcher":{"module":"match_model"})"), std::string::npos);
  EXPECT_NE(sot.find(R"("plugin_lib":"/opt/drovak.qvp")"), std::string::npos);
  EXPECT_NE(sot.find(R"("face_pelmora":{"plugin":"pelmora","plugin_lib":"/opt/pelmora.qvp","signature":"",)"
                     R"("model":"p","max_batch_size":1})"),
            std::string::npos);
  // The path is put before the library name as it stands, so a directory needs its own trailing
  // slash.
  EXPECT_NE(built(R"({"drovak": "a", "plugin_path": "/opt"})").find(R"("/optdrovak.qvp")"), std::string::npos);

  // The platform alone adds nothing: "extra_cfg" appears only once "algorithms" is given too.
  std::string nxr = built(R"({"drovak": "a", "platform": "nxr", "algorithms": "im2col"})");
  EXPECT_NE(nxr.find(R"("extra_cfg":{"quorvex_nxr":{"algorithms":"im2col"}})"), std::string::npos);
  EXPECT_EQ(built(R"({"drovak": "a", "platform": "nxr"})").find("extra_cfg"), std::string::npos);
}

TEST(VistraConfig, RefusedTexts) {
  const char* refused[] = {
      R"({"pelmora": "p"})",          R"({"drovak": 3})",          R"({"drovak": []})",
      R"({"drovakk": "a"})",          R"(["drovak"])",             R"({"drovak": "a"} x)",
      R"({"drovak": "a", "platform": "cuda", "algorithms": "x"})", "",
  };
  // The -1 may come from the parse or from the build, as the helper reports both through one code.
  for (const char* text : refused) {
    int code = 0;
    built(text, 7, 32, &code);
    EXPECT_EQ(code, -1) << text;
  }
  vistra::TextMap texts;
  // The first entry of a list counts, and a repeated key does not overwrite the earlier one.
  ASSERT_EQ(vistra::parse_config_strings(R"({"drovak": ["first", "second"], "drovak": "dup"})", &texts), 0);
  EXPECT_EQ(texts["drovak"], "first");
  EXPECT_EQ(vistra::parse_config_strings(nullptr, &texts), -1);
}

TEST(VistraConfig, ParamIsValidatedBeforeItIsKept) {
  const vistra::TrackerDefaults before = vistra::tracker_defaults();
  const char* refused[] = {
      R"({"param": {"max_face_num": 0}})",    R"({"param": {"min_face_size": 500}})",
      R"({"param": {"max_face_num": 2.5}})",  R"({"param": {"max_face_num": "3"}})",
      R"({"param": {"track_period": 0}})",    R"({"param": 4})",
      R"({"param": {"min_body_size": -1}})",
  };
  // Fractions and quoted numbers are not converted but refused, and the checks below show that the
  // old values survive.
  for (const char* text : refused) EXPECT_EQ(vistra::apply_tracker_param(text), -1) << text;
  EXPECT_EQ(vistra::tracker_defaults().filter.max_face_num, before.filter.max_face_num);
  EXPECT_EQ(vistra::tracker_defaults().filter.min_face_size, before.filter.min_face_size);

  ASSERT_EQ(vistra::apply_tracker_param(R"({"param": {"max_face_num": 3, "track_period": 2}})"), 0);
  EXPECT_EQ(vistra::tracker_defaults().filter.max_face_num, 3);
  EXPECT_EQ(vistra::tracker_defaults().track_period, 2);
  // A text without "param" succeeds and changes nothing, so the 3 set above stays.
  EXPECT_EQ(vistra::apply_tracker_param(R"({"drovak": "a"})"), 0);
  EXPECT_EQ(vistra::tracker_defaults().filter.max_face_num, 3);
  char restore[200];
  snprintf(restore, sizeof restore, R"({"param": {"max_face_num": %d, "track_period": %d}})",
           before.filter.max_face_num, before.track_period);
  ASSERT_EQ(vistra::apply_tracker_param(restore), 0);
}

Quorvex::Diviz::detect_result_t face(int32_t l, int32_t t, int32_t w, int32_t h, uint32_t label = 37017) {
  return Quorvex::Diviz::detect_result_t{1, label, l, t, w, h, 0.9f};
}

TEST(VistraFilter, PositionSizeAndCountRules) {
  const vistra::FilterBlock defaults{8, 75, 500, 0, 10000, 100, 0, 0, 0, 0};
  // The expected rectangle is compared only for kept rows. Clipping keeps the far edge: left -10
  // with width 30 ends at 20, giving left 0 and width 20. Label 7 escapes the face size limits, so
  // 30 x 20 passes.
  struct Case {
    Quorvex::Diviz::detect_result_t in;
    int32_t type;
    bool kept;
    int32_t l, t, w, h;
  } cases[] = {
      {face(10, 10, 74, 100), VISTRA_PIXEL_GREY, false, 0, 0, 0, 0},
      {face(10, 10, 75, 75), VISTRA_PIXEL_GREY, true, 10, 10, 75, 75},
      {face(10, 10, 500, 500), VISTRA_PIXEL_GREY, true, 10, 10, 500, 500},
      {face(10, 10, 501, 400), VISTRA_PIXEL_GREY, false, 0, 0, 0, 0},
      {face(10, 10, 75, 77), VISTRA_PIXEL_NV12, false, 0, 0, 0, 0},  // 74 x 76 after rounding
      {face(10, 10, 77, 77), VISTRA_PIXEL_NV12, true, 10, 10, 76, 76},
      // Clipped to the frame, not moved.
      {face(-10, 5, 30, 20, 7), VISTRA_PIXEL_GREY, true, 0, 5, 20, 20},
      {face(630, 5, 30, 20, 7), VISTRA_PIXEL_GREY, true, 630, 5, 10, 20},
      {face(641, 5, 30, 20, 7), VISTRA_PIXEL_GREY, false, 0, 0, 0, 0},
      {face(640, 5, 30, 20, 7), VISTRA_PIXEL_GREY, false, 0, 0, 0, 0},  // nothing of it remains
      {face(-40, 5, 30, 20, 7), VISTRA_PIXEL_GREY, false, 0, 0, 0, 0},
      {face(5, 5, -1, 20, 7), VISTRA_PIXEL_GREY, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto kept = vistra::filter_results(&c.in, 1, 640, 600, c.type, defaults);
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u) << c.in.left << "," << c.in.width << "x" << c.in.height;
    if (c.kept) {
      EXPECT_EQ(kept[0].left, c.l);
      EXPECT_EQ(kept[0].top, c.t);
      EXPECT_EQ(kept[0].width, c.w);
      EXPECT_EQ(kept[0].height, c.h);
    }
  }
  vistra::FilterBlock two = defaults;
  two.max_face_num = 2;
  // With a limit of 2, the third result labelled 37017 (left 300) is dropped. Labels 221488 and 5
  // do not use up the limit, and the input order is kept, so id 22 lands at position 2.
  Quorvex::Diviz::detect_result_t list[] = {face(0, 0, 80, 80), face(100, 0, 80, 80, 221488), face(200, 0, 80, 80),
                                           face(300, 0, 80, 80), face(400, 0, 80, 80, 5)};
  list[2].id = 22;
  auto kept = vistra::filter_results(list, 5, 640, 600, VISTRA_PIXEL_GREY, two);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[2].id, 22u);
  EXPECT_EQ(kept[3].label, 5u);
}

}  // namespace
