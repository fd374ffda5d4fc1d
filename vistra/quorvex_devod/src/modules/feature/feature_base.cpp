/*
 * Opens the annotator that the configuration names and uses it to turn a list of targets into
 * feature records. init has to succeed before process is called, because process sends its request
 * through the annotator that init stored.
 */
#include "modules/feature/feature_base.h"

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

int FeatureBase::init(const qvon_item_ref& config) {
  const std::string key = config["modules"][name_.c_str()]["module"].StringValue();
  Annotator& annotator = annotator_;
  annotator = open_model_annotator(qvon_member_ref(config["models"], key));
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  return 0;
}

int FeatureBase::process(qvon_t* targets, DB::vector<feature_result_t>* out) {
  const Qvon::Value request = make_request(targets);
  Annotator& annotator = annotator_;
  const Qvon::Value response = annotator.Process(request);
  DEVOD_CHECK_STATUS(annotator.GetLastError());
  const qvon_item_ref qv_target = response.Ref()["targets"];
  DEVOD_CHECK(qv_target.IsValid(), kDevodInvalid);
  for (const qvon_item_ref& t : qv_target) {
    feature_result_t r;
    // A field missing from an answer target reads as 0 and the record is still added, so absent
    // ids cannot be told from id 0.
    r.id = static_cast<uint32_t>(qvon_get_int64_or(t["id"], 0));
    r.label = static_cast<uint32_t>(qvon_get_int64_or(t["label"], 0));
    r.confidence = qvon_get_float_or(t["confidence"], 0.0f);
    r.feature = qvon_to_feature(t["feature"].item);
    out->push_back(r);
  }
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
