// The model-free quality tasks: mouth and occlusion from the key points, the illumination mask (splines and
// scan-line fill) and statistics, and the Laplacian blur score, against hand-computed values and OpenCV.
#include <math.h>

#include <opencv2/imgproc.hpp>
#include <functional>
#include <random>

#include "analysis_support.h"
#include "api/devod_api.h"
#include "modules/quality/face_blur/face_blur.h"
#include "modules/quality/face_quality.h"
#include "modules/quality/illumination/illumination.h"
#include "modules/quality/mouth/mouth.h"

namespace {

using namespace Quorvex::Diviz;
using analysistest::face;
using analysistest::flat_frame;
using analysistest::qkit_entry;
using Quorvex::Frame;
using Quorvex::DB::vector;

// One face of 100 x 120 at (20, 30) through every geometric task, the aligner set by `kit`.
vector<face_quality_t> measure(const Frame& frame, int mode, const std::string& kit = "{}", int* status = nullptr) {
  const std::string cfg = R"({"modules": {"face_quality": {"aligner": "a", "mouth": "", "occlusion": "",
      "illumination": "", "blur": {"type": "face_blur"}}}, "models": {"a": )" + qkit_entry("aligner", kit) + "}}";
  CDevod handle(cfg, 0, nullptr);
  EXPECT_EQ(handle.GetLastError(), 0);
  vector<detect_result_t> targets;
  targets.push_back(face(1, 20, 30, 100, 120));
  vector<face_quality_t> out;
  const int s = handle.FaceQuality(frame, mode, targets, &out);
  if (status)
    *status = s;
  else
    EXPECT_EQ(s, 0) << devodtest::log_text();
  return out;
}

TEST(MouthOcclusion, ClosedHalfAndOpenLipsAndFlatScores) {
  const struct {
    const char* kit;
    float mouth, occlusion;
  } rows[] = {
      {R"({"mouth_open": 0, "point_score": 0.5})", 1.0f, 0.5f},
      {R"({"mouth_open": 0.5, "point_score": 0.25})", 0.5f, 0.25f},
      {R"({"mouth_open": 1, "point_score": 1})", 0.0f, 1.0f},
  };
  const Frame frame = flat_frame(QUORVEX_PIX_FMT_GRAY, 160, 200, 90);
  for (const auto& row : rows) {
    const vector<face_quality_t> r = measure(frame, 4 | 32 | 64, row.kit);
    ASSERT_EQ(r.size(), 1u) << row.kit;
    EXPECT_NEAR(r[0].mouth, row.mouth, 1e-5) << row.kit;
    for (float v : r[0].occlusion) EXPECT_FLOAT_EQ(v, row.occlusion) << row.kit;
  }
  // Without point scores every region reads 0.
  const vector<face_quality_t> r = measure(frame, 4 | 64, R"({"no_occlusion": true})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].align.point_scores.size(), 0u);
  for (float v : r[0].occlusion) EXPECT_EQ(v, 0.0f);
}

TEST(MouthOcclusion, DegenerateFacesGiveDefinedValues) {
  face_quality_t q;
  for (int k = 0; k < 106; ++k) q.align.points.push_back({static_cast<float>(k), 50.0f});
  // Every lip point on the corner line: no column has a height.
  EXPECT_EQ(mouth_score(q), 1.0f);
  for (int k = 84; k < 106; ++k) q.align.points[k] = {NAN, NAN};
  EXPECT_TRUE(std::isfinite(mouth_score(q)));
  // Scores up to index 89 only: regions average what exists, an empty region is 0.
  for (int k = 0; k < 90; ++k) q.align.point_scores.push_back(static_cast<float>(k));
  float out[6];
  occlusion_regions(q, out);
  EXPECT_FLOAT_EQ(out[0], 546.0f / 9.0f);
  EXPECT_FLOAT_EQ(out[3], 86.5f);
  EXPECT_FLOAT_EQ(out[4], 9.0f);
  q.align.point_scores.clear();
  occlusion_regions(q, out);
  EXPECT_EQ(out[2], 0.0f);
}

TEST(Illumination, FlatAndConvertedFacesAndPointsOutsideTheFrame) {
  vector<face_quality_t> r = measure(flat_frame(QUORVEX_PIX_FMT_BGR24, 160, 200, 150), 4 | 2);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(std::vector<float>(r[0].illumination, r[0].illumination + 4), (std::vector<float>{150, 0, 0, 0}));

  // An nv21 face is measured in bgr24: the grey value is the largest channel of the converted pixel.
  Frame nv21 = Frame::Alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_NV21, 160, 200);
  memset(nv21->planes[0], 150, 160 * 200);
  memset(nv21->planes[1], 110, 160 * 100);
  cv::Mat block(300, 160, CV_8UC1, cv::Scalar(110)), bgr;
  block.rowRange(0, 200).setTo(150);
  cv::cvtColor(block, bgr, cv::COLOR_YUV2BGR_NV21);
  const cv::Vec3b px = bgr.at<cv::Vec3b>(10, 10);
  r = measure(nv21, 4 | 2);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].illumination[0], static_cast<float>(std::max(px[0], std::max(px[1], px[2]))));
  EXPECT_EQ(r[0].illumination[1], 0.0f);

  // Key points partly left of the frame: clamped outline, clipped boxes, finite values.
  r = measure(flat_frame(QUORVEX_PIX_FMT_GRAY, 160, 200, 220), 4 | 2, R"({"offset_x": -70})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].illumination[0], 220.0f);
  EXPECT_EQ(r[0].illumination[3], 1.0f);
}

TEST(Illumination, StatisticsAgainstHandComputedValues) {
  struct Row {
    const char* name;
    int w, h;
    std::function<uint8_t(int x, int y)> grey;
    std::function<bool(int x, int y)> masked;
    float want[4];
  };
  const Row rows[] = {
      // Half 60, half 220 in separate cell columns: 32 cells of -2 and 32 of 10/3 around 2/3.
      {"half and half", 16, 8, [](int x, int) { return uint8_t(x < 8 ? 60 : 220); }, [](int, int) { return true; },
       {140.0f, 64.0f / 9.0f, 0.5f, 0.5f}},
      // Ten columns: bands 2, 2, 1, 1, 1, 1, 1, 1 wide; cell means 5, 25, 40 .. 90.
      {"uneven bands", 10, 1, [](int x, int) { return uint8_t(10 * x); }, [](int, int) { return true; },
       {45.0f, 712.5f / 900.0f, 0.8f, 0.0f}},
      // Unmasked pixels take no part.
      {"masked half", 16, 8, [](int x, int) { return uint8_t(x < 8 ? 60 : 250); }, [](int x, int) { return x < 8; },
       {60.0f, 0.0f, 1.0f, 0.0f}},
      {"empty mask", 8, 8, [](int, int) { return uint8_t(100); }, [](int, int) { return false; }, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> grey, mask;
    for (int y = 0; y < row.h; ++y)
      for (int x = 0; x < row.w; ++x) {
        grey.push_back(row.grey(x, y));
        mask.push_back(row.masked(x, y) ? 255 : 0);
      }
    float out[4];
    illumination_stats(grey.data(), mask.data(), row.w, row.h, out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], row.want[k], 1e-5) << row.name << " value " << k;
  }
}

std::vector<std::string> picture(const std::vector<uint8_t>& mask, int w, int h) {
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string r;
    for (int x = 0; x < w; ++x) r += mask[static_cast<size_t>(y * w + x)] ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

TEST(Illumination, ScanLineFillOfHandDrawnPolygons) {
  const struct {
    std::vector<point2f_t> polygon;
    std::vector<std::string> want;
  } rows[] = {
      {{{2, 1}, {7, 1}, {7, 5}, {2, 5}},
       {"..........", "..#####...", "..#####...", "..#####...", "..#####...", "..#####...", "..........",
        ".........."}},
      // A vertex passed through monotonically (4, 4) starts its second edge one line higher, at x 4 - 4/3.
      {{{0, 0}, {4, 4}, {0, 7}},
       {"..........", "#.........", "##........", "###.......", "####......", "###.......", "##........",
        ".........."}},
      // Points beyond the image are clamped to its border.
      {{{-5, -5}, {30, -5}, {30, 30}, {-5, 30}},
       {"#########.", "#########.", "#########.", "#########.", "#########.", "#########.", "#########.",
        "#########."}},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> mask(80, 0);
    ScanLine scan(10, 8);
    for (const point2f_t& p : row.polygon) scan.add_point(p.x, p.y);
    scan.fill(mask.data(), 10, 8);
    EXPECT_EQ(picture(mask, 10, 8), row.want);
  }
}

TEST(Illumination, SplinesDropNearDuplicatesAndResampleByArcLength) {
  const point2f_t p{3, 4};
  EXPECT_EQ(spline_curve({p, {3.0005f, 4}, p}, 10).size(), 10u);
  for (const point2f_t& q : spline_curve({p, {3.0005f, 4}, {3, 4.0004f}}, 10)) {
    EXPECT_EQ(q.x, 3.0f);
    EXPECT_EQ(q.y, 4.0f);
  }
  // Two points: a straight line sampled over [0, h): first point kept, last the last dense sample.
  const std::vector<point2f_t> line = spline_curve({{0, 0}, {0.0005f, 0}, {10, 0}}, 10);
  const std::vector<point2f_t> plain = spline_curve({{0, 0}, {10, 0}}, 10);
  ASSERT_EQ(plain.size(), line.size());
  for (size_t j = 0; j < line.size(); ++j) EXPECT_TRUE(plain[j].x == line[j].x && plain[j].y == line[j].y) << j;
  ASSERT_EQ(line.size(), 10u);
  EXPECT_EQ(line[0].x, 0.0f);
  EXPECT_NEAR(line[9].x, 10.0f * 1000 / 1001, 1e-4);
  for (int j = 1; j < 9; ++j) EXPECT_NEAR(line[j].x, j * line[9].x / 9, 1e-3);
  // A natural spline through points on a parabola-like arc passes the middle control point.
  const std::vector<point2f_t> arc = spline_curve({{0, 0}, {5, 5}, {10, 0}}, 21);
  EXPECT_NEAR(arc[10].x, 5.0f, 0.1f);
  EXPECT_NEAR(arc[10].y, 5.0f, 0.1f);
}

TEST(FaceBlur, LaplacianCodesAndOpenCvOnTheSamePatches) {
  uint8_t a[600], b[600], small[16];
  laplacian_image_t src{20, 30, 20, a}, dst{20, 30, 20, b}, other{4, 4, 4, small}, none{0, 30, 20, a};
  memset(b, 7, sizeof b);
  EXPECT_EQ(laplacian_filter(&src, nullptr, 1), 6);
  EXPECT_EQ(laplacian_filter(&none, &dst, 1), 14);
  EXPECT_EQ(laplacian_filter(&src, &other, 1), 7);
  EXPECT_EQ(laplacian_filter(&src, &dst, 2), 1);
  EXPECT_EQ(b[0], 7);  // nothing written by a refused call

  // A single bright pixel: 0 under it (saturated), v at its four neighbours.
  memset(a, 0, sizeof a);
  a[15 * 20 + 10] = 50;
  ASSERT_EQ(laplacian_filter(&src, &dst, 1), 0);
  int nonzero = 0;
  for (int i = 0; i < 600; ++i) nonzero += b[i] != 0;
  EXPECT_EQ(nonzero, 4);
  EXPECT_EQ(b[15 * 20 + 10], 0);
  EXPECT_EQ(b[14 * 20 + 10], 50);
  EXPECT_EQ(b[15 * 20 + 11], 50);

  std::mt19937 rng(5);
  for (int channels : {1, 3}) {
    for (int trial = 0; trial < 3; ++trial) {
      // Source rows padded, destination packed.
      cv::Mat padded(30, 20 * channels + 9, CV_8UC1);
      for (int i = 0; i < padded.rows * padded.cols; ++i) padded.data[i] = static_cast<uint8_t>(rng() % (trial ? 256 : 8));
      cv::Mat patch(30, 20, CV_8UC(channels), padded.data, padded.step);
      cv::Mat got(30, 20, CV_8UC(channels));
      laplacian_image_t s{20, 30, static_cast<int32_t>(padded.step), padded.data};
      laplacian_image_t d{20, 30, static_cast<int32_t>(got.step), got.data};
      ASSERT_EQ(laplacian_filter(&s, &d, channels), 0);
      cv::Mat want;
      if (channels == 1) {
        cv::Laplacian(patch, want, CV_8U, 1, 1, 0, cv::BORDER_REFLECT_101);
      } else {
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, -8, 1, 1, 1, 1);
        cv::filter2D(patch, want, CV_8U, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
      }
      EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << channels << " channels, trial " << trial;
    }
  }
}

TEST(FaceBlur, ScoresOfFlatSharpAndMissingFaces) {
  const float flat = static_cast<float>(1.0 / (exp(4.0) + 1.0));
  vector<face_quality_t> r = measure(flat_frame(QUORVEX_PIX_FMT_BGR24, 160, 200, 120), 4 | 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].blur, flat, 1e-6);
  // A fine checkerboard gives every patch contrast: the score rises.
  Frame board = flat_frame(QUORVEX_PIX_FMT_GRAY, 160, 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 160; ++x) board->planes[0][y * board->strides[0] + x] = ((x / 2 + y / 2) & 1) ? 255 : 0;
  r = measure(board, 4 | 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_GT(r[0].blur, 0.99f);
  EXPECT_LE(r[0].blur, 1.0f);
  // No frame: every crop fails, the flat score; fewer points than 106: -1.
  align_result_t align = r[0].align;
  EXPECT_NEAR(laplacian_blur_score(Frame(), align), flat, 1e-6);
  align.points.count = 105;
  EXPECT_EQ(laplacian_blur_score(board, align), -1.0f);
}


// The patches of a 4:2:0 frame are cut where their key points put them, odd left edges included: a bright
// column just left of every patch stays out of the score, and the same column inside the patches counts.
TEST(FaceBlur, OddPatchEdgesOnYuvFramesCutTheLumaWhereTheyAre) {
  const float flat = static_cast<float>(1.0 / (exp(4.0) + 1.0));
  vector<face_quality_t> r = measure(flat_frame(QUORVEX_PIX_FMT_BGR24, 160, 200, 120), 4 | 1);
  ASSERT_EQ(r.size(), 1u);
  align_result_t align = r[0].align;
  // Every patch spans columns 31 to 60 and rows 40 to 90.
  for (uint32_t k = 0; k < align.points.size(); ++k) align.points[k] = k % 2 ? point2f_t{60.f, 90.f} : point2f_t{31.f, 40.f};
  for (uint32_t format : {QUORVEX_PIX_FMT_NV12, QUORVEX_PIX_FMT_NV21, QUORVEX_PIX_FMT_YU12}) {
    for (int bright : {30, 31}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", bright column " << bright);
      Frame f = flat_frame(format, 160, 200, 128);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 160; ++x) f->planes[0][y * f->strides[0] + x] = x == bright ? 255 : 0;
      const float score = laplacian_blur_score(f, align);
      if (bright == 30)
        EXPECT_NEAR(score, flat, 1e-6);
      else
        EXPECT_GT(score, flat + 0.01f);
    }
  }
}

}  // namespace
