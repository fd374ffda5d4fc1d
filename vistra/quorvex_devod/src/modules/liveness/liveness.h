// "liveness": a liveness score per aligned face from a liveness annotator. The model entry's plug-in name
// picks the kind: "liveness" scores single frames, "live2i" and "live3d" score each face from two frames.
#ifndef DEVOD_LIVENESS_H
#define DEVOD_LIVENESS_H

#include "pipelines/identity/identity_modules.h"
#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

// It also serves the identity pipeline's liveness stage.
class Liveness : public ModuleBase, public IdentityLivenessModule {
 public:
  // The kinds, by plug-in name: "liveness", "live2i", "live3d".
  static constexpr int32_t LIVENESS_2D = 0;
  static constexpr int32_t LIVENESS_2I = 1;
  static constexpr int32_t LIVENESS_3D = 2;

  // 0, or 75 when the annotator does not open or its plug-in name is none of the three kinds.
  int init(const qvon_item_ref& config) override;
  // Score i belongs to face i of faces1. faces2 must be empty or as long as faces1; frame2 and faces2 are not
  // sent in the single-frame kind. -1 for bad arguments, 75 for an answer without "targets" or with another
  // number of targets than faces1, else the annotator's status; scores is written only on success.
  int process(const Frame& frame1, const Frame& frame2, const DB::vector<align_result_t>& faces1,
              const DB::vector<align_result_t>& faces2, float* scores) override;
  int32_t mode() const { return mode_; }

 private:
  Annotator annotator_;
  int32_t mode_ = LIVENESS_2D;
};

ModuleBase* create_liveness();

}  // namespace Diviz
}  // namespace Quorvex

#endif
