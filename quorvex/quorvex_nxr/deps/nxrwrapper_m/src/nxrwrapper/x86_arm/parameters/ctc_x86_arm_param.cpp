/*
 * Reads the CTC decoder settings and shapes its outputs. Settings arrive either from the protobuf
 * message or from a field view, and inferShapes then passes the layer's tensors to shapeCtc, which
 * validates them before filling the two views and shaping the tops.
 */
#include "nxrwrapper/x86_arm/parameters/ctc_x86_arm_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/kernels/nk_ctc.h"

namespace hpc::nxrwrapper {

void CTCParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::CTCParameter& p = layer.ctc_param();
  threshold = p.has_threshold() ? p.threshold() : 0.7f;
  decode = 0;
  // Numbers other than 1 and 2 fall back to 0, whereas unknown text in parseFields selects 2.
  if (p.has_decode_type() && (p.decode_type() == 1 || p.decode_type() == 2)) decode = int32_t(p.decode_type());
}

void CTCParameterX86_ARM::parseFields(const FieldView& layer) {
  LayerParameter::parseFields(layer);
  std::string type = "best_path";
  fieldText(layer, "ctc_param", "type", &type);
  decode = type == "best_path" ? 0 : type == "best_path_thres" ? 1 : 2;
}

void shapeCtc(const std::vector<Tensor*>& bottoms, const std::vector<Tensor*>& tops, const std::string& name,
              TensorDesc* stepDesc, TensorDesc* sequenceDesc) {
  if (bottoms.empty() || bottoms.size() > 2 || tops.size() < 3) {
    NXR_LOG_ERR("CTC needs one or two bottoms and three tops, has %zu and %zu.\n", bottoms.size(), tops.size());
    NXR_CHECK(kInvalidArguments);
  }
  const Tensor& in = *bottoms[0];
  // The probabilities must hold (T, S, K, 1) of the indicators' T and S and type, or the decoder reads past them.
  const Tensor& prob = *bottoms.back();
  // With a single bottom, prob is that bottom itself, so only the width test can fail.
  if (prob.width() != 1 || prob.channels() != in.channels() || prob.batch() != in.batch() ||
      prob.dataType() != in.dataType()) {
    NXR_LOG_ERR("CTC: the probabilities do not match the sequence indicators. Layer info: %s\n", name.c_str());
    NXR_CHECK(kInvalidArguments);
  }
  // The decoder's first step starts every sequence: a batch of 0 leaves it nothing to stand on.
  if (in.batch() == 0) {
    NXR_LOG_ERR("CTC: the sequence has no steps. Layer info: %s\n", name.c_str());
    NXR_CHECK(kInvalidArguments);
  }
  const uint64_t steps = bottoms.size() == 2 ? bottoms[1]->height() : in.height();
  // Dimensions run innermost first. Indicators of batch 20 and 2 channels, with probabilities of
  // height 37, give a step view {2, 20}, a sequence view {37, 2, 20} and tops of {2, 20}.
  const uint64_t step[2] = {in.channels(), in.batch()};
  const uint64_t sequence[3] = {steps, in.channels(), in.batch()};
  NXR_CHECK(setDescShape(stepDesc, 2, step, in.dataType()));
  NXR_CHECK(setDescShape(sequenceDesc, 3, sequence, in.dataType()));
  for (int i = 0; i < 3; ++i) NXR_CHECK(tops[i]->setShape(in.channels(), in.batch()));
  // Comes last because it compares both finished views with the shaped top.
  NXR_CHECK(nk_ctc_check(*stepDesc, *sequenceDesc, tops[0]->desc()));
}

void CTCParameterX86_ARM::inferShapes() { shapeCtc(bottoms, tops, name, &stepDesc, &sequenceDesc); }

}  // namespace hpc::nxrwrapper
