// Settings and shape rules of the data-movement types: "Slice" (slice_param), "Flatten" (flatten_param),
// "Permute" (permute_param), "Crop" (crop_param), "ChannelShuffle" (channel_shuffle_param), "NNUpsample"
// (nn_upsample_param) and "Exchange". Every rule gives dims innermost first and throws check_error when the
// input does not fit it; inferShapes applies the rule to the model's blobs, the layers to the current input.
#pragma once

#include <array>
#include <vector>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;
using Dims4 = std::array<uint64_t, 4>;

class SliceParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // One shape per top; 9 when the extent does not divide into the tops, 7 for points that are not increasing
  // inside the extent or a top that is the bottom.
  std::vector<Dims4> outputShapes(const Tensor& bottom, const std::vector<Tensor*>& tops) const;

  int32_t axis = 3;  // internal
  std::vector<uint64_t> points;
};

class FlattenParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  Dims4 outputShape(const Tensor& bottom) const;

  int32_t axis = 1, end_axis = 3;  // description axes after adding 4 to negative ones
};

class PermuteParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  Dims4 outputShape(const Tensor& bottom) const;

  int32_t order[4] = {0, 1, 2, 3};  // internal: entry i = 3 - order[3 - i]
};

class CropParameterBase : public LayerParameter {
 public:
  // Only the centred crop exists: another type is refused with check_error(1).
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  Dims4 outputShape(const Tensor& bottom) const;

  uint64_t crop_h = 0, crop_w = 0;
};

class ChannelShuffleParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // The bottom's shape; 7 when the group does not divide the channels.
  Dims4 outputShape(const Tensor& bottom) const;

  uint64_t group = 1;
};

class NNUpsampleParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  Dims4 outputShape(const Tensor& bottom) const;

  uint64_t resize = 2;
};

class ExchangeParameterBase : public LayerParameter {
 public:
  void inferShapes() override;
  // (W, N, C, H) of a bottom (N, C, H, W).
  static Dims4 outputShape(const Tensor& bottom);
};

}  // namespace hpc::nxrwrapper
