/*
 * Packs the detected boxes, whatever their label, with the frame's image into a request array and
 * hands it to process_targets, which asks the models and merges their answers.
 */
#include <new>

#include "modules/attribute/attribute_base.h"
#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_classifier() { return new (std::nothrow) Classifier(); }

int Classifier::process(const Frame& img, const DB::vector<detect_result_t>& input,
                        DB::vector<attribute_result_t>* targets) {
  DEVOD_CHECK(img.IsValid(), -1);
  DEVOD_CHECK(targets, -1);
  // The array has no owner until process_targets takes it, so nothing after this line returns
  // early.
  qvon_t* array = qvon_create_array();
  for (const detect_result_t& t : input) {
    qvon_t* target = detect_to_target(t);
    attach_image(target, img);
    qvon_add_item_to_array(array, target);
  }
  return process_targets(array, targets);
}

DEVOD_REGISTER_MODULE("classifier", create_classifier)

}  // namespace Diviz
}  // namespace Quorvex
