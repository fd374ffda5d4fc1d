/*
 * Turns convolution settings into a kernel descriptor and derives the weight and output shapes
 * from them. The message reader and the field-name reader both end in readSettings, which fills
 * the members and kernelDesc. inferShapes then calls outputShape, which needs those members and
 * the bottom's channel count, so settings have to be read before any shape is asked for.
 */
#include "nxrwrapper/parameters/convolution_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/limits.h"

namespace hpc::nxrwrapper {

void ConvolutionParameterBase::parse(const caffe::LayerParameter& layer) {
  readSettings(layer.convolution_param(), false);
}

void ConvolutionParameterBase::parseFields(const FieldView& layer) {
  caffe::LayerParameter m;
  readLayerFields(layer, &m);
  readSettings(m.convolution_param(), true);
}

void ConvolutionParameterBase::readSettings(const caffe::ConvolutionParameter& c, bool byFieldNames) {
  if (c.has_kernel_size()) {
    kernel_w = kernel_h = static_cast<int32_t>(c.kernel_size());
  } else {
    kernel_w = static_cast<int32_t>(c.kernel_w());
    kernel_h = static_cast<int32_t>(c.kernel_h());
  }
  uint32_t sh, sw, ph, pw, hh, hw;
  // The presence of stride_h decides for both directions; without it the single stride value
  // serves height and width. Pads and holes below follow the same pattern.
  if (c.has_stride_h()) {
    sw = c.stride_w();
    sh = c.stride_h();
  } else {
    sw = sh = c.stride();
  }
  if (c.has_pad_h()) {
    pw = c.pad_w();
    ph = c.pad_h();
  } else {
    pw = ph = c.pad();
  }
  if (c.has_hole_h()) {
    hw = c.hole_w();
    hh = c.hole_h();
  } else {
    hw = hh = c.hole();
  }
  stride_w = static_cast<int32_t>(sw);
  stride_h = static_cast<int32_t>(sh);
  num_output = static_cast<int32_t>(c.num_output());
  // An absent bias_term counts as true here, whatever default the message definition gives.
  bias_term = c.has_bias_term() ? c.bias_term() : true;
  group = static_cast<int32_t>(c.group());
  // Zero has to be refused before the remainder below and the channel division in outputShape.
  if (group == 0) NXR_CHECK(kInvalidArguments);
  // Values read from a file are bounded before they size any tensor.
  if (kernel_w < 0 || kernel_h < 0 || num_output < 0 || group < 0 || kernel_w > kMaxDimension ||
      kernel_h > kMaxDimension || num_output > kMaxDimension)
    NXR_CHECK(kInvalidArguments);
  if (num_output % group != 0 && byFieldNames)
    NXR_LOG_ERR("Number of output should be divisible by group. %d %d\n", num_output, group);
  else if (num_output % group != 0)
    NXR_LOG_ERR("The output number: %d must be an integral multiple of group: %d.\n", num_output, group);
  // Without dilation the plain setter is enough; otherwise the hole sizes go into the descriptor
  // too.
  if (hh * hw == 1)
    NXR_CHECK(nk_conv_desc_set(&kernelDesc, ph, pw, sh, sw, static_cast<uint32_t>(group)));
  else
    NXR_CHECK(nk_conv_desc_set_dilated(&kernelDesc, ph, pw, sh, sw, hh, hw, static_cast<uint32_t>(group)));
}

void ConvolutionParameterBase::outputShape(const Tensor& bottom, uint64_t out[4]) {
  // Innermost first: a 3x3 kernel with 64 input channels, group 2 and 128 outputs gives weights of
  // 3, 3, 32, 128.
  const uint64_t dims[4] = {uint64_t(kernel_w), uint64_t(kernel_h), bottom.channels() / uint64_t(group),
                            uint64_t(num_output)};
  if (!saneShape(dims, 4)) NXR_CHECK(kInvalidArguments);
  weight.setShape(dims);
  weight.reserve();
  out[0] = out[1] = out[2] = out[3] = 1;
  NXR_CHECK(nk_conv_shape(&kernelDesc, bottom.desc(), weight.desc(), out));
}

void ConvolutionParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  outputShape(*bottoms[0], out);
  tops[0]->setShape(out);
  // The check reads the top's descriptor, so it has to follow setShape.
  NXR_CHECK(nk_conv_check(&kernelDesc, bottoms[0]->desc(), weight.desc(), tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
