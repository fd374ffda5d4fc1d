// The plug-in's view of the engine: NetModel (a backend model) and Net (an executable network).
// Neither lets an engine exception out except Net::forward, whose caller must catch check_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

class NetImpl;
class Tensor;

class NetModel {
 public:
  NetModel() = default;
  ~NetModel();
  NetModel(const NetModel&) = delete;
  NetModel& operator=(const NetModel&) = delete;

  // Makes the backend model by device kind; false (and no model) for an unregistered kind.
  bool create(const ModelOptions& options);
  void destroy();
  void setAlgorithmText(const std::string& text);
  void setAlgorithmPolicy(int32_t policy);
  // False when the model cannot be built or its weights do not load (also when the engine threw).
  bool load(const caffe::NetParameter& description, const caffe::NetParameter& weights);

  NetModelImpl* impl() const { return impl_; }
  bool loaded() const { return loaded_; }

 private:
  NetModelImpl* impl_ = nullptr;
  bool loaded_ = false;
};

class Net {
 public:
  Net();
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Builds the graph from a loaded model and plans its memory; false when the model did not load
  // or a layer cannot be made.
  bool init(NetModel& model);
  void keepOutput(const std::string& name);
  void setMemoryReuse(bool on);
  bool prepare();
  void forward();
  bool prepared() const;

  std::vector<Tensor*> inputs() const;
  std::vector<Tensor*> outputs() const;
  Tensor* findTensor(const std::string& name) const;
  NetImpl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<NetImpl> impl_;
  std::vector<std::string> names_;
  bool initialised_ = false;
};

}  // namespace hpc::nxrwrapper
