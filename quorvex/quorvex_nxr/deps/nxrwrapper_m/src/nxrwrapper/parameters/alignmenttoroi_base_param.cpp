/*
 * Reads the scales and size limits for cutting mouth and eye regions, and shapes the three outputs
 * from the landmark batch. inferShapes() checks the tensor counts and leaves the shaping to
 * shapeTops().
 */
#include "nxrwrapper/parameters/alignmenttoroi_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void AlignmentToRoiParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::AlignmentToROIParameter& p = layer.alignment_to_roi_param();
  mouth_scale = p.mouth_scale();
  eye_scale = p.eye_scale();
  max_width = p.max_width();
  max_height = p.max_height();
}

void AlignmentToRoiParameterBase::shapeTops(const Tensor& landmarks, const std::vector<Tensor*>& outs) const {
  if (outs.size() < 3) NXR_CHECK(kInvalidArguments);
  // Width comes first here, so 8 landmark items give tops of (8, 5, 1, 1).
  const uint64_t out[4] = {1, 1, 5, landmarks.batch()};
  if (!saneShape(out, 4)) NXR_CHECK(kInvalidArguments);
  const TensorDesc* descs[3];
  for (int k = 0; k < 3; ++k) {
    if (outs[k] == &landmarks) NXR_CHECK(kInvalidArguments);  // the ROIs are written while points are read
    NXR_CHECK(outs[k]->setShape(out));
    descs[k] = &outs[k]->desc();
  }
  // Runs last because it needs the output descriptors already shaped.
  NXR_CHECK(nk_alignmenttoroi_check(landmarks.desc(), descs));
}

void AlignmentToRoiParameterBase::inferShapes() {
  // Extra tensors are only logged: with four tops, the first three are shaped and the fourth is
  // left alone.
  if (bottoms.size() != 1)
    NXR_LOG_ERR("AlignmentToRoi: The number of bottoms must be 1, but which is: %zu.\n", bottoms.size());
  if (tops.size() != 3) NXR_LOG_ERR("AlignmentToRoi: The number of tops must be 3, but which is: %zu.\n", tops.size());
  // Missing tops would have no shape at all.
  if (bottoms.empty() || tops.size() < 3) NXR_CHECK(kInvalidArguments);
  shapeTops(*bottoms[0], tops);
}

}  // namespace hpc::nxrwrapper
