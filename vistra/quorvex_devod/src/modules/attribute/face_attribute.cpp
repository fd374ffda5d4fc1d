/*
 * Packs aligned faces with the frame's image into a request array and hands it to process_targets,
 * refusing the whole batch when one face has no key points.
 */
#include <new>

#include "modules/attribute/attribute_base.h"
#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_face_attribute() { return new (std::nothrow) FaceAttribute(); }

int FaceAttribute::process(const Frame& img, const DB::vector<align_result_t>& faces,
                           DB::vector<attribute_result_t>* targets) {
  DEVOD_CHECK(img.IsValid(), -1);
  DEVOD_CHECK(targets, -1);
  // Held in a Qvon::Value because the loop can return midway; release() below gives the finished
  // array up to process_targets.
  Qvon::Value array(qvon_create_array());
  for (const align_result_t& input : faces) {
    DEVOD_CHECK(!input.points.empty(), -1);
    qvon_t* target = align_to_target(input);
    attach_image(target, img);
    qvon_add_item_to_array(array.c_qvon(), target);
  }
  return process_targets(array.release(), targets);
}

DEVOD_REGISTER_MODULE("face_attribute", create_face_attribute)

}  // namespace Diviz
}  // namespace Quorvex
