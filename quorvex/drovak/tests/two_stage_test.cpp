// Two-stage detection: the proposal rows, the second stage's class choice, refinement, threshold and
// suppression, and whole requests on the synthetic two-stage containers in every format, including the
// bar-anchor container whose warm bar reaches the filter network and is dropped there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "detector_instance.h"
#include "filter_stage.h"
#include "mkmodel.h"
#include "quorvex_annotator.h"
#include "quorvex_frame.h"
#include "quorvex_init.h"
#include "qvon.h"
#include "synthframes.h"
#include "test_scenes.h"
#include "two_stage.h"

namespace fs = std::filesystem;
using drovak::DecodedBox;
using drovak::DetectionBox;

namespace {

// Three cases call drovak's row functions directly on small hand-made arrays, so every expected
// box can be worked out on paper; they need no SDK start and no model. The fixture cases go
// through the real annotator: the SDK is started, a container is written to a temporary folder and
// opened, and the answer to a request is grouped by image. The hand-made cases share Outputs and
// one set of parameters; the container cases share the fixture's annotator, where opening one
// container closes the one before it.
DecodedBox box(float x1, float y1, float x2, float y2) {
  DecodedBox b;
  b.x1 = x1;
  b.y1 = y1;
  b.x2 = x2;
  b.y2 = y2;
  return b;
}

// Second-stage outputs of n rois with two classes: scores (background, blob) and zero deltas unless given.
struct Outputs {
  // Parallel arrays per roi: 5 values in rois (image index, x1, y1, x2, y2), 8 in bbox (4 deltas
  // for each of the two classes, so blob's start at index 4) and 2 in score. Tests change them
  // between construction and decode.
  std::vector<float> rois, bbox, score;
  explicit Outputs(const std::vector<std::vector<float>>& boxes, const std::vector<float>& blob_scores) {
    for (size_t r = 0; r < boxes.size(); ++r) {
      // A box given with 4 values belongs to image 0; with 5 values the first is the image index.
      // The loop below copies the last 4 values in either case.
      rois.push_back(boxes[r].size() == 5 ? boxes[r][0] : 0.f);
      for (size_t k = boxes[r].size() - 4; k < boxes[r].size(); ++k) rois.push_back(boxes[r][k]);
      score.insert(score.end(), {1.f - blob_scores[r], blob_scores[r]});
    }
    bbox.assign(boxes.size() * 8, 0.f);
  }
  // Passes pointers into the vectors, not copies, so decode_rows writes the refined corners back
  // into rois and a test can read them afterwards.
  std::vector<std::vector<DetectionBox>> decode(drovak::DetectorParameters* p, size_t images = 1) {
    drovak::SecondStageRows o;
    o.bbox = bbox.data();
    o.bbox_row = 8;
    o.score = score.data();
    o.score_row = 2;
    o.classes = 2;
    o.rows = rois.size() / 5;
    return drovak::decode_rows(rois.data(), o, p, images);
  }
};

// Unit scales let deltas through unchanged, and class 1 is mapped to output id 7, so a label of 7
// proves the table was used instead of the raw class index.
drovak::DetectorParameters second_stage_parameters() {
  drovak::DetectorParameters p;
  p.det_threshold = 0.5f;
  p.det_overlap = 0.5f;
  for (float& s : p.box_delta_scales) s = 1.f;
  p.class_table[1] = {1, 7};
  return p;
}

}  // namespace

// A tie goes to the lower index (0.4 and 0.4 give class 1), and a best score of exactly 0 gives
// -1. The skipped class need not be the first: with class 2 skipped, its 0.9 loses to the 0.5 of
// class 1.
TEST(SecondStage, ClassIsTheFirstForegroundMaximumAboveZero) {
  struct Case {
    std::vector<float> row;
    int32_t skipped, expected;
  };
  const Case cases[] = {{{0.7f, 0.2f, 0.1f}, 0, 1},  {{0.2f, 0.4f, 0.4f}, 0, 1}, {{0.9f, 0.f, -1.f}, 0, -1},
                        {{0.1f, 0.3f, 0.6f}, 0, 2},  {{0.1f, 0.5f, 0.9f}, 2, 1}, {{0.8f}, 0, -1},
                        {{0.3f, 0.1f}, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(drovak::argmax_except(c.row.data(), static_cast<int32_t>(c.row.size()), c.skipped), c.expected)
        << c.row[0] << " skip " << c.skipped;
}

TEST(SecondStage, ProposalRowsPassTheSizeTestAndStopAtTheKeepLimit) {
  drovak::DetectorParameters p;
  p.proposal_overlap = 0.3f;
  p.keep_limit = 50;
  // Widths (x2 - x1) + 1 of 8 and 8.01: only the second is written.
  auto rows = drovak::proposal_rows({box(10, 10, 17, 30), box(50, 10, 57.01f, 30)}, p);
  // Each row is the image index followed by the unrounded corners, 5 floats in all.
  EXPECT_EQ(rows, (std::vector<float>{0, 50, 10, 57.01f, 30}));

  // A box failing the size test still suppresses the later boxes it overlaps, without counting.
  rows = drovak::proposal_rows({box(100, 100, 106, 140), box(100, 100, 107, 140), box(0, 0, 20, 20)}, p);
  EXPECT_EQ(rows, (std::vector<float>{0, 0, 0, 20, 20}));

  p.keep_limit = 3;
  std::vector<DecodedBox> many;
  // Boxes 20 wide at a step of 40 never overlap, so the keep limit alone ends the list.
  for (int i = 0; i < 10; ++i) many.push_back(box(40.f * i, 0, 40.f * i + 20, 20));
  many.insert(many.begin(), box(500, 500, 504, 504));  // too small: not counted
  rows = drovak::proposal_rows(many, p);
  // 15 floats are 3 rows. Had the small box in front used up a place, two rows would come back.
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[1], 0.f);
  // Index 11 is x1 of the third row: the box with i = 2, at 40 * 2 = 80.
  EXPECT_EQ(rows[11], 80.f);
}

TEST(SecondStage, RoisAreRefinedThresholdedAndSuppressedByTheLargerOverlap) {
  // Shared by all the blocks below. The last block changes the scales, so a block added after it
  // would run with those.
  auto p = second_stage_parameters();
  {
    SCOPED_TRACE("threshold: equal kept, sorted so the first below ends the list");
    // The scores are deliberately out of order: 0.9 and 0.5 remain, in that order, while 0.49
    // falls just under the threshold of 0.5.
    Outputs o({{0, 0, 20, 20}, {100, 0, 120, 20}, {200, 0, 220, 20}, {300, 0, 320, 20}}, {0.49f, 0.5f, 0.9f, 0.2f});
    const auto lists = o.decode(&p);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].x, 200);
    EXPECT_FLOAT_EQ(lists[0][0].score, 0.9f);
    EXPECT_EQ(lists[0][1].x, 100);
    EXPECT_EQ(lists[0][0].label, 7);  // the class table's id
    // The width is x2 - x1, 220 - 200 = 20, without the + 1 that the proposal size test uses.
    EXPECT_EQ(lists[0][0].width, 20);
  }
  {
    SCOPED_TRACE("nested: small IoU but the inner box is covered, so the weaker one goes");
    // Counting pixels, the outer box has 10000 and the inner ones 900 and 400, so the IoU is at
    // most 0.09, far below the limit of 0.5. Measured against the inner box's own area the overlap
    // is 1, which removes the 0.6 box. The two inner boxes do not touch, so both stay.
    Outputs o({{0, 0, 99, 99}, {10, 10, 39, 39}, {60, 60, 79, 79}}, {0.6f, 0.8f, 0.7f});
    const auto lists = o.decode(&p);
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].x, 10);
    EXPECT_EQ(lists[0][1].x, 60);
  }
  {
    SCOPED_TRACE("equal scores: the lower roi first; the same boxes on two images do not suppress");
    // The last roi repeats the second one on image 0 and is dropped. The third has the same
    // corners but belongs to image 1, where it is the only box.
    Outputs o({{0, 200, 0, 220, 20}, {0, 100, 0, 120, 20}, {1, 100, 0, 120, 20}, {0, 100, 0, 120, 20}},
              {0.75f, 0.75f, 0.75f, 0.75f});
    const auto lists = o.decode(&p, 2);
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].x, 200);
    EXPECT_EQ(lists[0][1].x, 100);
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].x, 100);
  }
  {
    SCOPED_TRACE("deltas scaled by det_stds move the roi, in place");
    for (float& s : p.box_delta_scales) s = 0.1f;
    p.box_delta_scales[2] = p.box_delta_scales[3] = 0.2f;
    Outputs o({{10, 10, 29, 29}}, {0.9f});
    // The blob's x delta. The roi is 29 - 10 + 1 = 20 wide, so the shift is 1 * 0.1 * 20 = 2: x1
    // goes from 10 to 12 and x2 from 29 to 31, while y stays.
    o.bbox[4] = 1.f;
    const auto lists = o.decode(&p);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].x, 12);
    EXPECT_EQ(lists[0][0].y, 10);
    // 31 - 12 = 19, although the roi counts as 20 wide when deltas are applied.
    EXPECT_EQ(lists[0][0].width, 19);
    EXPECT_EQ(std::vector<float>(o.rois.begin() + 1, o.rois.end()), (std::vector<float>{12, 10, 31, 29}));
  }
}

TEST(SecondStage, UnusableRowsYieldNothing) {
  auto p = second_stage_parameters();
  {
    SCOPED_TRACE("no foreground score above 0, and a batch index naming no image");
    // With one image only index 0 is valid, so 3 and -1 are both out of range despite their scores
    // of 0.9.
    Outputs o({{0, 0, 20, 20}, {3, 100, 0, 120, 20}, {-1, 200, 0, 220, 20}}, {0.f, 0.9f, 0.9f});
    o.score[0] = 1.f;
    EXPECT_TRUE(o.decode(&p)[0].empty());
  }
  {
    SCOPED_TRACE("bbox rows of fewer than 8 values");
    Outputs o({{0, 0, 20, 20}}, {0.9f});
    drovak::SecondStageRows rows;
    rows.bbox = o.bbox.data();
    // A row of 4 holds the background's deltas only; the blob's would start at index 4, past its
    // end.
    rows.bbox_row = 4;
    rows.score = o.score.data();
    rows.score_row = rows.classes = 2;
    rows.rows = 1;
    EXPECT_TRUE(drovak::decode_rows(o.rois.data(), rows, &p, 1)[0].empty());
  }
}

namespace {

// The boxes a whole request answers for each frame (image ids 0, 1, ...).
std::vector<std::vector<synthframes::Box>> process(quorvex_annotator_t* annotator,
                                                   const std::vector<quorvex_frame_t*>& frames) {
  // Sends all frames as targets of a single request. The request is deleted at the end while the
  // caller goes on using the frames and frees them itself.
  qvon_t* request = qvon_create_object();
  qvon_t* targets = qvon_create_array();
  for (size_t i = 0; i < frames.size(); ++i) {
    qvon_t* t = qvon_create_object();
    qvon_add_item_to_object(t, "image", qvon_create_ext_object(4, frames[i]));
    qvon_add_item_to_object(t, "image_id", qvon_create_int(static_cast<int64_t>(i)));
    qvon_add_item_to_array(targets, t);
  }
  qvon_add_item_to_object(request, "targets", targets);
  qvon_t* response = nullptr;
  std::vector<std::vector<synthframes::Box>> out(frames.size());
  EXPECT_EQ(quorvex_annotator_process(annotator, request, &response), 0);
  // The answer is a flat list with one item per box, so a frame without boxes has no item and its
  // list stays empty.
  for (const qvon_t* t = qvon_child(qvon_get_object_item(response, "targets")); t; t = qvon_next(t)) {
    int32_t roi[4] = {};
    void* data = roi;
    EXPECT_EQ(qvon_get_ext_data(qvon_get_object_item(t, "roi"), &data), 0);
    // at() throws on an image id that was not sent, and a negative id becomes a huge index and
    // throws as well, so a wrong id cannot pass unnoticed.
    out.at(static_cast<size_t>(qvon_get_int(qvon_get_object_item(t, "image_id")))).push_back(
        {roi[0], roi[1], roi[2], roi[3]});
  }
  qvon_deep_delete(&response);
  qvon_deep_delete(&request);
  return out;
}

// Every face answered exactly once (IoU >= 0.5) and nothing else.
void expect_faces_only(const std::vector<synthframes::Box>& found, const std::vector<synthframes::Box>& faces) {
  // Counting hits instead of marking them makes two boxes on one face fail as well as a missed
  // face.
  std::vector<int> hits(faces.size(), 0);
  for (const auto& f : found) {
    bool matched = false;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (synthframes::iou(f, faces[i]) >= 0.5) {
        ++hits[i];
        matched = true;
      }
    }
    EXPECT_TRUE(matched) << "stray box " << f.x << "," << f.y << " " << f.width << "x" << f.height;
  }
  for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(hits[i], 1) << "face " << i;
}

// Starts the SDK for each test and keeps at most one annotator open. The process id in the folder
// name keeps test processes running at the same time out of each other's containers.
class TwoStageContainers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_init("drovak-two-stage"), 0);
    dir = fs::temp_directory_path() / ("drovak_two_stage_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The annotator goes first: it needs the running SDK, and its container lies in the folder
    // removed last.
    quorvex_annotator_close(&annotator);
    quorvex_deinit();
    fs::remove_all(dir);
  }
  void open(mkmodel::Variant v, mkmodel::Format f, const std::string& name) {
    quorvex_annotator_close(&annotator);
    std::string error;
    const std::string path = (dir / name).string();
    ASSERT_TRUE(mkmodel::write_container(mkmodel::build(v), f, path, &error)) << error;
    const std::string uri = f == mkmodel::Format::Folder ? "folder://" + path : path;
    // The batch size is 1 although the first container test sends five frames in one request, so
    // that test also covers a request larger than a batch.
    annotator = quorvex_annotator_open("drovak", ("{\"model\": \"" + uri + "\", \"max_batch_size\": 1}").c_str());
    ASSERT_NE(annotator, nullptr) << name;
  }
  quorvex_annotator_t* annotator = nullptr;
  fs::path dir;
};

}  // namespace

TEST_F(TwoStageContainers, EveryFaceIsFoundInEveryFormatAndNothingOnAColdFrame) {
  struct Container {
    mkmodel::Variant variant;
    mkmodel::Format format;
    const char* name;
  };
  const Container containers[] = {
      {mkmodel::Variant::TwoStage, mkmodel::Format::Zip, "two-stage.zip"},
      {mkmodel::Variant::TwoStage, mkmodel::Format::Folder, "two-stage"},
      {mkmodel::Variant::TwoStageFilter, mkmodel::Format::Tar, "two-stage-filter.tar"},
      {mkmodel::Variant::TwoStageFilter, mkmodel::Format::Zip, "two-stage-filter.zip"},
      {mkmodel::Variant::TwoStageCompressed, mkmodel::Format::Folder, "two-stage-compressed"},
      {mkmodel::Variant::TwoStageCompressed, mkmodel::Format::Tar, "two-stage-compressed.tar"},
  };
  std::vector<synthframes::Frame16> scenes;
  // Seeds 1 to 4 alternate between the two frame sizes and give 3 + 5 + 3 + 5 = 16 faces, so one
  // request mixes sizes.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const synthframes::SceneSpec spec = drovak_test::mixed_spec(seed);
    scenes.push_back(synthframes::generate(spec));
  }
  synthframes::SceneSpec cold;
  cold.faces = 0;
  std::vector<quorvex_frame_t*> frames;
  for (const auto& s : scenes) frames.push_back(drovak_test::grey_frame(s));
  frames.push_back(drovak_test::grey_frame(synthframes::generate(cold)));
  // Filled by the plain containers and read by the compressed ones, so the plain entries must come
  // first in the table.
  std::vector<std::vector<synthframes::Box>> plain;
  for (const Container& c : containers) {
    SCOPED_TRACE(c.name);
    open(c.variant, c.format, c.name);
    const auto found = process(annotator, frames);
    for (size_t i = 0; i < scenes.size(); ++i) {
      SCOPED_TRACE(i);
      expect_faces_only(found[i], scenes[i].faces());
    }
    EXPECT_TRUE(found.back().empty()) << "a box on the cold frame";
    // The compressed weights are the plain ones: the very same boxes.
    if (c.variant == mkmodel::Variant::TwoStage) plain = found;
    if (c.variant == mkmodel::Variant::TwoStageCompressed) {
      ASSERT_EQ(found.size(), plain.size());
      for (size_t i = 0; i < found.size(); ++i) {
        ASSERT_EQ(found[i].size(), plain[i].size());
        // Boxes are compared by position, so their order has to agree too, and an IoU of exactly 1
        // allows no shift of even a pixel.
        for (size_t k = 0; k < found[i].size(); ++k) EXPECT_EQ(synthframes::iou(found[i][k], plain[i][k]), 1.0);
      }
    }
  }
  for (auto*& f : frames) quorvex_frame_free(&f);
}

// The bar anchor proposes the warm bar as a whole; the second stage finds it warm throughout, so only the
// filter network, which re-checks every box of this container, tells it from a face.
TEST_F(TwoStageContainers, TheWarmBarReachesTheFilterAndIsDroppedWhileFacesStay) {
  open(mkmodel::Variant::TwoStageBarAnchor, mkmodel::Format::Zip, "two-stage-bar-anchor.zip");
  // Reaches the plug-in's own instance behind the annotator, so that detection and filtering can
  // be run as separate steps and the boxes between them examined.
  auto* d = static_cast<drovak::DetectorInstance*>(annotator->handle);
  const synthframes::Scene scene = drovak_test::two_faces_and_a_bar();
  const auto frame16 = synthframes::render(scene);
  quorvex_frame_t* frame = drovak_test::grey_frame(frame16);

  std::vector<DetectionBox> detected;
  float ry = 0, rx = 0;
  drovak::detect_two_stage(d, frame, 0, &ry, &rx, &detected);
  ASSERT_FLOAT_EQ(rx, 1.f);
  // Index 2 relies on two_faces_and_a_bar adding the bar last.
  const synthframes::Box bar = scene.objects[2].box;
  auto on_bar = [&](const DetectionBox& b) {
    // The limit is low because the bar is thin: a box of 120 x 18 around its 120 x 6 has an IoU of
    // just 720 / 2160 = 0.33.
    return synthframes::iou({b.x, b.y, b.width, b.height}, bar) > 0.3;
  };
  size_t bar_boxes = 0;
  for (const auto& b : detected) {
    bar_boxes += on_bar(b);
    // Into the filter: above the lower threshold, not above the high one.
    EXPECT_EQ(drovak::filter_route(b.score, d->parameters.high_score_threshold, d->parameters.det_threshold),
              drovak::FilterRoute::Check);
  }
  // Without a box on the bar here, the check after the filter would pass without testing anything.
  EXPECT_GE(bar_boxes, 1u);
  const auto filtered = drovak::filter_boxes(d, {detected}, {frame});
  for (const auto& b : filtered[0]) EXPECT_FALSE(on_bar(b)) << b.x << "," << b.y << " " << b.width << "x" << b.height;

  // The same frame once more as a whole request, which also shows that the filter keeps both
  // faces.
  const auto found = process(annotator, {frame});
  expect_faces_only(found[0], frame16.faces());
  quorvex_frame_free(&frame);
}
