// Parameter objects of the data-movement types "SubpixelDown" / "SubpixelUp" (subpixel_down_param /
// subpixel_up_param: the factor), "Split" (none), "Tile" (tile_param: axis and repeat count) and
// "ReflectionPad" (pad_param: the border widths). Each shape rule checks the sizes it derives.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_rearrange.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class SubpixelParameterBase : public LayerParameter {
 public:
  void inferShapes() override;

  NkSubpixelDesc kernelDesc;
};

class SubpixelDownParameterBase : public SubpixelParameterBase {
 public:
  // check_error 7 for a factor of 0.
  void parse(const caffe::LayerParameter& layer) override;
};

class SubpixelUpParameterBase : public SubpixelParameterBase {
 public:
  void parse(const caffe::LayerParameter& layer) override;
};

// "PixelShuffle" (pixelshuffle_param: upscale_factor): the unfolding of SubpixelUp, with channels beyond the
// last whole group of r x r left unread.
class PixelShuffleParameterBase : public SubpixelParameterBase {
 public:
  // check_error 7 for a factor below 1.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // check_error 7 (after a log line) unless the channels are a multiple of factor x factor.
  static void checkChannels(const NkSubpixelDesc& desc, const Tensor& in);
};

// "Parameter" (parameter_param: batch, m, n): stored values of (batch, m, n, 1) as top 0; bottoms are not read.
class ParameterParameterBase : public LayerParameter {
 public:
  // check_error 7 for a size below 1.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  uint64_t dims[4] = {1, 1, 1, 1};  // innermost first: 1, n, m, batch

  Tensor values{"values"};
  int32_t batch = 1, m = 0, n = 0;

 protected:
  std::vector<Tensor*> weightTensors() override { return {&values}; }
};

class SplitParameterBase : public LayerParameter {
 public:
  // Every top other than bottom 0 takes bottom 0's shape.
  void inferShapes() override;
};

class TileParameterBase : public LayerParameter {
 public:
  // check_error 7 for an axis outside 0..3 or a repeat count below 1.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;

  NkTileDesc kernelDesc;
};

class ReflectionPadParameterBase : public LayerParameter {
 public:
  // check_error 7 for a negative pad.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;

  int32_t padW = 0, padH = 0;
  NkReflectionPadDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
