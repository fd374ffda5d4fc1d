// "counter": how many people (or objects) a whole frame shows, with the density map of the counting
// annotator.
#ifndef DEVOD_COUNTER_H
#define DEVOD_COUNTER_H

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Counter : public ModuleBase {
 public:
  // 0, or 75 when the annotator does not open.
  int init(const qvon_item_ref& config) override;
  // The count ("sum", 0 when missing) and the density map ("heatmap" as a tensor; the holder becomes empty
  // for anything else). -1 for a missing image or out pointer; an annotator failure returns its status and
  // leaves both outputs as they were.
  int process(const Frame& frame, float* sum, Tensor* density);

 private:
  Annotator annotator_;
};

ModuleBase* create_counter();

}  // namespace Diviz
}  // namespace Quorvex

#endif
