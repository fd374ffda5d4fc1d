/*
 * Scores aligned faces for liveness through an annotator, either from one frame or from a pair of
 * frames. init opens the annotator and derives mode_ from the plug-in name. process then uses
 * mode_ to choose the request's shape, sends one request for all faces and lays the answer's
 * scores out in face order. init must succeed first.
 */
#include "modules/liveness/liveness.h"

#include <new>
#include <string>

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_liveness() { return new (std::nothrow) Liveness(); }

int Liveness::init(const qvon_item_ref& config) {
  const std::string key = config["modules"]["liveness"]["module"].StringValue();
  const qvon_item_ref entry = qvon_member_ref(config["models"], key);
  Annotator& annotator = annotator_;
  annotator = open_model_annotator(entry);
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  // The kind comes from the entry that opened the annotator, so the request shape built later fits
  // the loaded plug-in. An unknown name fails init.
  const std::string plugin = entry["plugin"].StringValue();
  if (plugin == "liveness") {
    mode_ = LIVENESS_2D;
  } else if (plugin == "live2i") {
    mode_ = LIVENESS_2I;
  } else if (plugin == "live3d") {
    mode_ = LIVENESS_3D;
  } else {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "liveness plugin doesn't match (%s)\n", plugin.c_str());
    return kDevodInvalid;
  }
  return 0;
}

int Liveness::process(const Frame& input_image1, const Frame& input_image2,
                      const DB::vector<align_result_t>& param_aligner_result1,
                      const DB::vector<align_result_t>& param_aligner_result2, float* out_score) {
  const int32_t mode = mode_;
  DEVOD_CHECK(input_image1.IsValid(), -1);
  DEVOD_CHECK(mode == LIVENESS_2D || input_image2.IsValid(), -1);
  // The loop below indexes both lists with the same i, so a shorter second list would be read past
  // its end.
  DEVOD_CHECK(param_aligner_result1.size() == param_aligner_result2.size() || param_aligner_result2.empty(), -1);
  DEVOD_CHECK(out_score, -1);
  // No faces is a success without a request; out_score stays untouched, though a null one has
  // already been refused above.
  if (param_aligner_result1.empty()) return 0;

  qvon_t* array = qvon_create_array();
  for (uint32_t i = 0; i < param_aligner_result1.count; ++i) {
    qvon_t* a = align_to_target(param_aligner_result1[i]);
    if (mode == LIVENESS_2D) {
      attach_image(a, input_image1);
      qvon_add_item_to_array(array, a);
      continue;
    }
    // Without second faces the pair's second target is the first one again, on the second frame.
    qvon_t* b = param_aligner_result2.empty() ? qvon_duplicate(a, 1) : align_to_target(param_aligner_result2[i]);
    // Images are attached only after b was duplicated from a. Done earlier, the copy would already
    // carry the first frame's image.
    attach_image(a, input_image1);
    attach_image(b, input_image2);
    qvon_t* pair = qvon_create_object();
    qvon_add_item_to_object(pair, "item_a", a);
    qvon_add_item_to_object(pair, "item_b", b);
    qvon_add_item_to_array(array, pair);
  }
  const Qvon::Value request = make_request(array);
  Annotator& annotator = annotator_;
  const Qvon::Value response = annotator.Process(request);
  DEVOD_CHECK_STATUS(annotator.GetLastError());
  const qvon_item_ref qv_result = response.Ref()["targets"];
  DEVOD_CHECK(qv_result.IsValid(), kDevodInvalid);
  // One score per face: an answer of any other length cannot be laid onto the caller's array.
  DEVOD_CHECK(array_count(qv_result) == static_cast<int>(param_aligner_result1.count), kDevodInvalid);
  // Scores are written after all checks have passed; a target without "mapped_score" gets 0.
  int i = 0;
  for (const qvon_item_ref& t : qv_result) out_score[i++] = qvon_get_float_or(t["mapped_score"], 0.0f);
  return 0;
}

DEVOD_REGISTER_MODULE("liveness", create_liveness)

}  // namespace Diviz
}  // namespace Quorvex
