// "body_landmark": the skeleton points of every detected body, from one landmark annotator.
#ifndef DEVOD_BODY_LANDMARK_H
#define DEVOD_BODY_LANDMARK_H

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class BodyLandmark : public ModuleBase {
 public:
  // 0, or 75 when the annotator does not open.
  int init(const qvon_item_ref& config) override;
  // One record per answer target, in the answer's order with its ids and labels. Only bodies are sent, each
  // with "image_id" its position in `targets`; without bodies the annotator is not called. -1 for a missing
  // image or results (left untouched); 75 for an answer without "targets"; else the annotator's status
  // (the results are then empty).
  int process(const Frame& frame, const DB::vector<detect_result_t>& targets,
              DB::vector<body_landmark_result_t>* results);

 private:
  Annotator annotator_;
};

ModuleBase* create_body_landmark();

}  // namespace Diviz
}  // namespace Quorvex

#endif
