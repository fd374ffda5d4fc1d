/*
 * Reads window, stride, pad and method into one kernel record and computes the top dims from it.
 * Both parsers end in readSettings, the field-based one after adjusting the message it has built.
 * With global pooling the window depends on the bottom, so outputShape rewrites the record before
 * asking for the dims.
 */
#include "nxrwrapper/parameters/pooling_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void PoolingParameterBase::parse(const caffe::LayerParameter& layer) { readSettings(layer.pooling_param(), false); }

void PoolingParameterBase::parseFields(const FieldView& layer) {
  caffe::LayerParameter m;
  readLayerFields(layer, &m);
  caffe::PoolingParameter* p = m.mutable_pooling_param();
  // readSettings ignores the plain stride as soon as one of the pair is present, so the missing
  // partner is filled in beforehand: stride_h 2 alone gives 2 by 1.
  if (p->has_stride_h() && !p->has_stride_w()) p->set_stride_w(1);
  if (p->has_stride_w() && !p->has_stride_h()) p->set_stride_h(1);
  std::string pool;
  caffe::PoolingParameter::PoolMethod method;
  // A name that is no pooling method is refused as an unsupported method is.
  if (fieldText(layer, "pooling_param", "pool", &pool) && !caffe::PoolingParameter::PoolMethod_Parse(pool, &method))
    p->set_pool(caffe::PoolingParameter::STOCHASTIC);
  readSettings(*p, true);
}

void PoolingParameterBase::readSettings(const caffe::PoolingParameter& p, bool byFieldNames) {
  uint64_t kh, kw, sh, sw, ph, pw;
  // Either field of the pair overrides kernel_size, and the absent partner is then read at its
  // message default. Stride and pad follow the same rule.
  if (p.has_kernel_h() || p.has_kernel_w()) {
    kh = p.kernel_h();
    kw = p.kernel_w();
  } else {
    kh = kw = p.kernel_size();
  }
  if (p.has_stride_h() || p.has_stride_w()) {
    sh = p.stride_h();
    sw = p.stride_w();
  } else {
    sh = sw = p.stride();
  }
  if (p.has_pad_h() || p.has_pad_w()) {
    ph = p.pad_h();
    pw = p.pad_w();
  } else {
    ph = pw = p.pad();
  }
  if (p.global_pooling() && (ph || pw || sh != 1 || sw != 1))
    NXR_LOG_ERR("With Global_pooling: true; only pad = 0 and stride = 1\n\n");
  // An absent ceil_mode counts as true.
  bool ceilMode = p.has_ceil_mode() ? p.ceil_mode() : true;
  switch (p.pool()) {
    case caffe::PoolingParameter::MAX: mode = 0; break;
    case caffe::PoolingParameter::AVE:
    // Plain AVE shares mode 2 with the variant that leaves padding out of the count; counting it
    // in is mode 1.
    case caffe::PoolingParameter::AVE_COUNT_EXCLUDE_PADDING: mode = 2; break;
    case caffe::PoolingParameter::AVE_COUNT_INCLUDE_PADDING: mode = 1; break;
    default:
      if (byFieldNames)
        NXR_LOG_ERR("Pool mode IS NOT SUPPORTED. mode: %d\n\n", 0);
      else
        NXR_LOG_ERR("Pool mode IS NOT SUPPORTED\n");
      mode = 0;
      break;
  }
  global_pooling = p.global_pooling() ? 1 : 0;
  NXR_CHECK(nk_pooling_desc_set(&kernelDesc, mode, kh, kw, ph, pw, sh, sw, ceilMode));
}

void PoolingParameterBase::outputShape(const Tensor& bottom, uint64_t out[4]) {
  if (global_pooling) {
    int32_t m;
    uint64_t kh, kw, ph, pw, sh, sw;
    bool ceilMode;
    // The record is read back so that only the window changes and method, pads, strides and
    // rounding survive. A bottom 7 high and 5 wide gets a 7 by 5 window, and a later call with
    // another size replaces it.
    NXR_CHECK(nk_pooling_desc_get(&kernelDesc, &m, &kh, &kw, &ph, &pw, &sh, &sw, &ceilMode));
    NXR_CHECK(nk_pooling_desc_set(&kernelDesc, m, bottom.height(), bottom.width(), ph, pw, sh, sw, ceilMode));
  }
  out[0] = out[1] = out[2] = out[3] = 1;
  NXR_CHECK(nk_pooling_shape(&kernelDesc, bottom.desc(), out));
}

void PoolingParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  outputShape(*bottoms[0], out);
  tops[0]->setShape(out);
  // A second top gets the same dims, but only the first is checked against the record.
  if (tops.size() == 2) tops[1]->setShape(out);
  NXR_CHECK(nk_pooling_check(&kernelDesc, bottoms[0]->desc(), tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
