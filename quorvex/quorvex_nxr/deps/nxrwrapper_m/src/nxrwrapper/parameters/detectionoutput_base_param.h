// DetectionOutputParameterBase: settings of "DetectionOutput" (detection_output_param); its output has a
// fixed shape, room for 64 detections of 7 values.
#pragma once

#include "nxrwrapper/kernels/nk_detectionoutput.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class DetectionOutputParameterBase : public LayerParameter {
 public:
  DetectionOutputParameterBase();
  ~DetectionOutputParameterBase() override;

  void parse(const caffe::LayerParameter& layer) override;
  // As parse, but an absent keep_top_k reads as 0 (which prepare refuses), not -1.
  void parseFields(const FieldView& layer) override;
  // top 0: (1, 1, 64, 7) whatever the bottoms.
  void inferShapes() override;

  NkDetectionOutputDesc* kernelDesc = nullptr;
};

}  // namespace hpc::nxrwrapper
