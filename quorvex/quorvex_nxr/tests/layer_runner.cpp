/*
 * Builds a network from caffe messages, copies float inputs into its tensors and copies results
 * out as vectors, so that tests can compare plain values. A successful build has to come first,
 * because it prepares the net whose tensors the other calls look up by name.
 */
#include "layer_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "nxrwrapper/tensor.h"

namespace nxr_test {

void addInput(caffe::NetParameter* net, const std::string& name, int n, int c, int h, int w) {
  net->add_input(name);
  for (int d : {n, c, h, w}) net->add_input_dim(d);
}

// The reading mode is set after create and before load, so that it is in place when the layers are
// read.
bool LayerRunner::build(const caffe::NetParameter& description, const caffe::NetParameter& weights,
                        hpc::nxrwrapper::NetModelImpl::LayerReading reading) {
  hpc::nxrwrapper::ModelOptions o;
  if (!model_.create(o)) return false;
  model_.impl()->layerReading = reading;
  return model_.load(description, weights) && net_.init(model_) && net_.prepare();
}

// Values must match the tensor's element count exactly; a mismatch fails the test before anything
// is copied.
void LayerRunner::setInput(const std::string& name, const std::vector<float>& values) {
  hpc::nxrwrapper::Tensor* t = net_.findTensor(name);
  ASSERT_NE(t, nullptr) << name;
  ASSERT_EQ(t->count(), values.size()) << name;
  std::memcpy(t->data(), values.data(), values.size() * sizeof(float));
}

std::vector<float> runOnData(const caffe::NetParameter& net, const std::vector<float>& in, const std::string& top,
                             const caffe::NetParameter& weights) {
  LayerRunner r;
  EXPECT_TRUE(r.build(net, weights));
  r.setInput("data", in);
  r.forward();
  return r.blob(top);
}

// The address of n serves as a one-element dimension array.
hpc::nxrwrapper::TensorDesc flatDesc(uint64_t n, int32_t type) {
  hpc::nxrwrapper::TensorDesc d;
  hpc::nxrwrapper::setDescShape(&d, 1, &n, type);
  return d;
}

// Returns a copy, or an empty vector for an unknown name or a tensor without data.
std::vector<float> LayerRunner::blob(const std::string& name) const {
  hpc::nxrwrapper::Tensor* t = net_.findTensor(name);
  if (!t || !t->data()) return {};
  const float* p = t->dataAs<float>();
  return std::vector<float>(p, p + t->count());
}

// An unknown name gives four zeros.
std::array<uint64_t, 4> LayerRunner::shape(const std::string& name) const {
  hpc::nxrwrapper::Tensor* t = net_.findTensor(name);
  if (!t) return {0, 0, 0, 0};
  return {t->batch(), t->channels(), t->height(), t->width()};
}

std::vector<float> randomValues(std::size_t n, unsigned seed, float lo, float hi) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

}  // namespace nxr_test
