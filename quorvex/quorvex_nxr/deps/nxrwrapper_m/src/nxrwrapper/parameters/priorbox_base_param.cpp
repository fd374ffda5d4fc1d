/*
 * Copies prior-box sizes, ratios, variances and flags into a kernel record and shapes the top from
 * up to two bottoms. The constructor creates the record, parse fills it and the destructor
 * releases it. Shape inference reads the record, so parsing has to come first.
 */
#include "nxrwrapper/parameters/priorbox_base_param.h"

#include <vector>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

PriorBoxParameterBase::PriorBoxParameterBase() {
  NXR_CHECK(nk_priorbox_desc_create(&kernelDesc, 0.f, 0.f, nullptr, 0, 0, nullptr, 0, false, false));
}

PriorBoxParameterBase::~PriorBoxParameterBase() { nk_priorbox_desc_release(kernelDesc); }

void PriorBoxParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::PriorBoxParameter& p = layer.prior_box_param();
  // The counts are tested before the lists are copied, so an overlong list never reaches the
  // record.
  if (uint64_t(p.aspect_ratio_size()) > kPriorBoxMaxRatios || uint64_t(p.variance_size()) > kPriorBoxMaxVariances) {
    NXR_LOG_ERR("PriorBox takes at most %llu aspect ratios and %llu variances, has %d and %d.\n",
                (unsigned long long)kPriorBoxMaxRatios, (unsigned long long)kPriorBoxMaxVariances,
                p.aspect_ratio_size(), p.variance_size());
    NXR_CHECK(kInvalidArguments);
  }
  // The repeated fields are copied into contiguous arrays, because the record's setter takes a
  // pointer and a count for each list.
  const std::vector<float> ratios(p.aspect_ratio().begin(), p.aspect_ratio().end());
  const std::vector<float> variances(p.variance().begin(), p.variance().end());
  const float maxSize = p.has_max_size() ? p.max_size() : 0.f;
  NXR_CHECK(nk_priorbox_desc_set(kernelDesc, p.min_size(), maxSize, ratios.data(), ratios.size(), variances.data(),
                                 variances.size(), p.flip(), p.clip()));
}

void PriorBoxParameterBase::inferShapes() {
  if (tops.empty()) {
    NXR_LOG_ERR("PriorBox needs one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  // A missing bottom is passed on as null instead of being refused here, which leaves the decision
  // to the kernel functions.
  const TensorDesc* in0 = bottoms.size() > 0 ? &bottoms[0]->desc() : nullptr;
  const TensorDesc* in1 = bottoms.size() > 1 ? &bottoms[1]->desc() : nullptr;
  uint64_t count = 4, dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_priorbox_shape(kernelDesc, in0, in1, &count, dims));
  NXR_CHECK(tops[0]->setShapeTyped(tops[0]->dataType(), int(count), dims));
  NXR_CHECK(nk_priorbox_check(kernelDesc, in0, in1, tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
