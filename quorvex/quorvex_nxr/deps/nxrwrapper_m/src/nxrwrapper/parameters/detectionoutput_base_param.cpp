/*
 * Keeps the settings of the detection output step in a kernel descriptor owned by the object: the
 * constructor creates it, parse fills it and the destructor releases it. The output shape is
 * fixed, so inferShapes needs neither the settings nor the bottoms.
 */
#include "nxrwrapper/parameters/detectionoutput_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

DetectionOutputParameterBase::DetectionOutputParameterBase() {
  // Created with zeros so that parse has a descriptor to fill, since it only sets values and never
  // allocates.
  NXR_CHECK(nk_detectionoutput_desc_create(&kernelDesc, 0, 0, 0.f, 0, 0, 0.f));
}

DetectionOutputParameterBase::~DetectionOutputParameterBase() { nk_detectionoutput_desc_release(kernelDesc); }

void DetectionOutputParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::DetectionOutputParameter& p = layer.detection_output_param();
  // An absent nms_param reads as its defaults (0.3 and 0).
  const caffe::NonMaximumSuppressionParameter& nms = p.nms_param();
  // The label goes through int64_t to make the sign extension explicit: -1 becomes
  // 18446744073709551615, not 4294967295.
  NXR_CHECK(nk_detectionoutput_desc_set(kernelDesc, p.num_classes(), uint64_t(int64_t(p.background_label_id())),
                                        nms.nms_threshold(), nms.top_k(), p.keep_top_k(), p.confidence_threshold()));
}

void DetectionOutputParameterBase::parseFields(const FieldView& layer) {
  caffe::LayerParameter m;
  readLayerFields(layer, &m);
  if (!m.detection_output_param().has_keep_top_k()) m.mutable_detection_output_param()->set_keep_top_k(0);
  parse(m);
}

void DetectionOutputParameterBase::inferShapes() {
  if (tops.empty()) {
    NXR_LOG_ERR("DetectionOutput needs one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  NXR_CHECK(tops[0]->setShape(kDetectionValues, kDetectionRows, 1, 1));
}

}  // namespace hpc::nxrwrapper
