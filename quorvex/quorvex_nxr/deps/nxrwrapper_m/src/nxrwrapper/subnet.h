// SubNet: a run of layers reshaped, prepared and executed as a unit; watches its proposal layer's output.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hpc::nxrwrapper {

class Layer;
class Executor;
class LayerParameter;
class NetModelImpl;
class Tensor;

// The layer types whose first output's row count depends on the data ("RpnProposal", "RpnProposal_VyraNet2"):
// the graph cuts after each, and the sub-network holding one watches that output.
bool isProposalType(const std::string& type);

class SubNet {
 public:
  SubNet() = default;
  virtual ~SubNet();
  SubNet(const SubNet&) = delete;
  SubNet& operator=(const SubNet&) = delete;

  // Creates the group's layers and every tensor they name (in the shared map); false for an unknown type.
  bool init(NetModelImpl* model, const std::vector<LayerParameter*>& group, std::map<std::string, Tensor*>* tensors);
  void reshape();
  virtual void prepare();
  virtual void refreshExecutor(Layer* layer);
  virtual void createExecutors();
  virtual void run();
  virtual void onLayerAdded(Layer*) {}
  // True once after the watched output's four dimensions changed; refreshes the proposal's executor.
  bool proposalShapeChanged();

  const std::vector<Layer*>& layers() const { return layers_; }
  const std::vector<Executor*>& executors() const { return executors_; }
  Tensor* watchedOutput() const { return watched_; }

 private:
  std::vector<Layer*> layers_;
  std::vector<Executor*> executors_;
  Tensor* watched_ = nullptr;
  int32_t watchedIndex_ = -1;
  std::array<uint64_t, 4> remembered_{};
};

}  // namespace hpc::nxrwrapper
