/*
 * Turns four plate corners into an upright picture of the plate with a margin set by the expand
 * ratio. update_images walks the key-point answer and calls rectify per target, which checks the
 * corners, gets the matrix from calc_perspective_transform and warps the source picture with it.
 * Targets that fail are dropped with a warning, and the rest go on as FrameUnits.
 */
#include "modules/carplate/plate_rectify.h"

#include <math.h>

#include <Eigen/Dense>

#include "quorvex_aux.h"
#include "utils/devod_log.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

namespace {

// Larger outputs come only from nonsense corners; they would ask for gigabytes.
constexpr double kMaxSide = 8192.0;

int32_t even_up(int32_t v) { return (v % 2) ? v + 1 : v; }

// Brings a picture into host memory, where rectify also allocates its output. One already there is
// returned as it is; a failed download gives an invalid Frame.
Frame host_copy(const Frame& image) {
  if (!image.IsValid() || quorvex_frame_mem_type(image.get()) == QUORVEX_MEM_HOST) return image;
  quorvex_frame_t* host = nullptr;
  if (quorvex_frame_download(image.get(), &host) != 0) return Frame();
  return Frame(host);
}

// One plate; false (warned) when it cannot be rectified.
bool rectify(const qvon_item_ref& target, double r, FrameUnit* unit) {
  const qvon_item_ref key_points = target["key_points"];
  const int n = key_points.IsArray() ? key_points.Size() : 0;
  if (n != 4) {
    DEVOD_LOG(QUORVEX_LOG_WARN, "[car plate] I need 4 keypoint but provide %d\n", n);
    return false;
  }
  point_f p[4];
  for (int i = 0; i < 4; ++i) {
    p[i].x = qvon_get_float_or(key_points[i]["x"], 0.0f);
    p[i].y = qvon_get_float_or(key_points[i]["y"], 0.0f);
  }
  // Corners run top left, top right, bottom right, bottom left. Sides are differences along one
  // axis, so a mirrored or upside-down order comes out negative and fails the 5 pixel minimum.
  const float top = p[1].x - p[0].x, bottom = p[2].x - p[3].x, left = p[3].y - p[0].y, right = p[2].y - p[1].y;
  // Written as "not at least" so that NaN corners fail too.
  const bool sides_ok = top >= 5.0f && bottom >= 5.0f && left >= 5.0f && right >= 5.0f;
  const double width_sum = static_cast<double>(top + bottom), height_sum = static_cast<double>(left + right);
  if (!sides_ok || !(r * width_sum <= kMaxSide) || !(r * height_sum <= kMaxSide)) {
    DEVOD_LOG(QUORVEX_LOG_WARN, "[car plate] key point error.(%.1f,%.1f),(%.1f,%.1f),(%.1f,%.1f),(%.1f,%.1f)\n",
              p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
    return false;
  }
  // The sums of opposite sides, not their means.
  const int32_t W = static_cast<int32_t>(top + bottom), H = static_cast<int32_t>(left + right);
  // Half of the added size on each side centres the plate: with r = 1.1, W = 204 and H = 62 the
  // margins are 10.2 and 3.1 and the output is 224 by 68.
  const float mW = static_cast<float>((r - 1.0) * W * 0.5), mH = static_cast<float>((r - 1.0) * H * 0.5);
  const std::vector<point_f> src(p, p + 4);
  const std::vector<point_f> dst = {{mW, mH}, {mW + W, mH}, {mW + W, mH + H}, {mW, mH + H}};
  float T[9];
  calc_perspective_transform(src, dst, T);

  const Frame source = host_copy(qvon_ref_to_frame(target["image"]));
  const int32_t out_w = even_up(static_cast<int32_t>(r * W)), out_h = even_up(static_cast<int32_t>(r * H));
  const Frame output = source.IsValid()
                           ? Frame::Alloc(QUORVEX_MEM_HOST, source->pixel_format, out_w, out_h)
                           : Frame();
  bool finite = true;
  for (float v : T) finite = finite && isfinite(v);
  // The codes -1000 and -1 mark a warp that was not attempted, for want of a picture or because
  // the matrix holds a value that is not finite.
  const int warped = (!source.IsValid() || !output.IsValid()) ? -1000
                     : finite ? quorvex_frame_warpperspective(source.get(), output.get(), T)
                              : -1;
  if (warped != 0) {
    // Without its picture the plate has nothing for the text models to read.
    DEVOD_LOG(QUORVEX_LOG_WARN, "[car plate] bad T to calculate warpPerspective\n");
    return false;
  }
  unit->image = output;
  unit->vehicle = qvon_get_int64_or(target["image_id"], 0);
  for (int i = 0; i < 4; ++i) {
    unit->corners[2 * i] = p[i].x;
    unit->corners[2 * i + 1] = p[i].y;
  }
  return true;
}

}  // namespace

// Fills T, row by row, with the matrix that takes dst points to src points, so from an output
// pixel back to the source picture. Both lists must have the same length.
void calc_perspective_transform(const std::vector<point_f>& src, const std::vector<point_f>& dst, float T[9]) {
  const int n = static_cast<int>(src.size());
  const float count = static_cast<float>(n);
  float mx = 0, my = 0, mX = 0, mY = 0;
  for (int k = 0; k < n; ++k) {
    mx += src[k].x, my += src[k].y, mX += dst[k].x, mY += dst[k].y;
  }
  mx /= count, my /= count, mX /= count, mY /= count;
  float Sx = 0, Sy = 0, SX = 0, SY = 0;
  for (int k = 0; k < n; ++k) {
    Sx += fabsf(src[k].x - mx), Sy += fabsf(src[k].y - my);
    SX += fabsf(dst[k].x - mX), SY += fabsf(dst[k].y - mY);
  }
  // These factors make the mean absolute deviation 1: x values 0, 10, 10, 0 have mean 5 and sum
  // 20, so sx is 0.2 and they become -1, 1, 1, -1.
  const float sx = count / Sx, sy = count / Sy, sX = count / SX, sY = count / SY;

  Eigen::MatrixXf A = Eigen::MatrixXf::Zero(2 * n, 8);
  Eigen::VectorXf b(2 * n);
  for (int k = 0; k < n; ++k) {
    const float x = (src[k].x - mx) * sx, y = (src[k].y - my) * sy;
    const float X = (dst[k].x - mX) * sX, Y = (dst[k].y - mY) * sY;
    // Each point gives two linear equations, from x = (h0 X + h1 Y + h2) / (h6 X + h7 Y + 1) and
    // its counterpart for y, multiplied out; four points give eight equations for the eight
    // unknowns.
    A.row(k) << X, Y, 1, 0, 0, 0, -x * X, -x * Y;
    A.row(n + k) << 0, 0, 0, X, Y, 1, -y * X, -y * Y;
    b(k) = x;
    b(n + k) = y;
  }
  const Eigen::VectorXf h = A.colPivHouseholderQr().solve(b);
  Eigen::Matrix3f Hn;
  Hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1;
  Eigen::Matrix3f D, N;
  D << 1 / sx, 0, mx, 0, 1 / sy, my, 0, 0, 1;
  N << sX, 0, -sX * mX, 0, sY, -sY * mY, 0, 0, 1;
  // Read from right to left: N normalises a dst point, Hn maps it, and D restores the scale and
  // centre of src.
  const Eigen::Matrix3f M = D * Hn * N;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) T[3 * r + c] = M(r, c);
}

int update_images(const qvon_item_ref& keypoint_out, double expand_ratio, std::vector<FrameUnit>* text_frame_units) {
  int64_t i = 0;
  for (const qvon_item_ref& target : keypoint_out["targets"]) {
    FrameUnit unit;
    // The index advances for dropped targets too, so it remains the target's position in the
    // key-point answer.
    unit.index = i++;
    if (rectify(target, expand_ratio, &unit)) text_frame_units->push_back(unit);
  }
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
