// LayerParameter: one layer's parsed settings, weight tensors and shape rule, owned by the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace caffe {
class LayerParameter;
}

namespace hpc::nxrwrapper {

class Tensor;
class Memory;
class NetModelImpl;

class LayerParameter {
 public:
  LayerParameter() = default;
  virtual ~LayerParameter() = default;
  LayerParameter(const LayerParameter&) = delete;
  LayerParameter& operator=(const LayerParameter&) = delete;

  // Gives every weight tensor the model's weight data type and a memory object it owns.
  virtual void initWeights();
  virtual void parse(const caffe::LayerParameter& layer);
  // Base: top 0 takes bottom 0's dimensions, data type and layout.
  virtual void inferShapes();
  // Floats the weights file must hold for this layer.
  virtual uint64_t weightCount() const;
  // Receives exactly weightCount() floats.
  virtual void bindWeights(const float* values);
  virtual int32_t finalize() { return 0; }

  Memory* createMemory(int kind);

  void* kernelContext = nullptr;
  NetModelImpl* model = nullptr;
  std::vector<Tensor*> bottoms;
  std::vector<Tensor*> tops;
  std::string name;
  std::string type;

 protected:
  // The weight tensors in file order; the generic weight operations walk this list.
  virtual std::vector<Tensor*> weightTensors() { return {}; }
  // Whether a weight tensor takes values from the file (an absent bias does not).
  virtual bool takesValues(const Tensor*) const { return true; }
};

}  // namespace hpc::nxrwrapper
