// PoolingParameterBase: settings of "Pooling" (pooling_param) and its output-shape rule.
#pragma once

#include "nxrwrapper/kernels/nk_pooling.h"
#include "nxrwrapper/layerparameter.h"

namespace caffe {
class PoolingParameter;
}

namespace hpc::nxrwrapper {

class Tensor;

class PoolingParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // The same settings with the method by name; an unknown name is refused as an unsupported method is, and
  // a missing stride partner is 1 (the message reader's 0 is refused by the check).
  void parseFields(const FieldView& layer) override;
  void inferShapes() override;
  // Sets the window for global pooling, then the output dims (innermost first); throws check_error.
  void outputShape(const Tensor& bottom, uint64_t out[4]);

  NkPoolingDesc kernelDesc;
  int32_t global_pooling = 0;
  int32_t mode = 0;

 private:
  void readSettings(const caffe::PoolingParameter& p, bool byFieldNames);
};

}  // namespace hpc::nxrwrapper
