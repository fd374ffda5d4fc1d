// The face_filters module: bounds on the measurements of a face (size, detection confidence, align score,
// overall quality, blur, yaw, pitch, roll) and an optional strategy keeping one face per frame (the largest or
// the one nearest the centre). A face that fails gets the filter_state of the test and is left alone after.
#ifndef DEVOD_IDENTITY_FILTER_H
#define DEVOD_IDENTITY_FILTER_H

#include <stdint.h>

#include <map>

#include "pipelines/identity/face_target.h"
#include "utils/module_base.h"

namespace Quorvex {
namespace Diviz {

class Filter : public ModuleBase {
 public:
  struct Bound {
    float min;
    float max;
  };
  enum Strategy : uint32_t { kNone = 0, kLargest = 1, kCenter = 2 };

  // Reads "modules"."face_filters"; 75 when it is missing or empty. A missing "min" or "max" is the lowest
  // or highest finite float.
  int init(const qvon_item_ref& config) override;
  // Replaces both bounds of a configured filter (exactly one mode bit); 75 otherwise.
  int set_bound(uint32_t mode, float min, float max);
  // Tests the modes of `mask` that are configured on every valid face; `valid_count` follows the changes.
  int set_valid(uint32_t mask, face_target_list& targets, int& valid_count) const;
  // Keeps only the best valid face by the strategy (the earlier one on a tie); nothing without a strategy.
  int set_valid_by_strategy(const quorvex_frame_t& frame, face_target_list& targets, int& valid_count) const;

  uint32_t enabled_mask() const { return enabled_; }
  uint32_t strategy() const { return strategy_; }
  const std::map<uint32_t, Bound>& bounds() const { return filters_; }

 private:
  // 0, or the filter_state of the first failing test.
  uint32_t test(const face_target& face, uint32_t modes) const;

  std::map<uint32_t, Bound> filters_;
  uint32_t enabled_ = 0;
  uint32_t strategy_ = kNone;
};

ModuleBase* create_face_filters();

}  // namespace Diviz
}  // namespace Quorvex

#endif
