/*
 * Takes a model from description to ready-to-run parameters, and keeps the table that maps device
 * kinds to backend factories. init() drives the stages, and backends can override several of them.
 * The model owns its blobs and layer parameters; layers refer to shared blobs by pointer, so a
 * shape set on one blob is seen by its producer and its readers.
 */
#include "nxrwrapper/netmodelimpl.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/subnet.h"

namespace hpc::nxrwrapper {

const char* deviceKindName(uint32_t kind) {
  switch (kind) {
    case 1: return "X86_ARM";
    case 2: return "OpenCL";
    case 4: return "CUDA";
    case 8: return "DSP";
    case 16: return "QUAN-SIMULATOR";
    default: return "unknown-DEVICE";
  }
}

NetModelImpl::NetModelImpl(const ModelOptions& opts) : options(opts) {}

NetModelImpl::~NetModelImpl() {
  // The owner calls clear() first; deleting here too keeps a model destroyed without it from leaking.
  clear();
}

// inputs and outputs only point into blobs, so they are emptied without deleting. Emptying the
// lists also makes a second call harmless, which the destructor relies on.
void NetModelImpl::clear() {
  for (LayerParameter* p : layerParams) delete p;
  for (BlobDesc* b : blobs) delete b;
  layerParams.clear();
  blobs.clear();
  inputs.clear();
  outputs.clear();
}

SubNet* NetModelImpl::createSubNet() { return new SubNet(); }

void NetModelImpl::applyQuantizeParams(LayerParameter*, const caffe::LayerParameter&) {}

void NetModelImpl::applyQuantizeParamsFromView(LayerParameter*, const FieldView&) {}

BlobDesc* NetModelImpl::findBlob(const std::string& name) const {
  // During a build the new list is searched, so names never resolve to blobs of the model's
  // current list.
  const std::vector<BlobDesc*>& list = building_ ? *building_ : blobs;
  for (BlobDesc* b : list)
    if (b->name() == name) return b;
  return nullptr;
}

// Shapes must be inferred before weights are assigned, because weight counts can depend on them:
// PReLU sizes its slopes from the input's channels.
bool NetModelImpl::init(const caffe::NetParameter& description, const caffe::NetParameter& weights) {
  if (!buildFromDescription(description)) return false;
  applyInputShapes();
  reshapeAll();
  if (!assignWeights(weights)) return false;
  prepareAll();
  collectOutputs();
  return true;
}

void NetModelImpl::applyInputShapes() {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto byName = inputShapesByName.find(inputs[i]->name());
    // A shape given by name wins over one given by index; an input with neither keeps the
    // description's shape.
    if (byName != inputShapesByName.end()) {
      inputs[i]->setShape(byName->second.data());
      continue;
    }
    auto byIndex = inputShapesByIndex.find(i);
    if (byIndex != inputShapesByIndex.end()) inputs[i]->setShape(byIndex->second.data());
  }
}

void NetModelImpl::reshapeAll() {
  // List order matters: a layer's bottoms are shaped by the layers before it.
  for (LayerParameter* p : layerParams) p->inferShapes();
}

void NetModelImpl::prepareAll() {
  for (LayerParameter* p : layerParams) p->finalize();
}

// An output is a top that no later layer reads. With conv writing x and an in-place ReLU on x,
// conv's top is read later but ReLU's is not, so x is found once. The map orders outputs by name
// and drops duplicates.
void NetModelImpl::collectOutputs() {
  std::map<std::string, BlobDesc*> found;
  for (std::size_t i = 0; i < layerParams.size(); ++i) {
    for (Tensor* t : layerParams[i]->tops) {
      bool readLater = false;
      for (std::size_t j = i + 1; j < layerParams.size() && !readLater; ++j)
        for (Tensor* b : layerParams[j]->bottoms)
          if (b == t) readLater = true;
      if (!readLater) found.emplace(t->name(), static_cast<BlobDesc*>(t));
    }
  }
  for (auto& entry : found) outputs.push_back(entry.second);
}

bool NetModelImpl::assignWeightsFromMap(const std::map<std::string, std::vector<float>>& table) {
  for (LayerParameter* p : layerParams) {
    uint64_t need = p->weightCount();
    if (need == 0) continue;
    auto it = table.find(p->name);
    if (it == table.end()) {
      NXR_LOG_ERR("Model not found, but required: %zu %s\n", static_cast<size_t>(need), p->name.c_str());
      return false;
    }
    if (it->second.size() != need) {
      NXR_LOG_ERR("Model given: %zu, but required: %zu %s\n", it->second.size(), static_cast<size_t>(need),
                  p->name.c_str());
      return false;
    }
  }
  // Only the 8-bit backend takes weights by table, and no parameter class of this engine serves it.
  return false;
}

BackendRegistry& BackendRegistry::instance() {
  // Built on first use, so a registration made during static initialisation finds it ready.
  static BackendRegistry registry;
  return registry;
}

// A second factory for the same kind replaces the first.
void BackendRegistry::add(uint32_t kind, Factory factory) { factories_[kind] = factory; }

NetModelImpl* BackendRegistry::create(const ModelOptions& options) const {
  auto it = factories_.find(options.deviceKind);
  return it == factories_.end() ? nullptr : it->second(options);
}

}  // namespace hpc::nxrwrapper
