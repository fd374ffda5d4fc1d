// The feature modules' shared part: the feature annotator named by "modules".<own name>."module" and the
// request and answer step that turns request targets into feature records.
#ifndef DEVOD_FEATURE_BASE_H
#define DEVOD_FEATURE_BASE_H

#include <string>

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class FeatureBase : public ModuleBase {
 public:
  // 0, or 75 when the annotator does not open.
  int init(const qvon_item_ref& config) override;

 protected:
  explicit FeatureBase(std::string name) : name_(std::move(name)) {}
  // Sends {"id": 0, "targets": targets} (taken over) and appends one record per answer target, in the
  // answer's order with the answer's ids and labels. 0, 75 for an answer without "targets", or the
  // annotator's status.
  int process(qvon_t* targets, DB::vector<feature_result_t>* out);

  Annotator annotator_;
  std::string name_;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
