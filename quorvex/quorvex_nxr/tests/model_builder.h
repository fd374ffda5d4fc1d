// Test helpers: small network descriptions, weight files in every form, and a test proposal layer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "caffe/proto/caffe.pb.h"

namespace nxr_test {

// A description with one input "data" of N x C x H x W.
caffe::NetParameter inputNet(int n, int c, int h, int w);
caffe::LayerParameter* addLayer(caffe::NetParameter* net, const std::string& name, const std::string& type,
                                const std::vector<std::string>& bottoms, const std::vector<std::string>& tops);
// One input "data" of `shape` (N, C, H, W) and one layer "l" of `type` reading it, configured by `configure`.
caffe::NetParameter oneLayer(const std::string& type, std::array<int, 4> shape,
                             const std::function<void(caffe::LayerParameter*)>& configure = {},
                             const std::vector<std::string>& tops = {"y"});
caffe::LayerParameter* addConv(caffe::NetParameter* net, const std::string& name, const std::string& bottom,
                               const std::string& top, int outputs, int kernel, int stride = 1, int pad = 0);

// Weights message: one layer per name with one blob of the given values and shape.
void addWeights(caffe::NetParameter* weights, const std::string& layer, const std::vector<float>& values,
                const std::vector<int64_t>& shape);

// VYMF file of the description's layers (flags byte given), values of `blobs[layer][blob]` with shapes.
struct VymfBlob {
  std::vector<int32_t> shape;
  std::vector<float> values;
};
std::string vymfFile(const caffe::NetParameter& description, const std::vector<std::vector<VymfBlob>>& blobs,
                     uint8_t flags = 2);

// Writes bits lowest first into 32-bit words, the layout the compressed-blob reader expects.
class BitWriter {
 public:
  void put(uint32_t value, unsigned bits);
  std::vector<uint32_t> words() const;

 private:
  std::vector<uint32_t> words_;
  uint64_t bit_ = 0;
};

// Deflates the stream and packs it into blob words (raw length, compressed length, bytes).
std::vector<float> packCompressed(const std::vector<uint32_t>& stream);
// A codebook of plain single-precision values (8-bit exponent, 23-bit fraction, offset 1): entries exact.
void putExactCodebook(BitWriter* w, const std::vector<float>& values);

std::string serialize(const caffe::NetParameter& net);
std::string textOf(const caffe::NetParameter& net);

// Registers the test-only layer types once: "RpnProposal" (declares up to 8 rows of 5, emits as many rows as
// the first input value says) and "TestDouble" (y = 2x).
void registerTestLayers();
// Puts the scripted proposal layer of "RpnProposal" under another type name in this process.
void registerScriptedProposal(const std::string& type);
// How many times any "TestDouble" layer has been prepared so far in this process.
int doublePrepares();

}  // namespace nxr_test
