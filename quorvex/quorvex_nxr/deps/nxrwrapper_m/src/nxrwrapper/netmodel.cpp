/*
 * Puts a plain interface over the backend model and the graph that runs it. A caller creates a
 * NetModel for a device, loads it, then passes it to a Net, which builds the graph and plans its
 * memory before prepare() and forward(). The loaded_ and initialised_ flags enforce that order, so
 * a call made too early fails instead of reaching a half-built engine object.
 */
#include "nxrwrapper/netmodel.h"

#include <new>

#include "nxrwrapper/common.h"
#include "nxrwrapper/netimpl.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

NetModel::~NetModel() { destroy(); }

bool NetModel::create(const ModelOptions& options) {
  // The earlier model goes first, so a failed create leaves no model at all.
  destroy();
  try {
    impl_ = BackendRegistry::instance().create(options);
  } catch (const std::exception&) {
    impl_ = nullptr;
  }
  if (!impl_) NXR_LOG_ERR("UNREGISTERED backend: %s\n", deviceKindName(options.deviceKind));
  return impl_ != nullptr;
}

void NetModel::destroy() {
  if (!impl_) return;
  // Called before delete because clear() is virtual: from the base destructor it would reach only
  // NetModelImpl's own version.
  impl_->clear();
  delete impl_;
  impl_ = nullptr;
  loaded_ = false;
}

void NetModel::setAlgorithmText(const std::string& text) {
  // The text lives in the backend model, so it is dropped before create() and lost at the next
  // one.
  if (impl_) impl_->algoString = text;
}

void NetModel::setAlgorithmPolicy(int32_t policy) {
  if (impl_) impl_->algoPolicy = policy;
}

bool NetModel::load(const caffe::NetParameter& description, const caffe::NetParameter& weights) {
  // Reset first, so a failed or throwing reload cannot leave the old true behind.
  loaded_ = false;
  if (!impl_) return false;
  try {
    loaded_ = impl_->init(description, weights);
  } catch (const check_error& e) {
    NXR_LOG_ERR("%s\n", statusText(e.status()));
  } catch (const std::exception& e) {
    NXR_LOG_ERR("%s\n", e.what());
  }
  return loaded_;
}

Net::Net() : impl_(new NetImpl()) {}
Net::~Net() = default;

bool Net::init(NetModel& model) {
  // A model whose build or weights failed is never run.
  if (initialised_ || !model.impl() || !model.loaded()) return false;
  try {
    if (!impl_->init(model.impl())) return false;
    impl_->planMemory();
  } catch (const std::exception&) {
    return false;
  }
  initialised_ = true;
  // Input names come first, then output names.
  for (Tensor* t : impl_->inputs()) names_.push_back(t->name());
  for (Tensor* t : impl_->outputs()) names_.push_back(t->name());
  return true;
}

void Net::keepOutput(const std::string& name) { impl_->keptBlobs.insert(name); }
void Net::setMemoryReuse(bool on) { impl_->reuseMemory = on; }

bool Net::prepare() {
  if (!initialised_) return false;
  try {
    return impl_->prepare();
  } catch (const std::exception&) {
    return false;
  }
}

void Net::forward() {
  if (!initialised_) throw check_error(kNotInitialized);
  impl_->forward();
}

bool Net::prepared() const { return initialised_ && impl_->prepared(); }

std::vector<Tensor*> Net::inputs() const { return impl_->inputs(); }
std::vector<Tensor*> Net::outputs() const { return impl_->outputs(); }
Tensor* Net::findTensor(const std::string& name) const { return impl_->findTensor(name); }

}  // namespace hpc::nxrwrapper
