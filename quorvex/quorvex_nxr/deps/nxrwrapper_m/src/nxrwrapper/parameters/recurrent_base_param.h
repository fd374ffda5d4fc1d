// Parameter objects of "SLLSTM" and "SLGRNN" (recurrent_param: num_output, the hidden size H). Both hold
// their weights in file order W_h (G H, H), bias (G H), W_x (G H, D) and, with a static input (three
// bottoms), W_s (G H, D); G is 4 for the memory and 3 for the gated unit.
#pragma once

#include <cstdint>

#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class RecurrentParameterBase : public LayerParameter {
 public:
  explicit RecurrentParameterBase(int gates) : gates(gates) {}
  void parse(const caffe::LayerParameter& layer) override;
  // Shapes the weights from bottom 0's feature size, top 0 (T, N, H, 1), then the type's check.
  void inferShapes() override;

  Tensor wh{"wh"}, bias{"bias"}, wx{"wx"}, ws{"ws"};
  uint32_t numOutput = 0;
  const int gates;

 protected:
  std::vector<Tensor*> weightTensors() override;
};

class SllstmParameterBase : public RecurrentParameterBase {
 public:
  SllstmParameterBase() : RecurrentParameterBase(4) {}
};

class SlgrnnParameterBase : public RecurrentParameterBase {
 public:
  SlgrnnParameterBase() : RecurrentParameterBase(3) {}
};

}  // namespace hpc::nxrwrapper
