// Test helper: builds a small network on the CPU backend, feeds its inputs and reads any blob.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/netmodel.h"
#include "nxrwrapper/tensor.h"

namespace nxr_test {

// Declares one more network input of N x C x H x W.
void addInput(caffe::NetParameter* net, const std::string& name, int n, int c, int h, int w);

class LayerRunner {
 public:
  // Creates, loads, initialises and prepares; false at the first step that fails. The model reads each
  // layer as `reading` says.
  bool build(const caffe::NetParameter& description, const caffe::NetParameter& weights = {},
             hpc::nxrwrapper::NetModelImpl::LayerReading reading = hpc::nxrwrapper::NetModelImpl::LayerReading::kMessage);
  void setInput(const std::string& name, const std::vector<float>& values);
  void forward() { net_.forward(); }
  std::vector<float> blob(const std::string& name) const;
  // N, C, H, W of a blob.
  std::array<uint64_t, 4> shape(const std::string& name) const;
  hpc::nxrwrapper::Net& net() { return net_; }
  hpc::nxrwrapper::NetModel& model() { return model_; }

 private:
  hpc::nxrwrapper::NetModel model_;
  hpc::nxrwrapper::Net net_;
};

// Builds the network (expecting that to succeed), feeds `in` to "data", runs once and returns the blob `top`.
std::vector<float> runOnData(const caffe::NetParameter& net, const std::vector<float>& in,
                             const std::string& top = "y", const caffe::NetParameter& weights = {});

// A one-dimensional kernel descriptor of n elements.
hpc::nxrwrapper::TensorDesc flatDesc(uint64_t n, int32_t type = hpc::nxrwrapper::kFloat32);

std::vector<float> randomValues(std::size_t n, unsigned seed, float lo = -2.f, float hi = 2.f);

}  // namespace nxr_test
