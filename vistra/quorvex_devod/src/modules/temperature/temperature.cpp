/*
 * Turns raw thermal pixels under face boxes into body temperatures. measure takes the warmest cell
 * of each box, applies the linear calibration and maps the result to a body value. estimate builds
 * on it, smoothing each reading with its track's history and, if enabled, shifting it by the
 * recent average of all tracks. Both histories live in the object and change with every call, so
 * the order of frames matters.
 */
#include "modules/temperature/temperature.h"

#include <algorithm>

#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_temperature() { return new Temperature(); }

namespace {

// Readings outside this open range are returned but never remembered.
constexpr float kHistoryLow = 30.0f;
constexpr float kHistoryHigh = 45.0f;

// Both bounds are exclusive, and a NaN fails both comparisons, so it never enters a history.
bool remembered(float v) { return v > kHistoryLow && v < kHistoryHigh; }

// An empty list would give 0/0, so callers must pass at least one value.
float mean_of(const std::vector<float>& values) {
  float sum = 0.0f;
  for (float v : values) sum += v;
  return sum / static_cast<float>(values.size());
}

// Cell boundaries along one side: n cells, the first (n mod 8) one pixel longer.
void cell_edges(int64_t origin, int64_t n, int64_t edges[9]) {
  // For n = 19 the base is 2 and the remainder 3, giving cells of 3, 3, 3, 2, 2, 2, 2 and 2
  // pixels.
  const int64_t base = n / 8, extra = n % 8;
  edges[0] = origin;
  for (int c = 0; c < 8; ++c) edges[c + 1] = edges[c] + base + (c < extra ? 1 : 0);
}

// The warmest 8 x 8 cell mean of the box's central region, or -1 when the region holds no pixel.
template <class T>
float warmest_cell(const T* data, uint64_t width, uint64_t height, uint64_t stride, const detect_result_t& box) {
  // Products of a float constant and a box size are single precision and truncated toward zero.
  int64_t x0 = int64_t{box.left} - static_cast<int64_t>(-0.1f * static_cast<float>(box.width));
  // Subtracting a negative tenth moves the start inward. A box 50 wide at left 100 is read from
  // 105 over 40 pixels, which leaves out a tenth on either side.
  int64_t y0 = int64_t{box.top} - static_cast<int64_t>(-0.1f * static_cast<float>(box.height));
  if (x0 <= 0) x0 = 0;
  if (y0 <= 0) y0 = 0;
  const int64_t w = std::min(static_cast<int64_t>(width) - x0, static_cast<int64_t>(0.8f * static_cast<float>(box.width)));
  const int64_t h = std::min(static_cast<int64_t>(height) - y0, static_cast<int64_t>(0.8f * static_cast<float>(box.height)));
  float best = -1.0f;
  if (w <= 0 || h <= 0) return best;
  int64_t xs[9], ys[9];
  cell_edges(x0, w, xs);
  cell_edges(y0, h, ys);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int64_t count = (ys[r + 1] - ys[r]) * (xs[c + 1] - xs[c]);
      // A side shorter than 8 pixels leaves some cells empty; skipping them avoids a division by
      // zero.
      if (count == 0) continue;
      float sum = 0.0f;
      for (int64_t y = ys[r]; y < ys[r + 1]; ++y) {
        // The stride counts elements of T, not bytes.
        const T* row = data + static_cast<uint64_t>(y) * stride;
        for (int64_t x = xs[c]; x < xs[c + 1]; ++x) sum += static_cast<float>(row[x]);
      }
      const float mean = sum / static_cast<float>(count);
      if (mean > best) best = mean;
    }
  }
  return best;
}

}  // namespace

// Two lines that nearly meet at 35: the lower one reaches 36.955 there and the upper one starts at
// 36.965. A measured 34 becomes about 36.61 and 36 becomes about 37.95.
float body_temperature(float measured) {
  const double t = measured;
  return static_cast<float>(t < 35.0 ? 0.343 * t + 24.95 : 0.983 * t + 2.56);
}

int Temperature::init(const qvon_item_ref& doc) {
  const qvon_item_ref s = doc["modules"]["temperature"];
  alpha_ = static_cast<float>(qvon_get_double_or(s["alpha"], 1.0));
  beta_ = static_cast<float>(qvon_get_double_or(s["beta"], 0.0));
  // Negative sizes are raised to 0 before the unsigned cast, which would otherwise turn them into
  // huge limits.
  single_size_ = static_cast<uint32_t>(std::max<int64_t>(0, qvon_get_int64_or(s["single_size"], 5)));
  momentum_ = static_cast<float>(qvon_get_double_or(s["momentum"], 0.6));
  env_compensation_ = qvon_get_bool_or(s["env_compensation"], false);
  if (env_compensation_) {
    max_temp_ = static_cast<float>(qvon_get_double_or(s["max_temp"], 37.2));
    min_temp_ = static_cast<float>(qvon_get_double_or(s["min_temp"], 35.8));
    env_size_ = static_cast<uint32_t>(std::max<int64_t>(0, qvon_get_int64_or(s["env_size"], 50)));
    average_temp_ = static_cast<float>(qvon_get_double_or(s["average_temp"], 36.5));
  }
  detect_thresh_ = static_cast<float>(qvon_get_double_or(s["detect_thresh"], 0.95));
  match_thresh_ = static_cast<float>(qvon_get_double_or(s["match_thresh"], 0.9));
  return 0;
}

// Appends one value per box, in box order, without clearing `out`. A box without pixels still gets
// one: its -1 goes through the calibration, and with the default alpha and beta it comes out near
// 24.6, below the range that is remembered.
template <class T>
int Temperature::measure(const T* data, uint64_t width, uint64_t height, uint64_t stride,
                         const DB::vector<detect_result_t>& rects, DB::vector<float>* out) const {
  // Rows that overlap would read past the rows the caller gave.
  DEVOD_CHECK(stride >= width, -1);
  for (const detect_result_t& box : rects) {
    const float t = warmest_cell(data, width, height, stride, box) * alpha_ + beta_;
    out->push_back(body_temperature(t));
  }
  return 0;
}

template <class T>
int Temperature::estimate(const T* data, uint64_t width, uint64_t height, uint64_t stride,
                          const track_result_list_t& temp_rects, DB::vector<float>* targets) {
  DB::vector<float> readings;
  const int status = measure(data, width, height, stride, temp_rects.detect_result, &readings);
  // Nothing has been appended and no history touched yet, so a failed measurement leaves the state
  // as it was.
  if (status != 0) return status;
  const uint32_t n = temp_rects.detect_result.count;
  if (n > targets->capacity) targets->reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float v = readings[i];
    const uint32_t id = temp_rects.detect_result[i].id;
    float out = v;
    auto found = track_history_.find(id);
    if (found != track_history_.end()) {
      // The smoothing mean is taken before the current reading joins the history.
      out = (1.0f - momentum_) * v + momentum_ * mean_of(found->second);
      if (remembered(v)) {
        // The raw reading is stored, not the smoothed one. One entry at most is dropped after each
        // addition, so the list never becomes empty, even with a size of 0.
        found->second.push_back(v);
        if (found->second.size() > single_size_) found->second.erase(found->second.begin());
      }
    } else if (remembered(v)) {
      track_history_[id] = {v};
    }
    if (env_compensation_) {
      // The offset lifts the recent average to the expected one: samples averaging 36.0 against
      // 36.5 add 0.5 to the result.
      const float offset = env_samples_.empty() ? 0.0f : average_temp_ - mean_of(env_samples_);
      const float c = out + offset;
      // The compensated value decides whether the sample counts, but the value before compensation
      // is stored; otherwise the offset would feed back into its own average.
      if (c > min_temp_ && c < max_temp_) env_samples_.push_back(out);
      if (env_samples_.size() > env_size_) env_samples_.erase(env_samples_.begin());
      out = c;
    }
    targets->push_back(out);
  }
  // Ended tracks are forgotten after the loop, so a box of such a track in the same call is still
  // smoothed. Without this the map would keep growing, and a reused id would inherit old readings.
  for (const ended_track_t& e : temp_rects.ended) track_history_.erase(e.id);
  return 0;
}

// The template bodies live in this source file, so each pixel type that callers elsewhere use has
// to be instantiated here or linking fails.
#define DEVOD_TEMPERATURE_INSTANCES(T)                                                                          \
  template int Temperature::measure<T>(const T*, uint64_t, uint64_t, uint64_t, const DB::vector<detect_result_t>&, \
                                       DB::vector<float>*) const;                                              \
  template int Temperature::estimate<T>(const T*, uint64_t, uint64_t, uint64_t, const track_result_list_t&,    \
                                        DB::vector<float>*);
DEVOD_TEMPERATURE_INSTANCES(uint16_t)
DEVOD_TEMPERATURE_INSTANCES(int32_t)
DEVOD_TEMPERATURE_INSTANCES(float)
#undef DEVOD_TEMPERATURE_INSTANCES

DEVOD_REGISTER_MODULE("temperature", create_temperature)

}  // namespace Diviz
}  // namespace Quorvex
