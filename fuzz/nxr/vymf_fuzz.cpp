// VYMF bodies read against a fixed description with half and single-precision layers.
#include <cstdint>

#include "caffe/proto/caffe.pb.h"
#include "half_weights.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caffe::NetParameter description;
  for (const char* type : {"Convolution", "BN", "InnerProduct", "ZXYBN"}) {
    auto* layer = description.add_layer();
    layer->set_type(type);
    layer->set_name(type);
  }
  quorvex_nxr::readHalfPrecisionWeights(&description, data, size);
  return 0;
}
