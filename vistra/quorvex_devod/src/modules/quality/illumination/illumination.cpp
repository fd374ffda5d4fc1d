/*
 * Reduces a face to four brightness statistics, using its frame and its 106 key points. The task
 * routine at the end hands each face's image and record to the measuring function, which builds an
 * outline polygon, rasterises it into a byte mask, zeroes three boxes in it, crops mask and image
 * to what is left and computes the numbers from the two crops. The outline is held by one
 * ScanLine: its points must all be added before a fill, because each fill builds its edge table
 * from them. Failures end in four zeros rather than a status.
 */
#include "modules/quality/illumination/illumination.h"

#include <math.h>

#include <algorithm>

#include "modules/quality/face_quality.h"
#include "quorvex_aux.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

namespace {

// Fractions of distances between key points, so the forehead part of the outline scales with the
// face.
constexpr float kForehead = 0.8f, kPupilOffset = 0.2f;
constexpr int kCurvePoints = 10, kDensePerPoint = 100;
// Chord lengths are divisors in the spline, so a point that nearly repeats its predecessor has to
// go first.
constexpr float kDuplicate = 0.001f;
constexpr int kGrid = 8;
constexpr double kNormMean = 120.0, kNormScale = 30.0;
constexpr int kDark = 80, kBright = 200;

double distance(const point2f_t& a, const point2f_t& b) {
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
  return sqrt(dx * dx + dy * dy);
}

// The integer part of a coordinate already clamped into [lo, hi] (NaN reads lo).
int32_t clamped_int(float v, int32_t lo, int32_t hi) {
  // Written as a negated test so that NaN takes this branch; converting NaN or an out-of-range
  // float to an integer would be undefined.
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(v);
}

point2f_t plus(const point2f_t& a, float s, const point2f_t& from, const point2f_t& to) {
  return {a.x + s * (to.x - from.x), a.y + s * (to.y - from.y)};
}

}  // namespace

// Walks the polyline once with a running arc length and interpolates inside the segment that holds
// each target. For (0,0)-(10,0) and n = 5 the targets are 2.5, 5 and 7.5, and both ends are copied
// exactly.
std::vector<point2f_t> resample_polyline(const std::vector<point2f_t>& points, int n) {
  std::vector<point2f_t> out;
  if (points.empty() || n <= 0) return out;
  out.assign(static_cast<size_t>(n), points.front());
  if (n == 1) return out;
  std::vector<double> cumulative(points.size(), 0.0);
  for (size_t i = 1; i < points.size(); ++i) cumulative[i] = cumulative[i - 1] + distance(points[i - 1], points[i]);
  const double length = cumulative.back();
  size_t seg = 1;
  for (int j = 1; j < n - 1; ++j) {
    // The target grows with j, so seg only moves forward and is not reset.
    const double at = j * length / (n - 1);
    while (seg < points.size() && cumulative[seg] < at) ++seg;
    // A single-point polyline lands here at once, since seg starts at 1.
    if (seg >= points.size()) {
      out[static_cast<size_t>(j)] = points.back();
      continue;
    }
    // When all points coincide the span is 0; f = 0 then avoids 0/0 and yields the segment's
    // start.
    const double span = cumulative[seg] - cumulative[seg - 1];
    const double f = span > 0.0 ? (at - cumulative[seg - 1]) / span : 0.0;
    const point2f_t& a = points[seg - 1];
    const point2f_t& b = points[seg];
    out[static_cast<size_t>(j)] = {static_cast<float>(a.x + f * (b.x - a.x)), static_cast<float>(a.y + f * (b.y - a.y))};
  }
  out.back() = points.back();
  return out;
}

// Solves for the second derivatives at the knots, samples each cubic piece densely, then lets
// resample_polyline pick n points evenly by length. Knots are spaced by chord length, so x and y
// are two independent splines over the same parameter.
std::vector<point2f_t> spline_curve(const std::vector<point2f_t>& control, int n) {
  if (control.empty() || n <= 0) return {};
  std::vector<point2f_t> q{control[0]};
  for (size_t i = 1; i < control.size(); ++i)
    if (distance(control[i], control[i - 1]) > kDuplicate) q.push_back(control[i]);
  const size_t m = q.size();
  if (m == 1) return std::vector<point2f_t>(static_cast<size_t>(n), q[0]);
  std::vector<double> h(m - 1);
  for (size_t k = 0; k + 1 < m; ++k) h[k] = distance(q[k + 1], q[k]);
  // Second derivatives of x(t) and y(t); zero at both ends (natural spline), zero throughout for two points.
  std::vector<double> mx(m, 0.0), my(m, 0.0);
  if (m >= 3) {
    // Forward elimination and back substitution of the tridiagonal system of the interior knots.
    const size_t interior = m - 2;
    std::vector<double> diag(interior), rx(interior), ry(interior);
    for (size_t i = 0; i < interior; ++i) {
      const size_t k = i + 1;
      // Row i belongs to knot i + 1: h[k-1], 2(h[k-1] + h[k]) and h[k] multiply the three
      // neighbouring second derivatives, and the right side is six times the change of slope.
      diag[i] = 2.0 * (h[k - 1] + h[k]);
      rx[i] = 6.0 * ((q[k + 1].x - q[k].x) / h[k] - (q[k].x - q[k - 1].x) / h[k - 1]);
      ry[i] = 6.0 * ((q[k + 1].y - q[k].y) / h[k] - (q[k].y - q[k - 1].y) / h[k - 1]);
    }
    for (size_t i = 1; i < interior; ++i) {
      // The matrix is symmetric, so h[i] is both the entry left of row i's diagonal and the one
      // right of row i-1's. With four knots spaced 1 apart the diagonals start at 4 and 4; w =
      // 0.25 turns the second into 3.75.
      const double w = h[i] / diag[i - 1];
      diag[i] -= w * h[i];
      rx[i] -= w * rx[i - 1];
      ry[i] -= w * ry[i - 1];
    }
    for (size_t i = interior; i-- > 0;) {
      // The last row has no unknown to its right; the end derivative it would multiply is zero
      // anyway.
      const double upper = i + 1 < interior ? h[i + 1] : 0.0;
      mx[i + 1] = (rx[i] - upper * mx[i + 2]) / diag[i];
      my[i + 1] = (ry[i] - upper * my[i + 2]) / diag[i];
    }
  }
  // Spreads about 100 samples per wanted point over the pieces; the + 1 keeps at least one per
  // piece. Four knots and n = 10 give 1000 / 3 + 1 = 334 per piece, 1002 in all.
  const int samples = (kDensePerPoint * n) / static_cast<int>(m - 1) + 1;
  std::vector<point2f_t> dense;
  dense.reserve(static_cast<size_t>(samples) * (m - 1));
  for (size_t k = 0; k + 1 < m; ++k) {
    const double hk = h[k];
    // Slope at the left knot, chosen so that the cubic reaches q[k + 1] exactly at t = hk.
    const double bx = (q[k + 1].x - q[k].x) / hk - hk * (2.0 * mx[k] + mx[k + 1]) / 6.0;
    const double by = (q[k + 1].y - q[k].y) / hk - hk * (2.0 * my[k] + my[k + 1]) / 6.0;
    const double cx = mx[k] / 2.0, cy = my[k] / 2.0;
    const double dx = (mx[k + 1] - mx[k]) / (6.0 * hk), dy = (my[k + 1] - my[k]) / (6.0 * hk);
    for (int j = 0; j < samples; ++j) {
      // t stops short of hk, so an inner knot is sampled once, by the piece it starts. The last
      // knot is not sampled: the curve ends one small step before it.
      const double t = j * hk / samples;
      dense.push_back({static_cast<float>(q[k].x + t * (bx + t * (cx + t * dx))),
                       static_cast<float>(q[k].y + t * (by + t * (cy + t * dy)))});
    }
  }
  return resample_polyline(dense, n);
}

// Clamping here lets the later code cast coordinates straight to integers and bounds the edge
// table by the image height. In a 640-pixel-wide image x = 700 becomes 639.
void ScanLine::add_point(float x, float y) {
  const float w = static_cast<float>(std::max(0, width_ - 1)), h = static_cast<float>(std::max(0, height_ - 1));
  x = x >= 0.0f ? std::min(x, w) : 0.0f;  // NaN also lands on 0
  y = y >= 0.0f ? std::min(y, h) : 0.0f;
  points_.push_back({x, y});
}

// Files each edge under the scan line where it becomes active, with its x there and its x step per
// line. The edge (2,0)-(6,4) goes into list 0 with x = 2, dx = 1 and ymax = 4.
void ScanLine::build_edge_table(std::vector<std::vector<int>>* table) {
  const int n = static_cast<int>(points_.size());
  // The double modulo wraps i - 1 and i + 2 around the closed polygon; a plain -1 % n would stay
  // negative.
  auto px = [&](int i) { return static_cast<int32_t>(points_[static_cast<size_t>((i % n + n) % n)].x); };
  auto py = [&](int i) { return static_cast<int32_t>(points_[static_cast<size_t>((i % n + n) % n)].y); };
  edges_.clear();
  for (int i = 0; i < n; ++i) {
    const int32_t x0 = px(i), y0 = py(i), x1 = px(i + 1), y1 = py(i + 1);
    // A horizontal edge would divide by zero below; the edges that meet its ends bound the span
    // instead.
    if (y0 == y1) continue;
    Edge e;
    e.dx = static_cast<float>(x0 - x1) / static_cast<float>(y0 - y1);
    int32_t start;
    if (y1 > y0) {  // rises from point i
      e.x = static_cast<float>(x0);
      e.ymax = y1;
      start = y0;
      if (py(i - 1) < y0) {
        ++start;
        e.x += e.dx;
      }
    } else {  // falls to point i + 1
      e.x = static_cast<float>(x1);
      e.ymax = y0;
      start = y1;
      // Same rule for a falling edge: the following edge already covers line y1 when it continues
      // to a smaller y.
      if (py(i + 2) < y1) {
        ++start;
        e.x += e.dx;
      }
    }
    if (start < 0 || static_cast<size_t>(start) >= table->size()) continue;
    edges_.push_back(e);
    // Lists hold indices, not pointers, because edges_ may move its storage as it grows.
    auto& list = (*table)[static_cast<size_t>(start)];
    list.insert(list.begin(), static_cast<int>(edges_.size() - 1));
  }
}

void ScanLine::fill(uint8_t* mask, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  fill_window(mask, width, {0, 0, width - 1, height - 1});
}

// Keeps a list of the edges crossing the current line and fills between pairs of them. Lines above
// the window are still walked, because each edge's x is built up by adding dx per line. That
// changes edges_, which is why every call rebuilds it.
void ScanLine::fill_window(uint8_t* window, int32_t stride, const mask_bounds_t& w) {
  if (!window || points_.size() < 3 || w.x1 < w.x0 || w.y1 < w.y0) return;
  int32_t ymax = 0;
  for (const point2f_t& p : points_) ymax = std::max(ymax, static_cast<int32_t>(p.y));
  std::vector<std::vector<int>> table(static_cast<size_t>(ymax) + 1);
  build_edge_table(&table);
  std::vector<int> active;
  for (int32_t y = 0; y <= ymax; ++y) {
    for (int id : table[static_cast<size_t>(y)]) {
      const Edge& e = edges_[static_cast<size_t>(id)];
      auto at = active.begin();
      while (at != active.end()) {
        const Edge& a = edges_[static_cast<size_t>(*at)];
        // Equal x is decided by dx: of two edges leaving one vertex, the one heading left must
        // come first to form a proper pair on the next lines.
        if (a.x > e.x || (a.x == e.x && a.dx >= e.dx)) break;
        ++at;
      }
      active.insert(at, id);
    }
    if (y >= w.y0 && y <= w.y1) {
      uint8_t* row = window + static_cast<size_t>(y - w.y0) * static_cast<size_t>(stride);
      // Even-odd rule: the inside lies between crossings 1 and 2, 3 and 4, and so on.
      for (size_t k = 0; k + 1 < active.size(); k += 2) {
        const Edge& e1 = edges_[static_cast<size_t>(active[k])];
        const Edge& e2 = edges_[static_cast<size_t>(active[k + 1])];
        // The right end is exclusive and the left one rounds down: crossings at 2.5 and 6.0 set
        // pixels 2 to 5.
        const float end = std::min(e2.x, static_cast<float>(w.x1 + 1));
        for (int32_t x = std::max(w.x0, clamped_int(e1.x, 0, w.x1 + 1)); static_cast<float>(x) < end; ++x)
          row[x - w.x0] = 255;
      }
    }
    // An edge is dropped only after its ymax line is drawn, so that line still has both crossings.
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](int id) { return edges_[static_cast<size_t>(id)].ymax == y; }),
                 active.end());
    for (int id : active) edges_[static_cast<size_t>(id)].x += edges_[static_cast<size_t>(id)].dx;
  }
}

// Starts inverted, so a polygon without points gives x1 < x0, the empty form.
mask_bounds_t ScanLine::bounds() const {
  mask_bounds_t b{width_, height_, -1, -1};
  for (const point2f_t& p : points_) {
    b.x0 = std::min(b.x0, static_cast<int32_t>(p.x));
    b.x1 = std::max(b.x1, static_cast<int32_t>(p.x));
    b.y0 = std::min(b.y0, static_cast<int32_t>(p.y));
    b.y1 = std::max(b.y1, static_cast<int32_t>(p.y));
  }
  return b;
}

namespace {

// The face outline as a polygon clamped to the image: the jaw, then the second and the first forehead curve.
ScanLine face_outline(const DB::vector<point2f_t>& p, int32_t width, int32_t height) {
  ScanLine scan(width, height);
  if (p.size() < kAlignPoints) return scan;
  // c continues the line from point 49 through 43 by 0.8 of its length; a and b shift c towards 74
  // and 77. With 49 at (50,60), 43 at (50,40) and 74 at (30,40), c is (50,24) and a is (46,24).
  const point2f_t c = plus(p[43], kForehead, p[49], p[43]);
  const point2f_t a = plus(c, kPupilOffset, p[43], p[74]);
  const point2f_t b = plus(c, kPupilOffset, p[43], p[77]);
  const std::vector<point2f_t> curve1 = spline_curve({p[1], p[0], a, c}, kCurvePoints);
  const std::vector<point2f_t> curve2 = spline_curve({p[31], p[32], b, c}, kCurvePoints);
  // The points must go round in one direction: jaw 0 to 32, up curve2 to near c, then curve1
  // backwards down to the start. Element 0 of each curve is skipped because it is jaw point 31 or
  // 1, already added. That makes 33 + 9 + 9 = 51 points.
  for (uint32_t k = 0; k <= 32; ++k) scan.add_point(p[k].x, p[k].y);
  for (size_t k = 1; k < curve2.size(); ++k) scan.add_point(curve2[k].x, curve2[k].y);
  for (size_t k = curve1.size(); k-- > 1;) scan.add_point(curve1[k].x, curve1[k].y);
  return scan;
}

}  // namespace

mask_bounds_t face_mask_fill(const DB::vector<point2f_t>& p, uint8_t* mask, int32_t width, int32_t height) {
  ScanLine scan = face_outline(p, width, height);
  scan.fill(mask, width, height);
  return scan.bounds();
}

// Nothing is range-checked: the rectangle must lie in the image, and out must hold (x1 - x0 + 1) x
// (y1 - y0 + 1) bytes. Taking the largest of three makes the channel order irrelevant.
void crop_value_channel(const uint8_t* pixels, int32_t stride, int32_t channels, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, uint8_t* out) {
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = x0; x <= x1; ++x) {
      const uint8_t* px = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
      *out++ = channels == 3 ? std::max(px[0], std::max(px[1], px[2])) : px[0];
    }
  }
}

void illumination_stats(const uint8_t* grey, const uint8_t* mask, int32_t width, int32_t height, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = 0.0f;
  // Band edges: the first (size mod 8) bands are one wider.
  auto bands = [](int32_t size) {
    std::vector<int32_t> edge{0};
    // For size 20 the first four bands are 3 wide and the other four 2. Below 8 some bands are
    // empty and their cells are skipped later.
    for (int b = 0; b < kGrid; ++b) edge.push_back(edge.back() + size / kGrid + (b < size % kGrid ? 1 : 0));
    return edge;
  };
  const std::vector<int32_t> cols = bands(width), rows = bands(height);
  std::vector<float> means;
  double face_sum = 0.0;
  uint64_t face_count = 0, dark = 0, bright = 0;
  for (int rb = 0; rb < kGrid; ++rb) {
    for (int cb = 0; cb < kGrid; ++cb) {
      double sum = 0.0;
      uint64_t count = 0;
      for (int32_t y = rows[static_cast<size_t>(rb)]; y < rows[static_cast<size_t>(rb) + 1]; ++y) {
        for (int32_t x = cols[static_cast<size_t>(cb)]; x < cols[static_cast<size_t>(cb) + 1]; ++x) {
          const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
          if (mask[at] != 255) continue;
          const int v = grey[at];
          sum += v;
          ++count;
          dark += v < kDark;
          bright += v > kBright;
        }
      }
      // A cell without mask pixels has no mean; counting it as 0 would distort the variance.
      if (!count) continue;
      face_sum += sum;
      face_count += count;
      means.push_back(static_cast<float>(sum / static_cast<double>(count)));
    }
  }
  if (!face_count) return;
  // Summed in double: equal cell means then give a variance of exactly 0.
  double mean = 0.0;
  for (float& m : means) {
    // Cell means of 90 and 150 become -1 and 1, which gives a variance of 1. Each cell weighs the
    // same here however few pixels it has, while out[0] averages over pixels and is not
    // normalised.
    m = static_cast<float>((static_cast<double>(m) - kNormMean) / kNormScale);
    mean += m;
  }
  mean /= static_cast<double>(means.size());
  double variance = 0.0;
  for (float m : means) variance += (m - mean) * (m - mean);
  out[0] = static_cast<float>(face_sum / static_cast<double>(face_count));
  out[1] = static_cast<float>(variance / static_cast<double>(means.size()));
  out[2] = static_cast<float>(static_cast<double>(dark) / static_cast<double>(face_count));
  out[3] = static_cast<float>(static_cast<double>(bright) / static_cast<double>(face_count));
}

namespace {

// Each row lists the key points enclosed by one rectangle; -1 pads the shorter row and ends its
// loop.
const int kClearedBoxes[3][19] = {
    {33, 34, 35, 36, 37, 64, 65, 66, 67, 52, 53, 54, 55, 56, 57, 72, 73, 74, 104},
    {38, 39, 40, 41, 42, 68, 69, 70, 71, 58, 59, 60, 61, 62, 63, 75, 76, 77, 105},
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, -1, -1, -1, -1, -1, -1},
};

// The working image: bgr24 or gray as it is, anything else converted to bgr24.
Frame working_image(const Frame& frame) {
  if (!frame.IsValid()) return Frame();
  const uint32_t f = frame->pixel_format;
  if (f == QUORVEX_PIX_FMT_BGR24 || f == QUORVEX_PIX_FMT_GRAY) return frame;
  quorvex_frame_t* converted = nullptr;
  if (quorvex_frame_cvt_color(frame.get(), &converted, QUORVEX_PIX_FMT_BGR24) != 0) return Frame();
  return Frame(converted);
}

}  // namespace

// The output is zeroed first, so each early return below leaves a defined result.
void illumination_measure(const Frame& frame, const face_quality_t& record, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = 0.0f;
  const Frame image = working_image(frame);
  if (!image.IsValid() || !image->planes[0] || image->width <= 0 || image->height <= 0 ||
      record.align.points.size() < kAlignPoints)
    return;
  const int32_t w = image->width, h = image->height;
  const int32_t channels = image->pixel_format == QUORVEX_PIX_FMT_GRAY ? 1 : 3;
  // A stride that is not positive is read as packed rows: 640 bgr pixels give 1920 bytes.
  const int32_t stride = image->strides[0] > 0 ? image->strides[0] : w * channels;
  // The mask is kept only over the outline's bounds, a pixel wider on each side for the rounding of the
  // edges' x: the fill sets nothing outside them. Coordinates stay the frame's.
  ScanLine scan = face_outline(record.align.points, w, h);
  const mask_bounds_t outline = scan.bounds();
  const mask_bounds_t win{std::max(0, outline.x0 - 1), std::max(0, outline.y0 - 1), std::min(w - 1, outline.x1 + 1),
                          std::min(h - 1, outline.y1 + 1)};
  if (win.x1 < win.x0 || win.y1 < win.y0) return;
  const int32_t ww = win.x1 - win.x0 + 1, wh = win.y1 - win.y0 + 1;
  std::vector<uint8_t> mask(static_cast<size_t>(ww) * static_cast<size_t>(wh), 0);
  scan.fill_window(mask.data(), ww, win);
  // Takes frame coordinates and does not check them, so callers must stay inside win.
  auto at = [&](int32_t x, int32_t y) -> uint8_t& {
    return mask[static_cast<size_t>(y - win.y0) * static_cast<size_t>(ww) + static_cast<size_t>(x - win.x0)];
  };
  const DB::vector<point2f_t>& p = record.align.points;
  for (const auto& box : kClearedBoxes) {
    // Inverted start: if no point of the box is finite, the clearing loops do not run in a frame
    // larger than one pixel.
    int32_t xmin = w - 1, xmax = 0, ymin = h - 1, ymax = 0;
    for (int k : box) {
      if (k < 0) break;
      const point2f_t& q = p[static_cast<uint32_t>(k)];
      // NaN would read as -1 below and stretch the box to the image border.
      if (!isfinite(q.x) || !isfinite(q.y)) continue;
      const int32_t x = clamped_int(q.x, -1, w), y = clamped_int(q.y, -1, h);
      xmin = std::min(xmin, x);
      xmax = std::max(xmax, x);
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
    // Clipped to the image, and to the window (the mask is 0 outside it anyway).
    xmin = std::max(xmin, win.x0);
    ymin = std::max(ymin, win.y0);
    xmax = std::min(xmax, win.x1);
    ymax = std::min(ymax, win.y1);
    for (int32_t y = ymin; y <= ymax; ++y)
      for (int32_t x = xmin; x <= xmax; ++x) at(x, y) = 0;
  }
  // Measured again after clearing, so that the 8 x 8 grid spans just the pixels that remain.
  int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int32_t y = win.y0; y <= win.y1; ++y)
    for (int32_t x = win.x0; x <= win.x1; ++x)
      if (at(x, y) == 255) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return;
  const int32_t bw = x1 - x0 + 1, bh = y1 - y0 + 1;
  std::vector<uint8_t> mask_crop(static_cast<size_t>(bw) * static_cast<size_t>(bh));
  // The mask is addressed relative to the window and the image by frame coordinates; both crops
  // come out bw x bh and packed, so one index means the same pixel in each.
  crop_value_channel(mask.data(), ww, 1, x0 - win.x0, y0 - win.y0, x1 - win.x0, y1 - win.y0, mask_crop.data());
  std::vector<uint8_t> grey_crop(mask_crop.size());
  crop_value_channel(image->planes[0], stride, channels, x0, y0, x1, y1, grey_crop.data());
  illumination_stats(grey_crop.data(), mask_crop.data(), bw, bh, out);
}

// Passes per_face = true because the measurement needs the face's own image, not just its record.
int FaceQuality::illumination_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return geometric_task("illumination", QUALITY_MODE_ILLUMINATION, mode, face_array, result, true,
                        [](const qvon_item_ref& face, face_quality_t& record) {
                          illumination_measure(qvon_ref_to_frame(face["image"]), record, record.illumination);
                        });
}

}  // namespace Diviz
}  // namespace Quorvex
