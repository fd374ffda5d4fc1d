// EltwiseParameterBase: settings of "Eltwise" (eltwise_param): the operation and one coefficient per bottom.
#pragma once

#include <string>
#include <vector>

#include "nxrwrapper/kernels/nk_eltwise.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class EltwiseParameterBase : public ExtraListParameter {
 public:
  // Needs the bottoms to be bound first (the model binds them before parsing).
  void parse(const caffe::LayerParameter& layer) override;
  // The operation by the texts "SUM", "MAX" and "PROD" (any other: a message, then the layer sums), and
  // the layer's top_data_type text kept.
  void parseFields(const FieldView& layer) override;

  int32_t operation = kEltwiseSum;  // kernel code
  std::vector<float> coeffs;        // one per bottom
  std::string topDataType;          // field-name reader only; nothing reads it
};

}  // namespace hpc::nxrwrapper
