// InterpParameterBase: settings of "Interp" (interp_param) and the output-size rule of its resize.
#pragma once

#include "nxrwrapper/kernels/nk_interp.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class InterpParameterBase : public LayerParameter {
 public:
  // Needs the bottoms bound first: a second bottom gives the size.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Output dims for bottom 0 (and bottom 1 when given); throws check_error(7) when no size can be made.
  void outputShape(const std::vector<Tensor*>& bottoms, uint64_t out[4]) const;
  // check_error 7 unless input and output are 4-D of one type among uint8, float16, float32 and float64, the
  // input's height and width are not 0 and channels and batch agree.
  static void check(const Tensor& in, const Tensor& out);

  NkInterpDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
