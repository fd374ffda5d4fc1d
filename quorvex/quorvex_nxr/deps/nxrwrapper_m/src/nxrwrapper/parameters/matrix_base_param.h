// Parameter objects of "Reverse" (no fields), "Transpose" (transpose_param: dim, the input axis of each output
// axis), "MatMul" (matmul_param: mode NN 1, NT 2, TN 3, TT 4) and "BGemm" (no fields).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_matrix.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class ReverseParameterBase : public LayerParameter {
 public:
  // Top 0 takes bottom 1's shape with exactly two bottoms, else bottom 0's; check_error 7 for other counts.
  void inferShapes() override;
};

class TransposeParameterBase : public LayerParameter {
 public:
  // check_error 7 for more than four entries or entries that are not a permutation of the axes.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;

  uint32_t perm[4] = {0, 1, 2, 3};  // innermost first: output dim i takes input dim perm[i]
};

class MatMulParameterBase : public LayerParameter {
 public:
  // check_error 7 for a mode other than 1-4, which would have no product to compute.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;

  int32_t mode = 1;
};

class BGemmParameterBase : public LayerParameter {
 public:
  void inferShapes() override;
};

}  // namespace hpc::nxrwrapper
