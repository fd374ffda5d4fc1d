// NetImpl: the runnable graph of one network: sub-networks, tensors, memory plan, prepare and forward.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hpc::nxrwrapper {

class Memory;
class NetModelImpl;
class LayerParameter;
class SubNet;
class Tensor;

// Groups the parameters at every proposal layer, in order: a group ends with its proposal and holds the
// layers before it plus those after it that depend on no proposal still ahead; what depends on its first top
// (or is a later proposal), and what writes a tensor those layers read or write, is grouped again the same
// way: no layer runs ahead of one it followed in the list when it writes that one's input or output or reads
// its output. A proposal that is the last layer cuts nothing.
std::vector<std::vector<LayerParameter*>> splitAtProposal(const std::vector<LayerParameter*>& list);

class NetImpl {
 public:
  NetImpl() = default;
  ~NetImpl();
  NetImpl(const NetImpl&) = delete;
  NetImpl& operator=(const NetImpl&) = delete;

  bool init(NetModelImpl* model);
  void planMemory();
  // False after a check_error (its text logged) or insufficient_memory (every planned block released).
  bool prepare();
  // Throws check_error when the network is not prepared for the current shapes.
  void forward();

  const std::vector<Tensor*>& inputs() const { return inputs_; }
  const std::vector<Tensor*>& outputs() const { return outputs_; }
  Tensor* findTensor(const std::string& name) const;
  const std::vector<SubNet*>& subNets() const { return subNets_; }
  const std::vector<Memory*>& memories() const { return memories_; }
  Memory* workspace() const { return workspace_; }
  bool prepared() const { return prepared_; }

  std::set<std::string> keptBlobs;
  bool reuseMemory = true;

 private:
  using FreeList = std::deque<std::pair<uint32_t, Memory*>>;
  bool buildSubNets(const std::vector<LayerParameter*>& list);
  void planSubNet(std::size_t index, SubNet* subnet, FreeList* freeList);
  void takeMemory(Tensor* t, FreeList* freeList, std::vector<Memory*>* made);
  bool fitsMemory() const;
  void checkShapes() const;
  // Hands activations to the convolutions before them where nothing else can see the difference.
  void fuseActivations();
  // Reshapes, prepares and re-creates the executors of a part behind a proposal whose count changed.
  void refreshPart(SubNet* part);

  Memory* workspace_ = nullptr;
  NetModelImpl* model_ = nullptr;
  std::vector<SubNet*> subNets_;
  std::vector<Memory*> memories_;
  std::vector<Tensor*> inputs_;
  std::vector<Tensor*> outputs_;
  std::map<std::string, Tensor*> tensors_;
  bool prepared_ = false;
};

}  // namespace hpc::nxrwrapper
