// The "matcher" module: pairs the faces of a frame with the bodies they belong to, through a matcher annotator
// when "modules"."matcher"."module" names a model, otherwise by a geometric rule (fast mode).
#ifndef DEVOD_MATCHER_H
#define DEVOD_MATCHER_H

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Matcher : public ModuleBase {
 public:
  // 0, or 75 when the named model's annotator does not open.
  int init(const qvon_item_ref& config) override;
  // Pairs {face label, face id, body label, body id, 1.0}; out is emptied first. 0, 75 or the annotator's status.
  int process(const Frame& frame, const DB::vector<detect_result_t>& targets, DB::vector<matcher_result_t>* out);
  // Each face with the body whose head region (the top third, middle third across) it covers most, when the
  // body in turn covers that face most and the share exceeds a tenth. Always 0.
  static int fast_match(const DB::vector<detect_result_t>& targets, DB::vector<matcher_result_t>* out);

 private:
  bool use_model_ = false;
  Annotator annotator_;
};

ModuleBase* create_matcher();

}  // namespace Diviz
}  // namespace Quorvex

#endif
