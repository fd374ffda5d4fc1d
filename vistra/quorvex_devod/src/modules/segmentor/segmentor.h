// The "segmentor" module: a whole frame turned into a semantic map (a per-pixel class picture) by the
// segmentation annotator that "modules"."segmentor"."module" names.
#ifndef DEVOD_SEGMENTOR_H
#define DEVOD_SEGMENTOR_H

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Segmentor : public ModuleBase {
 public:
  // 0, or 75 when the model's annotator does not open.
  int init(const qvon_item_ref& config) override;
  // *result becomes the frame of the first answer's "semantic_map" (shared with the annotator; empty when
  // the answer has none). -1 without image or result; a failing annotator's status leaves *result alone.
  int process(const Frame& frame, Frame* result);

 private:
  Annotator annotator_;
};

ModuleBase* create_segmentor();

}  // namespace Diviz
}  // namespace Quorvex

#endif
