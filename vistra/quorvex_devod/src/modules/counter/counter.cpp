/*
 * Runs a counting model on one frame: init opens the annotator whose key the configuration names,
 * and process sends it a request with a single target and unpacks the sum and the heatmap from the
 * reply. init has to succeed before process is called.
 */
#include "modules/counter/counter.h"

#include <new>
#include <string>

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_counter() { return new (std::nothrow) Counter(); }

namespace {
constexpr uint8_t kQvonTensor = 5;

// Checks the extension type before asking for the data, because the cast below is right for that
// type alone. A missing or differently typed item gives an empty Tensor instead of an error.
Tensor tensor_of(const qvon_item_ref& ref) {
  if (qvon_get_ext_type(ref.item) != kQvonTensor) return Tensor();
  void* data = nullptr;
  if (qvon_get_ext_data(ref.item, &data) != 0 || !data) return Tensor();
  return Tensor::Ref(static_cast<const quorvex_tensor_t*>(data));
}
}  // namespace

int Counter::init(const qvon_item_ref& config) {
  const std::string key = config["modules"]["counter"]["module"].StringValue();
  Annotator& annotator = annotator_;
  annotator = open_model_annotator(qvon_member_ref(config["models"], key));
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  return 0;
}

int Counter::process(const Frame& input_image, float* sum, Tensor* result) {
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK(sum, -1);
  DEVOD_CHECK(result, -1);
  qvon_t* target = qvon_create_object();
  qvon_add_item_to_object(target, "image_id", qvon_create_int(0));
  attach_image(target, input_image);
  qvon_t* targets = qvon_create_array();
  qvon_add_item_to_array(targets, target);
  const Qvon::Value request = make_request(targets);
  Annotator& annotator = annotator_;
  const Qvon::Value response = annotator.Process(request);
  DEVOD_CHECK_STATUS(annotator.GetLastError());
  // The request carried one image, so index 0 is the one target to read.
  const qvon_item_ref first = response.Ref()["targets"][0];
  *sum = qvon_get_float_or(first["sum"], 0.0f);
  *result = tensor_of(first["heatmap"]);
  return 0;
}

DEVOD_REGISTER_MODULE("counter", create_counter)

}  // namespace Diviz
}  // namespace Quorvex
