#include "nxrwrapper/parameters/rearrange_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void SubpixelParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_subpixel_shape(kernelDesc, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_subpixel_check(kernelDesc, *bottoms[0], *tops[0]));
}

void SubpixelDownParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.subpixel_down_param();
  NXR_CHECK(nk_subpixel_desc_set(&kernelDesc, 1, p.has_downsample() ? p.downsample() : 1));
}

void SubpixelUpParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.subpixel_up_param();
  NXR_CHECK(nk_subpixel_desc_set(&kernelDesc, 0, p.has_upsample() ? p.upsample() : 1));
}

void PixelShuffleParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.pixelshuffle_param();
  const int32_t r = p.has_upscale_factor() ? p.upscale_factor() : 1;
  if (r < 1) {
    NXR_LOG_ERR("PixelShuffle: invalid upscale factor %d. Layer info: %s\n", r, layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  NXR_CHECK(nk_subpixel_desc_set(&kernelDesc, 0, uint64_t(r)));
}

void PixelShuffleParameterBase::checkChannels(const NkSubpixelDesc& d, const Tensor& in) {
  const uint64_t block = d.factor * d.factor;
  if (block == 0 || in.channels() % block != 0) {
    NXR_LOG_ERR("PixelShuffle: %llu channels are no whole number of %llu x %llu blocks.\n",
                static_cast<unsigned long long>(in.channels()), static_cast<unsigned long long>(d.factor),
                static_cast<unsigned long long>(d.factor));
    NXR_CHECK(kInvalidArguments);
  }
}

void PixelShuffleParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty()) NXR_CHECK(kInvalidArguments);
  checkChannels(kernelDesc, *bottoms[0]);
  uint64_t dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_subpixel_shape(kernelDesc, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
}

void ParameterParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.parameter_param();
  batch = p.has_batch() ? p.batch() : 1;
  m = p.m();
  n = p.n();
  const uint64_t d[4] = {1, uint64_t(n), uint64_t(m), uint64_t(batch)};
  if (batch < 1 || m < 1 || n < 1 || !saneShape(d, 4)) {
    NXR_LOG_ERR("Parameter: invalid size %d x %d x %d. Layer info: %s\n", batch, m, n, layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  for (int i = 0; i < 4; ++i) dims[i] = d[i];
}

void ParameterParameterBase::inferShapes() {
  if (tops.empty()) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(values.setShape(dims));
  values.reserve();
  NXR_CHECK(tops[0]->setShape(dims));
}

void SplitParameterBase::inferShapes() {
  if (bottoms.empty()) NXR_CHECK(kInvalidArguments);
  for (Tensor* t : tops)
    if (t != bottoms[0]) t->copyShape(*bottoms[0]);
}

void TileParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.tile_param();
  const int64_t index = 3 - int64_t(p.has_axis() ? p.axis() : 1);
  if (index < 0 || index > 3) {
    NXR_LOG_ERR("Invalid axis: %d\n", int(index));
    NXR_CHECK(kInvalidArguments);
  }
  // A negative count would wrap into a huge repeat.
  if (p.tiles() < 1) {
    NXR_LOG_ERR("Tile: invalid tiles %d. Layer info: %s\n", p.tiles(), layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  kernelDesc.index = uint64_t(index);
  kernelDesc.tiles = uint64_t(p.tiles());
}

void TileParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  NXR_CHECK(nk_tile_shape(kernelDesc, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_tile_check(kernelDesc, *bottoms[0], *tops[0]));
}

void ReflectionPadParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.pad_param();
  if (p.has_pad_w() && p.has_pad_h()) {
    padW = p.pad_w();
    padH = p.pad_h();
  } else {
    padW = padH = p.pad();
  }
  if (padW < 0 || padH < 0) {
    NXR_LOG_ERR("ReflectionPad: negative pad. Layer info: %s\n", layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  kernelDesc.padW = uint32_t(padW);
  kernelDesc.padH = uint32_t(padH);
}

void ReflectionPadParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  NXR_CHECK(nk_reflectionpad_shape(kernelDesc, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
}

}  // namespace hpc::nxrwrapper
