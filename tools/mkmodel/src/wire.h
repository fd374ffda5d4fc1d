// Encoders for the network weight files: the binary weights message (Protocol Buffers wire format of the
// description schema: NetParameter.layer = 100, LayerParameter.name = 1 and .blobs = 7, BlobProto.shape = 7 and
// .data = 5 packed, BlobShape.dim = 1 packed) and the VYMF half-precision file. Written by hand so that the tool
// does not carry a second copy of the schema beside the backend's.
#ifndef MKMODEL_WIRE_H
#define MKMODEL_WIRE_H

#include <cstdint>
#include <string>
#include <vector>

namespace mkmodel {

struct Blob {
  std::vector<int64_t> shape;
  std::vector<float> values;
};

struct LayerWeights {
  std::string name;
  std::string type;  // decides the VYMF value width ("BN" types stay single precision)
  std::vector<Blob> blobs;
};

std::string weights_message(const std::vector<LayerWeights>& layers);
// One record per layer of the description in order; layers without weights get an empty record.
std::string vymf_file(const std::vector<LayerWeights>& layers_in_description_order);
uint16_t half_from_float(float value);

}  // namespace mkmodel

#endif
