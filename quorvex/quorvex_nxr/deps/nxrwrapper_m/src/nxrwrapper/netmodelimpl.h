// NetModelImpl: the network model built from a description and its weights (abstract; one per backend).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nxrwrapper/tensor.h"

namespace caffe {
class NetParameter;
class LayerParameter;
}  // namespace caffe

namespace hpc::nxrwrapper {

class FieldView;
class LayerParameter;
class Layer;
class Memory;
class SubNet;

enum AlgoPolicy : int32_t {
  kNoAlgorithm = 1,
  kInferFastest = 2,
  kForwardFastest = 4,
  kLowestMemoryCost = 8,
};

struct ModelOptions {
  uint32_t dataType = kFloat32;
  uint32_t deviceKind = 1;
  int32_t threadCount = 1;
  uint32_t memoryFlags = 0;
  uint32_t blobLayout = 0;
};

const char* deviceKindName(uint32_t kind);

// One named blob of the model; shared by every layer that names it.
class BlobDesc : public Tensor {
 public:
  explicit BlobDesc(std::string name) : Tensor(std::move(name)) {}
};

class NetModelImpl {
 public:
  explicit NetModelImpl(const ModelOptions& options);
  virtual ~NetModelImpl();
  NetModelImpl(const NetModelImpl&) = delete;
  NetModelImpl& operator=(const NetModelImpl&) = delete;

  virtual void clear();
  virtual SubNet* createSubNet();
  virtual Memory* createMemory(int kind) = 0;
  virtual Layer* createLayer(const std::string& type, uint64_t key) = 0;
  virtual LayerParameter* createLayerParameter(const std::string& type, uint64_t key) = 0;
  virtual std::string getAlgorithmString() const { return {}; }
  virtual void afterForward() {}
  virtual void applyQuantizeParams(LayerParameter* parameter, const caffe::LayerParameter& layer);
  // The same entries read by field names from a view of the layer (base: nothing).
  virtual void applyQuantizeParamsFromView(LayerParameter* parameter, const FieldView& layer);
  virtual void applyInputShapes();
  virtual void reshapeAll();
  virtual void prepareAll();

  // Build, input shapes, shape inference, weights, finalisation, outputs; false after one logged line.
  bool init(const caffe::NetParameter& description, const caffe::NetParameter& weights);
  BlobDesc* findBlob(const std::string& name) const;

  std::vector<BlobDesc*> blobs;
  std::vector<BlobDesc*> inputs;
  std::vector<BlobDesc*> outputs;
  std::vector<LayerParameter*> layerParams;
  std::map<std::string, std::array<uint64_t, 4>> inputShapesByName;
  std::map<uint64_t, std::array<uint64_t, 4>> inputShapesByIndex;
  ModelOptions options;
  std::string algoString;
  int32_t algoPolicy = kInferFastest;
  int32_t defaultAlgorithm = -1;
  int32_t freeOriginalWeights = 1;
  // How the build reads each layer: from the parsed message (applyQuantizeParams, parse), or by field names
  // from a view of it (applyQuantizeParamsFromView, parseFields). The plug-in reads messages.
  enum class LayerReading { kMessage, kFieldNames };
  LayerReading layerReading = LayerReading::kMessage;

 protected:
  bool buildFromDescription(const caffe::NetParameter& description);
  bool assignWeights(const caffe::NetParameter& weights);
  bool assignWeightsFromMap(const std::map<std::string, std::vector<float>>& table);
  void collectOutputs();

 private:
  // The list being built while buildFromDescription runs (findBlob searches it).
  std::vector<BlobDesc*>* building_ = nullptr;
};

// Process-wide table of backend factories by device kind.
class BackendRegistry {
 public:
  using Factory = NetModelImpl* (*)(const ModelOptions&);
  static BackendRegistry& instance();
  void add(uint32_t kind, Factory factory);
  NetModelImpl* create(const ModelOptions& options) const;

 private:
  std::map<uint32_t, Factory> factories_;
};

}  // namespace hpc::nxrwrapper
