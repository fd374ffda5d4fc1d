/*
 * Reads deconvolution settings into members and a convolution descriptor, then derives the weight,
 * bias and output shapes for a given bottom. outputShape relies on the values and bounds that
 * parse has established, above all a positive group. It only returns the output dims; applying
 * them to a top is left to the caller.
 */
#include "nxrwrapper/parameters/deconvolution_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"

namespace hpc::nxrwrapper {

void DeconvolutionParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ConvolutionParameter& c = layer.convolution_param();
  top_data_type = layer.top_data_type();
  uint32_t sh = 1, sw = 1, ph = 0, pw = 0;
  // Either directional field switches to the pair, and the one not set then reads as its message
  // default. With no stride field at all, the stride of 1 set above stays; pads work alike with 0.
  if (c.has_stride_h() || c.has_stride_w()) {
    sh = c.stride_h();
    sw = c.stride_w();
  } else if (c.has_stride()) {
    sh = sw = c.stride();
  }
  if (c.has_kernel_h() || c.has_kernel_w()) {
    kernel_h = static_cast<int32_t>(c.kernel_h());
    kernel_w = static_cast<int32_t>(c.kernel_w());
  } else {
    kernel_h = kernel_w = static_cast<int32_t>(c.kernel_size());
  }
  if (c.has_pad_h() || c.has_pad_w()) {
    ph = c.pad_h();
    pw = c.pad_w();
  } else if (c.has_pad()) {
    ph = pw = c.pad();
  }
  num_output = static_cast<int32_t>(c.num_output());
  group = static_cast<int32_t>(c.group());
  bias_term = c.bias_term();
  // A group of 0 would divide the input channels by zero when the weights are shaped.
  if (group <= 0 || kernel_w < 0 || kernel_h < 0 || num_output < 0 || kernel_w > kMaxDimension ||
      kernel_h > kMaxDimension || num_output > kMaxDimension || sh > 0xffff || sw > 0xffff || ph > 0xffff ||
      pw > 0xffff)
    NXR_CHECK(kInvalidArguments);
  NXR_CHECK(nk_conv_desc_set(&kernelDesc, ph, pw, sh, sw, static_cast<uint32_t>(group)));
}

void DeconvolutionParameterBase::outputShape(const Tensor& bottom, uint64_t out[4]) {
  // The bias is shaped even when bias_term is false; takesValues is what marks it as unused.
  bias.setShape(static_cast<uint64_t>(num_output));
  bias.reserve();
  // The channel dims are the reverse of a convolution's: a 4x4 kernel from 64 channels to 32
  // outputs with group 1 gives 4, 4, 32, 64.
  const uint64_t dims[4] = {uint64_t(kernel_w), uint64_t(kernel_h), uint64_t(num_output),
                            bottom.channels() / uint64_t(group)};
  // With size and stride both at most 65535, their product stays below 2^32.
  if (!saneShape(dims, 4) || bottom.width() > 0xffff || bottom.height() > 0xffff) NXR_CHECK(kInvalidArguments);
  weight.setShape(dims);
  weight.reserve();
  out[0] = out[1] = out[2] = out[3] = 1;
  NXR_CHECK(nk_deconv_shape(&kernelDesc, bottom.desc(), weight.desc(), out));
}

}  // namespace hpc::nxrwrapper
