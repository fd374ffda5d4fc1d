// "face_feature": features of aligned faces (given by their key points), and the score remap table that comes
// with the feature model ("SrcPoints" and "DstPoints" of its "parameters.json").
#ifndef DEVOD_FACE_FEATURE_H
#define DEVOD_FACE_FEATURE_H

#include "modules/feature/feature_base.h"
#include "pipelines/identity/identity_modules.h"

namespace Quorvex {
namespace Diviz {

// It also serves the identity pipeline's verify stage.
class FaceFeature : public FeatureBase, public IdentityFeatureModule {
 public:
  FaceFeature() : FeatureBase("face_feature") {}
  // FeatureBase's code, or 0; remembers "models"."face_feature"."model" for the remap table.
  int init(const qvon_item_ref& config) override;
  ~FaceFeature() override = default;
  // The list is emptied first. -1 without an image, out or with a face lacking key points (the annotator is
  // then not called); else FeatureBase::process's code.
  int process(const Frame& frame, const DB::vector<align_result_t>& faces, DB::vector<feature_result_t>* out) override;
  // Copies the table, reading it from the model on the first call (and on every call while it is empty).
  // 0, -1 for a null out, 75 when the table cannot be read (the kept table is left as it was).
  int get_remap(DB::remap_score_t* remap) override;

 private:
  int get_remap_inner(const std::string& model_name);

  DB::vector<float> src_points_;
  DB::vector<float> dst_points_;
  std::string model_name_;
};

ModuleBase* create_face_feature();

}  // namespace Diviz
}  // namespace Quorvex

#endif
