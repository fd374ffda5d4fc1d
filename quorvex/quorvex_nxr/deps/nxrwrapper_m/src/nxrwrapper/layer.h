// Layer and Executor: the runnable node of a network and the object that performs one run of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hpc::nxrwrapper {

class Tensor;
class LayerParameter;

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void run() {}
};

class Layer {
 public:
  Layer() = default;
  virtual ~Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Called by memory planning after the inputs have memory and before the outputs get any;
  // a layer whose output aliases its input binds it here.
  virtual void hook() {}
  // Sets the tops' shapes from the bottoms' current shapes; base: top 0 takes bottom 0's shape.
  virtual void reshape();
  // States workspaceSize; base: nothing.
  virtual void prepare() {}
  // Refills and returns `current` when given, else returns a new executor.
  virtual Executor* createExecutor(Executor* current);
  virtual int32_t reserved() { return 0; }

  std::vector<Tensor*> bottoms;
  std::vector<Tensor*> tops;
  LayerParameter* parameter = nullptr;

 protected:
  // The bound parameter as the class of this layer's type; throws check_error(7) when it is not one.
  template <typename P>
  P* parameterAs() const {
    auto* p = dynamic_cast<P*>(parameter);
    if (!p) throwUnboundParameter();
    return p;
  }
  // One bottom and one top at least; throws check_error(7) otherwise.
  void requireTensors(std::size_t nBottoms, std::size_t nTops) const;

 public:
  void* workspace = nullptr;
  uint64_t workspaceSize = 0;

 private:
  [[noreturn]] static void throwUnboundParameter();
};

// `current` when it already is an executor of class E (a reshape refills it), else a new one.
template <typename E>
E* reuseOrMake(Executor* current) {
  auto* e = dynamic_cast<E*>(current);
  return e ? e : new E();
}

}  // namespace hpc::nxrwrapper
