// Parameter objects of "ForwardWarp" and "BackwardWarp": no fields of their own; their shape rule checks the
// inputs (image, flow pairs) and gives every output input 0's shape.
#pragma once

#include <vector>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

// The checks of each type, shared by the shape rule and the layer's reshape: a failed one writes its line
// and throws check_error(7); then every top takes bottom 0's shape.
void shapeBackwardWarp(const std::vector<Tensor*>& bottoms, const std::vector<Tensor*>& tops);
// Also refuses an image B whose channel count differs from image A's, which the splat of B would overrun.
void shapeForwardWarp(const std::vector<Tensor*>& bottoms, const std::vector<Tensor*>& tops);

class WarpParameterBase : public LayerParameter {};

class ForwardWarpParameterBase : public WarpParameterBase {
 public:
  void inferShapes() override { shapeForwardWarp(bottoms, tops); }
};

class BackwardWarpParameterBase : public WarpParameterBase {
 public:
  void inferShapes() override { shapeBackwardWarp(bottoms, tops); }
};

}  // namespace hpc::nxrwrapper
