// Reading "parameters.json" into the detection parameters.
#include <gtest/gtest.h>

#include "detection_parameters.h"

using drovak::DetectorParameters;
using drovak::parse_parameters;

namespace {

// For texts that must be accepted. A refusal is recorded as a non-fatal failure that prints the
// text, and p is still returned, so the caller's own checks run on.
DetectorParameters parsed(const std::string& text) {
  DetectorParameters p;
  EXPECT_TRUE(parse_parameters(&p, text)) << text;
  return p;
}

}  // namespace

// A pair reads as [short side, long side]. The other values come from members the text lacks, so
// this pins what a missing member means; mean 0 and std 1, for instance, leave pixel values
// unchanged.
TEST(DetectionParameters, OnlyAScalePairGivesTheDefaults) {
  const auto p = parsed(R"({"scale": [[320, 640]]})");
  EXPECT_EQ(p.short_side, 320);
  EXPECT_EQ(p.long_side, 640);
  EXPECT_EQ(p.resize_type, "");
  EXPECT_EQ(p.input_image_format, "rgb24");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.mean[i], 0.f);
    EXPECT_EQ(p.std[i], 1.f);
    EXPECT_EQ(p.pad[i], 0.f);
  }
  EXPECT_EQ(p.level_count, 1);
  EXPECT_EQ(p.score_threshold, -1.0f);
  EXPECT_TRUE(p.single_stage);
  EXPECT_FALSE(p.filter_enabled);
  EXPECT_EQ(p.darkness_threshold, 255);
  EXPECT_FALSE(p.equalize_dark_frames);
  EXPECT_TRUE(p.iou_max);
  // Zero only while there is no "det" section; an empty section already turns the scales into 1,
  // as the next but one test checks.
  EXPECT_EQ(p.box_delta_scales[0], 0.f);
}

TEST(DetectionParameters, TextsWithoutADocumentOrAnInputSizeAreRefusedAndChangeNothing) {
  // "{}" is a valid document but names no size, and [[320]] has a short side without a long one,
  // so both are refused just like text that is not JSON.
  for (const char* text : {"", "not json", "{}", R"({"scale": []})", R"({"scale": [[320]]})"}) {
    DetectorParameters p;
    // Set before the call, so a parser that resets or partly fills the struct before it refuses is
    // caught.
    p.resize_type = "kept";
    EXPECT_FALSE(parse_parameters(&p, text)) << text;
    EXPECT_EQ(p.resize_type, "kept");
  }
}

TEST(DetectionParameters, MeanAndStdFollowTheChannelOrder) {
  // With "bgr" the listed mean is reversed, 104, 117, 123 becoming 123, 117, 104; "rgb24" or no
  // format keeps the order. The pad is what a zero pixel becomes after normalising, (0 - mean) /
  // std: mean 128 and std 2 give -64. A list of one number fills all three channels.
  struct Case {
    const char* text;
    float mean[3];
    float pad[3];
  } cases[] = {
      {R"({"scale": [[1, 1]], "image_mean": [104, 117, 123], "inputimage_format": "bgr"})", {123, 117, 104}, {-123, -117, -104}},
      {R"({"scale": [[1, 1]], "image_mean": [104, 117, 123], "inputimage_format": "rgb24"})", {104, 117, 123}, {-104, -117, -123}},
      {R"({"scale": [[1, 1]], "image_mean": [104, 117, 123]})", {104, 117, 123}, {-104, -117, -123}},
      {R"({"scale": [[1, 1]], "image_mean": [128], "image_std": [2]})", {128, 128, 128}, {-64, -64, -64}},
  };
  for (const auto& c : cases) {
    const auto p = parsed(c.text);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p.mean[i], c.mean[i]) << c.text;
      EXPECT_EQ(p.pad[i], c.pad[i]) << c.text;
    }
  }
}

TEST(DetectionParameters, SectionsClassesAndFlags) {
  // The flag alone does not switch equalizing on; it also takes a threshold, which is cut to a
  // whole number, 40.7 to 40.
  auto p = parsed(R"({"scale": [[1, 1]], "equalize_hist": true})");
  EXPECT_FALSE(p.equalize_dark_frames);
  EXPECT_EQ(p.darkness_threshold, 255);
  p = parsed(R"({"scale": [[1, 1]], "equalize_hist": true, "equalize_threshold": 40.7})");
  EXPECT_TRUE(p.equalize_dark_frames);
  EXPECT_EQ(p.darkness_threshold, 40);
  // The table is keyed by index, and an entry without one takes its position in the list, so the
  // second class lands at 1.
  p = parsed(R"({"scale": [[1, 1]], "class": [{"id": 37017}, {"id": 221488}]})");
  ASSERT_EQ(p.class_table.size(), 2u);
  EXPECT_EQ(p.class_table.at(0).id, 37017);
  EXPECT_EQ(p.class_table.at(1).id, 221488);
  EXPECT_EQ(p.class_table.at(1).index, 1);
  // Two entries with the same index share one slot, and the later one, id 6, stays.
  p = parsed(R"({"scale": [[1, 1]], "class": [{"id": 5, "index": 1}, {"id": 6, "index": 1}]})");
  ASSERT_EQ(p.class_table.size(), 1u);
  EXPECT_EQ(p.class_table.at(1).id, 6);
  EXPECT_FALSE(parsed(R"({"scale": [[1, 1]], "nms_cal": "IoU"})").iou_max);
  EXPECT_TRUE(parsed(R"({"scale": [[1, 1]], "nms_cal": "IoU-max"})").iou_max);
  // The mere presence of "det" ends single-stage mode, even when the section is empty.
  p = parsed(R"({"scale": [[1, 1]], "det": {}})");
  EXPECT_FALSE(p.single_stage);
  EXPECT_EQ(p.det_threshold, 0.f);
  for (float s : p.box_delta_scales) EXPECT_EQ(s, 1.f);
  p = parsed(R"({"scale": [[1, 1]], "det": {"det_stds": [0.1, 0.1, 0.2, 0.2, 9]}, "equalize_hist_global": true,
                 "filter": {"det_thres_high": 0.9, "filter_thres": 0.4}})");
  EXPECT_EQ(p.box_delta_scales[2], 0.2f);
  EXPECT_TRUE(p.filter_enabled);
  EXPECT_EQ(p.high_score_threshold, 0.9f);
  EXPECT_EQ(p.filter_threshold, 0.4f);
  EXPECT_FALSE(p.equalize_global);  // only inside "filter"
  // Both pairs are kept in the order given, since callers choose one by its position. The "rpn"
  // threshold replaces the default of -1.
  p = parsed(R"({"scale": [[288, 640], [576, 1280]], "rpn": {"rpn_pre_topk": 300, "rpn_aft_topk": 50,
                 "rpn_nms": 0.3, "rpn_thres": 0.5}, "resize_type": 7})");
  ASSERT_EQ(p.scale_pairs.size(), 2u);
  EXPECT_EQ(p.scale_pairs[1], (std::vector<int32_t>{576, 1280}));
  EXPECT_EQ(p.candidate_limit, 300);
  EXPECT_EQ(p.keep_limit, 50);
  EXPECT_EQ(p.proposal_overlap, 0.3f);
  EXPECT_EQ(p.score_threshold, 0.5f);
  EXPECT_EQ(p.resize_type, "");  // a non-string reads as the empty string
}

TEST(DetectionParameters, AnchorLayouts) {
  // Two levels without "multi_anchors": one anchor per level.
  auto p = parsed(R"({"scale": [[1, 1]], "rpn_output_name": [["b0", "s0"], ["b1", "s1"]],
                      "anchors": [[0, 0, 15, 15], [0, 0, 31, 31]]})");
  // The number of "rpn_output_name" entries sets the level count, and that count decides how a
  // flat anchor list is read: here the second anchor belongs to level 1.
  EXPECT_EQ(p.level_count, 2);
  EXPECT_EQ(p.output_level_names[1], (std::vector<std::string>{"b1", "s1"}));
  ASSERT_EQ(p.anchors.size(), 2u);
  ASSERT_EQ(p.anchors[1].size(), 1u);
  EXPECT_EQ(p.anchors[1][0][2], 31.f);
  // One level: the elements are that level's anchors.
  p = parsed(R"({"scale": [[1, 1]], "anchors": [[-12, -12, 11, 11], [-20, -20, 15, 15]]})");
  ASSERT_EQ(p.anchors.size(), 1u);
  ASSERT_EQ(p.anchors[0].size(), 2u);
  EXPECT_EQ(p.anchors[0][1][0], -20.f);
  // Multi-anchor layout: levels of anchors.
  p = parsed(R"({"scale": [[1, 1]], "multi_anchors": true, "anchors": [[[0, 0, 7, 7], [0, 0, 9, 9]], [[0, 0, 15, 15]]]})");
  // The extra nesting carries the levels itself, so they may hold different numbers of anchors,
  // here two and one.
  ASSERT_EQ(p.anchors.size(), 2u);
  EXPECT_EQ(p.anchors[0].size(), 2u);
  EXPECT_EQ(p.anchors[1][0][3], 15.f);
}
