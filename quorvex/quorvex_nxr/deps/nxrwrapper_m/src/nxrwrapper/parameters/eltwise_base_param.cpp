/*
 * Selects the elementwise operation and builds one coefficient per bottom. The field-name reader
 * corrects an unknown operation in a temporary message and passes it to parse, so both readers
 * share the coefficient rules.
 */
#include "nxrwrapper/parameters/eltwise_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"

namespace hpc::nxrwrapper {

void EltwiseParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::EltwiseParameter& p = layer.eltwise_param();
  switch (p.operation()) {
    case caffe::EltwiseParameter::PROD: operation = kEltwiseProd; break;
    case caffe::EltwiseParameter::SUM: operation = kEltwiseSum; break;
    case caffe::EltwiseParameter::MAX: operation = kEltwiseMax; break;
    default:
      NXR_LOG_ERR("Eltwise operation mode: %d is not suppored.\n", int(p.operation()));
      operation = kEltwiseSum;
      break;
  }
  // Starting from 1 gives every bottom a neutral weight; product and maximum keep these values, as
  // does a sum without coefficients.
  coeffs.assign(bottoms.size(), 1.f);
  if (operation != kEltwiseSum || p.coeff_size() == 0) return;
  if (std::size_t(p.coeff_size()) != bottoms.size()) NXR_LOG_ERR("Eltwise layer takes one coefficient per bottom.\n");
  // Stops at the shorter list: three bottoms with coefficients 0.5 and 2 give 0.5, 2, 1, and
  // surplus coefficients are dropped.
  for (std::size_t i = 0; i < coeffs.size() && int(i) < p.coeff_size(); ++i) coeffs[i] = p.coeff(int(i));
}

void EltwiseParameterBase::parseFields(const FieldView& layer) {
  caffe::LayerParameter m;
  readLayerFields(layer, &m);
  std::string op;
  if (fieldText(layer, "eltwise_param", "operation", &op) && op != "SUM" && op != "MAX" && op != "PROD") {
    NXR_LOG_ERR("Unsupported eltwise operation mode.\n");
    // Set explicitly so that parse sees a sum whatever the message held for this text.
    m.mutable_eltwise_param()->set_operation(caffe::EltwiseParameter::SUM);
  }
  parse(m);
  topDataType = m.top_data_type();
}

}  // namespace hpc::nxrwrapper
