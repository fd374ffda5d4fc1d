// The "temperature" module: one body temperature per tracked box of a temperature matrix, smoothed per track
// and optionally shifted toward a population mean; it also pairs visible and thermal face boxes.
#ifndef DEVOD_TEMPERATURE_H
#define DEVOD_TEMPERATURE_H

#include <stdint.h>

#include <unordered_map>
#include <vector>

#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Temperature : public ModuleBase {
 public:
  // Reads "modules"."temperature"; missing keys take their defaults. Always 0.
  int init(const qvon_item_ref& config) override;

  // One value per record of temp_rects.detect_result, appended to `targets` in order; the tracks of the
  // ended list are forgotten afterwards. `stride` counts elements. 0, or -1 (nothing changed) for a stride
  // below the width.
  template <class T>
  int estimate(const T* data, uint64_t width, uint64_t height, uint64_t stride, const track_result_list_t& temp_rects,
               DB::vector<float>* targets);
  // The unsmoothed body temperature of every box, appended in order. 0, or -1 for a stride below the width.
  template <class T>
  int measure(const T* data, uint64_t width, uint64_t height, uint64_t stride,
              const DB::vector<detect_result_t>& rects, DB::vector<float>* out) const;

  // Pairs visible faces (bgr_rects) with thermal faces (temp_rects) by the shape of their centres; out is
  // emptied first. Always 0.
  int rect_match(const DB::vector<detect_result_t>& bgr_rects, const DB::vector<detect_result_t>& temp_rects,
                 DB::vector<matcher_result_t>* out) const;

  float detect_thresh() const { return detect_thresh_; }
  float match_thresh() const { return match_thresh_; }

 private:
  float alpha_ = 0.0f;
  float beta_ = 0.0f;
  float momentum_ = 0.0f;
  uint32_t single_size_ = 0;
  uint32_t env_size_ = 0;
  std::unordered_map<uint32_t, std::vector<float>> track_history_;
  float average_temp_ = 0.0f;
  bool env_compensation_ = false;
  float max_temp_ = 0.0f;
  float min_temp_ = 0.0f;
  std::vector<float> env_samples_;
  float detect_thresh_ = 0.0f;
  float match_thresh_ = 0.0f;
};

ModuleBase* create_temperature();

// The body-temperature mapping of a measured value in degrees Celsius.
float body_temperature(float measured);

}  // namespace Diviz
}  // namespace Quorvex

#endif
