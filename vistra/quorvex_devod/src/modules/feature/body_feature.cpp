/*
 * Builds one annotator target per detected box, attaches the input picture to each and passes them
 * as one array to FeatureBase::process, which fills the result list.
 */
#include "modules/feature/body_feature.h"

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

// Gives null instead of throwing when memory runs out.
ModuleBase* create_body_feature() { return new (std::nothrow) BodyFeature(); }

int BodyFeature::process(const Frame& input_image, const DB::vector<detect_result_t>& targets,
                         DB::vector<feature_result_t>* feature_result_out) {
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK(feature_result_out, -1);
  // Cleared before the request is built, so results of an earlier call cannot remain.
  feature_result_out->clear();
  qvon_t* array = qvon_create_array();
  for (const detect_result_t& t : targets) {
    qvon_t* target = detect_to_target(t);
    attach_image(target, input_image);
    qvon_add_item_to_array(array, target);
  }
  return FeatureBase::process(array, feature_result_out);
}

DEVOD_REGISTER_MODULE("body_feature", create_body_feature)

}  // namespace Diviz
}  // namespace Quorvex
