// CTCParameterX86_ARM: settings of "CTC" (ctc_param) and the shapes of its three outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nxrwrapper/parameters/ctc_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// The shape rule on any bottoms and tops (the model's blobs or a graph's tensors), filling the two views.
void shapeCtc(const std::vector<Tensor*>& bottoms, const std::vector<Tensor*>& tops, const std::string& name,
              TensorDesc* stepDesc, TensorDesc* sequenceDesc);

class CTCParameterX86_ARM : public CTCParameterBase {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // The decoder comes from the text "type" instead: "best_path" 0, "best_path_thres" 1, any other text 2.
  void parseFields(const FieldView& layer) override;
  // Bottom 0: (N, C, T, W); with exactly two bottoms T is bottom 1's height. Tops 0, 1, 2: (N, C) each.
  // Refuses fewer than one bottom or three tops, more than two bottoms, and probabilities that are not
  // (N, C, T, 1) of bottom 0's N, C and type.
  void inferShapes() override;

  float threshold = 0.7f;
  int32_t decode = 0;  // 0 best path, 1 best path with threshold, 2 prefix search
  TensorDesc stepDesc;      // (C, N) innermost first
  TensorDesc sequenceDesc;  // (T, C, N) innermost first
};

}  // namespace hpc::nxrwrapper
