#include "nxrwrapper/netimpl.h"

#include <algorithm>

#include "nxrwrapper/common.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/subnet.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/convolution_fusion_x86_arm.h"

namespace hpc::nxrwrapper {

std::vector<std::vector<LayerParameter*>> splitAtProposal(const std::vector<LayerParameter*>& list) {
  std::vector<std::vector<LayerParameter*>> groups;
  std::vector<LayerParameter*> rest = list;
  for (;;) {
    std::size_t p = 0;
    while (p < rest.size() && !isProposalType(rest[p]->type)) ++p;
    if (p + 1 >= rest.size() || rest[p]->tops.empty()) break;
    // The group ends with this proposal and takes along what follows it without depending on any proposal
    // still ahead; the rest is cut again at its own first proposal, so every count change reaches the layers
    // behind it. A layer stays behind the dependent ones it would otherwise overtake when it writes a tensor
    // that one of them reads or writes (an in-place layer on their input), or when it reads what they write:
    // moving it ahead would change what they compute.
    std::set<const Tensor*> dependent = {rest[p]->tops[0]}, touchedLater;
    std::vector<LayerParameter*> group(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(p) + 1), later;
    auto any = [](const std::vector<Tensor*>& blobs, const std::set<const Tensor*>& in) {
      return std::any_of(blobs.begin(), blobs.end(), [&](const Tensor* t) { return in.count(t) != 0; });
    };
    for (std::size_t j = p + 1; j < rest.size(); ++j) {
      const LayerParameter* l = rest[j];
      if (isProposalType(l->type) || any(l->bottoms, dependent) || any(l->tops, touchedLater)) {
        for (const Tensor* t : l->tops) dependent.insert(t);
        for (const auto* blobs : {&l->bottoms, &l->tops}) touchedLater.insert(blobs->begin(), blobs->end());
        later.push_back(rest[j]);
      } else {
        group.push_back(rest[j]);
      }
    }
    groups.push_back(std::move(group));
    rest = std::move(later);
  }
  if (!rest.empty() || groups.empty()) groups.push_back(std::move(rest));
  return groups;
}

NetImpl::~NetImpl() {
  for (SubNet* s : subNets_) delete s;
  for (auto& entry : tensors_) delete entry.second;
  for (Memory* m : memories_) delete m;
  delete workspace_;
}

bool NetImpl::init(NetModelImpl* model) {
  model_ = model;
  if (!model_) return false;
  workspace_ = model_->createMemory(0);
  return buildSubNets(model_->layerParams);
}

bool NetImpl::buildSubNets(const std::vector<LayerParameter*>& list) {
  std::vector<SubNet*> made;
  std::map<std::string, Tensor*> tensors;
  for (const auto& group : splitAtProposal(list)) {
    SubNet* s = model_->createSubNet();
    if (s) made.push_back(s);
    if (!s || !s->init(model_, group, &tensors)) {
      for (SubNet* m : made) delete m;
      for (auto& entry : tensors) delete entry.second;
      return false;
    }
  }
  for (auto& entry : tensors) entry.second->owner = this;
  subNets_ = std::move(made);
  tensors_ = std::move(tensors);
  for (BlobDesc* b : model_->inputs)
    if (Tensor* t = findTensor(b->name())) inputs_.push_back(t);
  for (BlobDesc* b : model_->outputs)
    if (Tensor* t = findTensor(b->name())) outputs_.push_back(t);
  return true;
}

Tensor* NetImpl::findTensor(const std::string& name) const {
  auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : it->second;
}

void NetImpl::takeMemory(Tensor* t, FreeList* freeList, std::vector<Memory*>* made) {
  if (!freeList->empty()) {
    auto entry = freeList->front();
    freeList->pop_front();
    t->setMemory(entry.second, entry.first & ~MT_Owned);
    return;
  }
  Memory* m = model_->createMemory(0);
  made->push_back(m);
  t->setMemory(m, model_->options.deviceKind | MT_Planned);
}

void NetImpl::planMemory() {
  if (!model_) return;
  FreeList freeList;
  for (Tensor* t : inputs_) {
    if (t->memory() || (t->memoryFlags() & MT_RawPtr)) continue;
    Memory* m = model_->createMemory(0);
    memories_.push_back(m);
    t->setMemory(m, model_->options.deviceKind | MT_Planned);
  }
  for (std::size_t i = 0; i < subNets_.size(); ++i) planSubNet(i, subNets_[i], &freeList);
}

void NetImpl::planSubNet(std::size_t index, SubNet* subnet, FreeList* freeList) {
  std::vector<std::vector<Tensor*>> aliasGroups;
  std::vector<Memory*> made;
  auto hasMemory = [](const Tensor* t) { return t->memory() || (t->memoryFlags() & MT_RawPtr); };
  const auto& layers = subnet->layers();
  auto readLater = [&](const Tensor* t, std::size_t k, std::size_t j, const Layer* layer) {
    for (std::size_t b = j + 1; b < layer->bottoms.size(); ++b)
      if (layer->bottoms[b] == t) return true;
    for (std::size_t l = k + 1; l < layers.size(); ++l)
      for (const Tensor* b : layers[l]->bottoms)
        if (b == t) return true;
    for (std::size_t s = index + 1; s < subNets_.size(); ++s)
      for (const Layer* l : subNets_[s]->layers())
        for (const Tensor* b : l->bottoms)
          if (b == t) return true;
    return false;
  };
  // A convolution whose output only feeds the activation right after it writes the activation's result itself
  // (the fusion pass), so its input must not be freed for the activation's output: a convolution that overwrites
  // its own input has to copy all of it first instead of working band by band in the cache. Its input's memory
  // is released after the activation.
  auto foldsIntoNext = [&](std::size_t k) {
    return k + 1 < layers.size() && convolutionAbsorbs(layers[k], layers[k + 1]);
  };
  FreeList held;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    Layer* layer = layers[k];
    FreeList* released = freeList;
    FreeList heldNow;
    if (foldsIntoNext(k)) released = &heldNow;
    for (Tensor* b : layer->bottoms)
      if (!hasMemory(b)) takeMemory(b, freeList, &made);
    layer->hook();
    for (Tensor* t : layer->tops) {
      bool isBottom = std::find(layer->bottoms.begin(), layer->bottoms.end(), t) != layer->bottoms.end();
      if (!hasMemory(t)) {
        takeMemory(t, freeList, &made);
      } else if (reuseMemory && !isBottom) {
        for (Tensor* b : layer->bottoms) {
          if (b->memory() != t->memory()) continue;
          auto group = std::find_if(aliasGroups.begin(), aliasGroups.end(), [&](const std::vector<Tensor*>& g) {
            return std::find(g.begin(), g.end(), b) != g.end();
          });
          if (group != aliasGroups.end())
            group->push_back(t);
          else
            aliasGroups.push_back({b, t});
        }
      }
    }
    if (!reuseMemory) continue;
    for (std::size_t j = 0; j < layer->bottoms.size(); ++j) {
      Tensor* b = layer->bottoms[j];
      if (!(b->memoryFlags() & MT_Planned) || keptBlobs.count(b->name())) continue;
      bool feedsTop = std::any_of(layer->tops.begin(), layer->tops.end(), [&](const Tensor* t) {
        return t == b || (t->memory() && t->memory() == b->memory());
      });
      if (feedsTop) continue;
      std::vector<Tensor*> group = {b};
      for (const auto& g : aliasGroups)
        if (std::find(g.begin(), g.end(), b) != g.end()) {
          group = g;
          break;
        }
      bool stillRead = std::any_of(group.begin(), group.end(), [&](const Tensor* m) { return readLater(m, k, j, layer); });
      if (!stillRead) released->emplace_back(b->memoryFlags(), b->memory());
    }
    freeList->insert(freeList->end(), held.begin(), held.end());
    held.swap(heldNow);
  }
  freeList->insert(freeList->end(), held.begin(), held.end());
  memories_.insert(memories_.end(), made.begin(), made.end());
}

bool NetImpl::prepare() {
  prepared_ = false;
  try {
    for (SubNet* s : subNets_) s->reshape();
    checkShapes();
    for (auto& entry : tensors_) entry.second->reserve();
    for (Memory* m : memories_) m->allocate();
    for (SubNet* s : subNets_) s->prepare();
    uint64_t need = 0;
    for (SubNet* s : subNets_)
      for (Layer* l : s->layers()) need = std::max(need, l->workspaceSize);
    if (need > kMaxNetworkBytes) {
      NXR_LOG_ERR("A layer asks for a workspace of %llu bytes.\n", static_cast<unsigned long long>(need));
      throw check_error(kInvalidArguments);
    }
    if (workspace_) {
      workspace_->noteSize(need);
      workspace_->reserve(need);
    }
    for (SubNet* s : subNets_)
      for (Layer* l : s->layers()) l->workspace = workspace_ ? workspace_->data() : nullptr;
    for (SubNet* s : subNets_) s->createExecutors();
    fuseActivations();
  } catch (const insufficient_memory&) {
    for (Memory* m : memories_) m->release();
    return false;
  } catch (const check_error& e) {
    NXR_LOG_ERR("%s\n", statusText(e.status()));
    return false;
  }
  prepared_ = fitsMemory();
  return prepared_;
}

void NetImpl::fuseActivations() {
  std::set<const Tensor*> observed(outputs_.begin(), outputs_.end());
  observed.insert(inputs_.begin(), inputs_.end());
  for (const std::string& name : keptBlobs)
    if (const Tensor* t = findTensor(name)) observed.insert(t);
  // Without memory reuse every blob keeps its values for the caller: only in-place activations fuse then.
  if (!reuseMemory)
    for (const auto& entry : tensors_) observed.insert(entry.second);
  fuseConvolutionActivations(subNets_, observed);
}

void NetImpl::checkShapes() const {
  // Shapes derived from caller-given input sizes are bounded before they size any memory.
  for (const auto& entry : tensors_) {
    if (!saneShape(entry.second->desc().dims, kMaxDims)) {
      NXR_LOG_ERR("Tensor %s is too large.\n", entry.first.c_str());
      throw check_error(kInvalidArguments);
    }
  }
  uint64_t total = 0;
  for (const auto& entry : tensors_) {
    if (__builtin_add_overflow(total, entry.second->storageBytes(), &total) || total > kMaxNetworkBytes) {
      NXR_LOG_ERR("The network's blobs need more than %llu bytes.\n",
                  static_cast<unsigned long long>(kMaxNetworkBytes));
      throw check_error(kInvalidArguments);
    }
  }
}

bool NetImpl::fitsMemory() const {
  for (const auto& entry : tensors_) {
    const Tensor* t = entry.second;
    if (t->memoryFlags() & MT_RawPtr) continue;
    if (!t->memory() || t->memory()->capacity() < t->storageBytes()) return false;
  }
  return true;
}

void NetImpl::refreshPart(SubNet* part) {
  part->reshape();
  checkShapes();
  part->prepare();
  uint64_t need = 0;
  for (Layer* l : part->layers()) need = std::max(need, l->workspaceSize);
  // Memory stays as prepare sized it; a dependent part that outgrows it cannot run.
  for (Layer* l : part->layers())
    for (Tensor* t : l->tops)
      if (t->memory() && t->memory()->capacity() < t->storageBytes()) {
        NXR_LOG_ERR("Proposal output outgrew the prepared memory of %s.\n", t->name().c_str());
        throw check_error(kAllocationFailed);
      }
  if (workspace_ && workspace_->capacity() < need) throw check_error(kAllocationFailed);
  part->createExecutors();
  fuseActivations();
}

void NetImpl::forward() {
  // A tensor reshaped after prepare may no longer fit its block; running then would overrun it.
  if (!prepared_ || !fitsMemory()) {
    NXR_LOG_ERR("The network is not prepared for its current shapes.\n");
    throw check_error(kNotInitialized);
  }
  // A proposal whose count changed makes every later part stale (a part behind a further proposal may read
  // this one's outputs too); each stale part is reshaped just before it runs, once, when every part ahead of it
  // has its final shapes.
  std::size_t staleFrom = subNets_.size();
  for (std::size_t i = 0; i < subNets_.size(); ++i) {
    if (i >= staleFrom) refreshPart(subNets_[i]);
    subNets_[i]->run();
    if (i + 1 < subNets_.size() && subNets_[i]->proposalShapeChanged()) staleFrom = std::min(staleFrom, i + 1);
  }
  if (model_) model_->afterForward();
}

}  // namespace hpc::nxrwrapper
