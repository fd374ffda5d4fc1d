// "body_feature": features of detected boxes.
#ifndef DEVOD_BODY_FEATURE_H
#define DEVOD_BODY_FEATURE_H

#include "modules/feature/feature_base.h"

namespace Quorvex {
namespace Diviz {

class BodyFeature : public FeatureBase {
 public:
  BodyFeature() : FeatureBase("body_feature") {}
  // The list is emptied first. -1 without an image or out; else FeatureBase::process's code.
  int process(const Frame& frame, const DB::vector<detect_result_t>& targets, DB::vector<feature_result_t>* out);
};

ModuleBase* create_body_feature();

}  // namespace Diviz
}  // namespace Quorvex

#endif
