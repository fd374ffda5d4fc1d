/*
 * Builds layers for a group of parameters, connects them through tensors shared by name, and
 * drives them through reshape, prepare, executor creation and run. Layers and executors are
 * parallel lists, with one slot per layer. For a proposal layer, reshape records the dims of its
 * first output, and proposalShapeChanged compares against them later.
 */
#include "nxrwrapper/subnet.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

bool isProposalType(const std::string& type) { return type == "RpnProposal" || type == "RpnProposal_VyraNet2"; }

// Tensors are not deleted here, since they sit in the map the caller passed to init.
SubNet::~SubNet() {
  for (Layer* l : layers_) delete l;
  for (Executor* e : executors_) delete e;
}

bool SubNet::init(NetModelImpl* model, const std::vector<LayerParameter*>& group,
                  std::map<std::string, Tensor*>* tensors) {
  std::vector<Layer*> made;
  // The first blob with a given name creates the tensor. Later layers naming it get the same
  // object, which is how one layer's top becomes another's bottom.
  auto tensorOf = [&](Tensor* blob) {
    auto it = tensors->find(blob->name());
    if (it != tensors->end()) return it->second;
    auto* t = new Tensor(blob->desc(), blob->name());
    tensors->emplace(blob->name(), t);
    return t;
  };
  for (LayerParameter* p : group) {
    Layer* layer = model->createLayer(p->type, 0);
    if (!layer) {
      NXR_LOG_ERR("Cannot create layer. layer type: %s\n", p->type.c_str());
      for (Layer* l : made) delete l;
      return false;
    }
    made.push_back(layer);
    onLayerAdded(layer);
    for (Tensor* b : p->bottoms) {
      Tensor* t = tensorOf(b);
      layer->bottoms.push_back(t);
      t->users().insert(layer);
    }
    for (Tensor* b : p->tops) {
      Tensor* t = tensorOf(b);
      layer->tops.push_back(t);
      t->users().insert(layer);
    }
    // Both proposal kinds set their count at every run, so both are watched: layers behind an unwatched one
    // would run with executors sized for the count of the last prepare.
    if (isProposalType(p->type) && !layer->tops.empty()) {
      watched_ = layer->tops[0];
      // The index this layer will have once made is appended to layers_: with none there yet, the
      // third layer gets 0 + 3 - 1 = 2.
      watchedIndex_ = static_cast<int32_t>(layers_.size() + made.size() - 1);
    }
    layer->parameter = p;
  }
  layers_.insert(layers_.end(), made.begin(), made.end());
  // Slots stay null until createExecutors fills them.
  executors_.assign(layers_.size(), nullptr);
  return true;
}

void SubNet::reshape() {
  for (Layer* l : layers_) l->reshape();
  if (watched_)
    for (int i = 0; i < 4; ++i) remembered_[i] = watched_->dim(i);
}

void SubNet::prepare() {
  for (Layer* l : layers_) l->prepare();
}

void SubNet::refreshExecutor(Layer* layer) {
  for (std::size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i] == layer && executors_[i]) executors_[i] = layer->createExecutor(executors_[i]);
}

void SubNet::createExecutors() {
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    Executor* e = layers_[i]->createExecutor(executors_[i]);
    // A layer may hand back the executor it was given; deleting it then would leave a dangling
    // pointer in the slot.
    if (e != executors_[i]) delete executors_[i];
    executors_[i] = e;
  }
}

void SubNet::run() {
  for (Executor* e : executors_)
    if (e) e->run();
}

bool SubNet::proposalShapeChanged() {
  if (!watched_) return false;
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && remembered_[i] == watched_->dim(i);
  if (same) return false;
  // Storing the new dims makes the next call return false until they change again.
  for (int i = 0; i < 4; ++i) remembered_[i] = watched_->dim(i);
  if (watchedIndex_ >= 0 && executors_[watchedIndex_]) refreshExecutor(layers_[watchedIndex_]);
  return true;
}

}  // namespace hpc::nxrwrapper
