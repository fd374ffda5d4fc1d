// Candidate selection, anchor decoding, suppression and the class lists; and the whole decoding on the
// outputs of the synthetic single-network container run on synthetic frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "box_geometry.h"
#include "detection_parameters.h"
#include "mkmodel.h"
#include "neural_network.h"
#include "proposal_decoding.h"
#include "quorvex_env.h"
#include "synthframes.h"
#include "test_scenes.h"

using namespace drovak;

namespace {

// One level of W x H with the given score planes and zero deltas (A anchors).
struct OneLevel {
  std::vector<float> scores, deltas;
  LevelTables tables;
  OneLevel(int w, int h, int channels, int anchors, std::vector<float> s) : scores(std::move(s)) {
    deltas.assign(static_cast<size_t>(4 * anchors * w * h), 0.f);
    tables.resize(1);
    tables.width[0] = tables.max_w = w;
    tables.height[0] = tables.max_h = h;
    tables.channels[0] = channels;
    tables.batch[0] = 1;
    tables.score_maps[0] = scores.data();
    tables.box_maps[0] = deltas.data();
  }
};

DetectorParameters params(int anchors, bool all_in_one, int topk, float thres) {
  DetectorParameters p;
  p.anchors.resize(1);
  for (int a = 0; a < anchors; ++a) p.anchors[0].push_back({-8, -8, 7, 7});
  p.strides = {8};
  p.all_in_one = all_in_one;
  p.candidate_limit = topk;
  p.score_threshold = thres;
  p.keep_limit = 100;
  p.proposal_overlap = 0.3f;
  return p;
}

DecodedBox box(float x1, float y1, float x2, float y2, float label = 1) { return {x1, y1, x2, y2, 0, label}; }

}  // namespace

TEST(CandidateSelection, BestFirstAndTiesGoToTheLargerIndex) {
  // Map rows: (0,0)=0.9 (1,0)=0.3 / (0,1)=0.3 (1,1)=0.5; flat index = x * 2 + y.
  OneLevel level(2, 2, 1, 1, {0.9f, 0.3f, 0.3f, 0.5f});
  std::vector<Candidate> list;
  select_top_candidates(level.tables, params(1, true, 3, -1.f), &list, 0);
  EXPECT_EQ(list, (std::vector<Candidate>{{0.9f, 0}, {0.5f, 3}, {0.3f, 2}}));
  // A score equal to the threshold is a candidate.
  list.clear();
  select_top_candidates(level.tables, params(1, true, 10, 0.5f), &list, 0);
  EXPECT_EQ(list, (std::vector<Candidate>{{0.9f, 0}, {0.5f, 3}}));
}

TEST(CandidateSelection, SeparateScoreChannelsAreReadFromA) {
  // A = 3 without all_in_one: channels 3, 4, 5 whatever c0; one cell.
  OneLevel level(1, 1, 6, 3, {9, 9, 9, 0.1f, 0.2f, 0.3f});
  for (int c0 : {0, 1}) {
    std::vector<Candidate> list;
    select_top_candidates(level.tables, params(3, false, 10, -1.f), &list, c0);
    EXPECT_EQ(list, (std::vector<Candidate>{{0.3f, 2}, {0.2f, 1}, {0.1f, 0}}));
  }
}

TEST(BoxGeometry, AnchorDecodingClampingAndTheDetectionRecord) {
  // Stride 8, grid (3, 2), anchor {-8, -8, 7, 7}, zero deltas: {16, 8, 31, 23}.
  std::vector<float> scores(6 * 4, 0.f);
  scores[2 * 6 + 3] = 0.9f;
  OneLevel level(6, 4, 1, 1, scores);
  DetectorParameters p = params(1, true, 10, 0.5f);
  p.class_table[0] = {0, 77};
  std::vector<DetectionBox> out;
  decode_class_boxes(level.tables, &p, 48, 32, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x, 16);
  EXPECT_EQ(out[0].y, 8);
  EXPECT_EQ(out[0].width, 15);
  EXPECT_EQ(out[0].height, 15);
  EXPECT_EQ(out[0].label, 77);
  EXPECT_EQ(out[0].score, 0.9f);
  // Corners outside the input clamp to [1, W] x [1, H].
  const auto clamped = decode_anchor_boxes(level.tables, p, {{0.5f, 0}}, 48, 32);
  ASSERT_EQ(clamped.size(), 1u);
  EXPECT_EQ(clamped[0].x1, 1.f);
  EXPECT_EQ(clamped[0].y1, 1.f);
  EXPECT_EQ(clamped[0].x2, 7.f);
  // A class missing from the table is added with id 0.
  DetectorParameters q = params(1, true, 10, 0.5f);
  out.clear();
  decode_class_boxes(level.tables, &q, 48, 32, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].label, 0);
  EXPECT_EQ(q.class_table.count(0), 1u);
}

TEST(BoxGeometry, DeltasMoveAndScaleAroundTheCentre) {
  DecodedBox b = box(0, 0, 9, 9);
  apply_box_deltas(&b, 0.1f, -0.2f, 0.f, 0.f);
  EXPECT_FLOAT_EQ(b.x1, 1.f);
  EXPECT_FLOAT_EQ(b.y1, -2.f);
  b = box(0, 0, 9, 9);
  apply_box_deltas(&b, 0, 0, std::log(2.f), 0);
  EXPECT_FLOAT_EQ(b.x2 - b.x1 + 1, 20.f);
  EXPECT_FLOAT_EQ((b.x1 + b.x2) / 2, 4.5f);
}

TEST(GreedySuppression, ThresholdTouchingLabelsAndModes) {
  // Two 10x10 boxes overlapping 5 columns: IoU = 50 / 150.
  const std::vector<DecodedBox> pair = {box(0, 0, 9, 9), box(5, 0, 14, 9)};
  EXPECT_NEAR(overlap_iou(pair[0], pair[1]), 1.f / 3.f, 1e-6);
  EXPECT_NEAR(overlap_iou_max(pair[0], pair[1]), 0.5f, 1e-6);
  EXPECT_EQ(greedy_nms(pair, 1.f / 3.f, false), (std::vector<int32_t>{0, 1}));  // equal overlap is kept
  EXPECT_EQ(greedy_nms(pair, 0.3f, false), (std::vector<int32_t>{0}));
  EXPECT_EQ(greedy_nms(pair, 0.4f, true), (std::vector<int32_t>{0}));
  // Touching boxes (iw 0 after the +1) and boxes of other labels never suppress each other.
  EXPECT_EQ(greedy_nms({box(0, 0, 9, 9), box(10, 0, 19, 9)}, 0.f, false), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(greedy_nms({box(0, 0, 9, 9), box(0, 0, 9, 9, 2)}, 0.f, false), (std::vector<int32_t>{0, 1}));
}

TEST(ClassLists, KeepLimitAndMergedClasses) {
  // Twelve separate cells survive suppression; the keep limit takes the first five.
  std::vector<float> scores(12 * 1, 0.f);
  for (int x = 0; x < 12; ++x) scores[x] = 0.5f + 0.01f * x;
  OneLevel level(12, 1, 1, 1, scores);
  DetectorParameters p = params(1, true, 100, 0.1f);
  p.anchors[0][0] = {0, 0, 3, 3};  // 4 px boxes on a stride of 8: no overlaps
  p.keep_limit = 5;
  std::vector<DetectionBox> out;
  decode_class_boxes(level.tables, &p, 200, 200, &out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].x, 88);  // best (x = 11) first
  EXPECT_EQ(out[4].id, 4);
  // Without all_in_one and C0 = 2A: two classes read the same channel, so every box comes twice; merged
  // classes suppress the duplicates and carry the id of class entry 0.
  std::vector<float> two(2 * 1, 0.f);
  two[1] = 0.8f;
  OneLevel dup(1, 1, 2, 1, two);
  DetectorParameters q = params(1, false, 10, 0.1f);
  q.class_table[0] = {0, 10};
  q.class_table[1] = {1, 11};
  out.clear();
  decode_class_boxes(dup.tables, &q, 32, 32, &out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].label, 10);
  EXPECT_EQ(out[1].label, 11);
  q.merge_classes = true;
  out.clear();
  decode_class_boxes(dup.tables, &q, 32, 32, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].label, 10);
}

namespace {

class SyntheticModel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_env_init("drovak-decoding"), 0);
    path = (std::filesystem::temp_directory_path() / ("drovak_decoding_" + std::to_string(::getpid()) + ".zip"))
               .string();
    std::string error;
    const auto c = mkmodel::build(mkmodel::Variant::Single);
    ASSERT_TRUE(mkmodel::write_container(c, mkmodel::Format::Zip, path, &error)) << error;
    for (const auto& e : c) {
      if (e.name == "parameters.json") {
        ASSERT_TRUE(parse_parameters(&p, e.bytes));
      }
    }
    ASSERT_EQ(quorvex_model_load(path.c_str(), &model), 0);
  }
  void TearDown() override {
    quorvex_model_unload(&model);
    quorvex_env_deinit();
    std::filesystem::remove(path);
  }
  // The rpn network run on the grey form of a frame (unscaled), then decoded.
  std::vector<DetectionBox> detect(const synthframes::Frame16& frame) {
    NeuralNetwork rpn(model, "rpn", "");
    EXPECT_NE(rpn.handle(), nullptr);
    if (!rpn.handle()) return {};
    quorvex_tensor_shape_t shape{};
    const uint64_t extents[4] = {1, 1, static_cast<uint64_t>(frame.height), static_cast<uint64_t>(frame.width)};
    quorvex_tensor_generate_contiguous_shape(&shape, QUORVEX_DT_FLOAT32, 4, extents);
    EXPECT_EQ(quorvex_nn_reshape(rpn.handle(), "data", &shape), 0);
    EXPECT_EQ(quorvex_nn_prepare(rpn.handle()), 0);
    Tensor in = rpn.GetTensor("data");
    const auto grey = synthframes::to_grey8(frame);
    float* data = static_cast<float*>(in->data);
    for (size_t i = 0; i < grey.size(); ++i) data[i] = grey[i];
    EXPECT_EQ(quorvex_nn_forward(rpn.handle()), 0);
    LevelTables tables;
    EXPECT_TRUE(gather_proposal_outputs(drovak::OutputReader(rpn, "rpn", nullptr, nullptr), p, &tables));
    std::vector<DetectionBox> out;
    decode_class_boxes(tables, &p, frame.width, frame.height, &out);
    return out;
  }
  std::string path;
  quorvex_model_t* model = nullptr;
  DetectorParameters p;
};

}  // namespace

TEST_F(SyntheticModel, EveryFaceIsFoundOnceAndNothingElse) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const synthframes::SceneSpec spec = drovak_test::mixed_spec(seed);
    const auto frame = synthframes::generate(spec);
    const auto boxes = detect(frame);
    const auto faces = frame.faces();
    std::vector<int> hits(faces.size(), 0);
    for (const auto& b : boxes) {
      EXPECT_EQ(b.label, mkmodel::kFaceLabel);
      bool matched = false;
      for (size_t i = 0; i < faces.size(); ++i) {
        if (synthframes::iou({b.x, b.y, b.width + 1, b.height + 1}, faces[i]) >= 0.5) {
          ++hits[i];
          matched = true;
        }
      }
      EXPECT_TRUE(matched) << "seed " << seed << " stray box " << b.x << "," << b.y << " " << b.width << "x"
                           << b.height << " score " << b.score;
    }
    for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(hits[i], 1) << "seed " << seed << " face " << i;
  }
  synthframes::SceneSpec cold;
  cold.faces = 0;
  EXPECT_TRUE(detect(synthframes::generate(cold)).empty());
}
