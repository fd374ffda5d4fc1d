/*
 * Wraps a frame as the single target of a qvon request, runs the annotator on it and picks the
 * semantic map out of the answer. init has to open the annotator first, since process does not
 * check again that it is open.
 */
#include "modules/segmentor/segmentor.h"

#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_segmentor() { return new Segmentor(); }

int Segmentor::init(const qvon_item_ref& config) {
  const std::string key = config["modules"]["segmentor"]["module"].StringValue();
  // The module entry holds a key, not the model itself: the model's own settings are looked up
  // under "models" by that key.
  annotator_ = open_model_annotator(qvon_member_ref(config["models"], key));
  const Annotator& annotator = annotator_;
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  return 0;
}

int Segmentor::process(const Frame& frame, Frame* result) {
  const Frame& input_image = frame;
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK(result, -1);
  qvon_t* target = qvon_create_object();
  qvon_add_item_to_object(target, "image_id", qvon_create_int(0));
  qvon_add_item_to_object(target, "image", frame_to_qvon(frame));
  qvon_t* targets = qvon_create_array();
  qvon_add_item_to_array(targets, target);
  qvon_t* root = qvon_create_object();
  qvon_add_item_to_object(root, "id", qvon_create_int(0));
  qvon_add_item_to_object(root, "targets", targets);
  const Qvon::Value request(root);
  const Qvon::Value response = annotator_.Process(request);
  const Annotator& annotator = annotator_;
  // The status is read before the answer, so a failed run returns early and the caller's frame is
  // not overwritten.
  if (annotator.GetLastError() != 0) {
    DEVOD_LOG_FAILED("annotator.GetLastError()", annotator.GetLastError());
    return annotator.GetLastError();
  }
  *result = qvon_ref_to_frame(response.Ref()["targets"][0]["semantic_map"]);
  return 0;
}

DEVOD_REGISTER_MODULE("segmentor", create_segmentor)

}  // namespace Diviz
}  // namespace Quorvex
