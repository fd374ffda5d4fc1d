// CPU layers "ArgMax" (the top_k largest values of each instance or along one axis, as indices and
// optionally values) and "GetSum" (the sum of each image, top (N, 1, 1, 1)).
#pragma once

#include <cstdint>

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Sizes of one ArgMax run: `num` instances of `dim` entries, entry j of instance i at
// ((i / axisDist) * dim + j) * axisDist + i % axisDist.
struct ArgMaxShape {
  uint64_t dim = 0, axisDist = 1, num = 0, top_k = 1;
  bool out_max_val = false, axisGiven = false;
};

// Writes the top_k largest entries of every instance, largest first (equal values: lower index first).
// `pairs` holds dim (value, index) pairs.
void argMaxForward(const ArgMaxShape& s, const float* x, float* y, void* pairs);

class ArgMaxExecutorX86_ARM : public Executor {
 public:
  void run() override;

  ArgMaxShape shape;
  const float* x = nullptr;
  float* y = nullptr;
  void* workspace = nullptr;
};

class ArgMaxX86_ARM : public Layer {
 public:
  // The top's shape from the current bottom; an axis outside 0..3 and a top_k above the reduced extent are
  // logged here and refused by prepare.
  void reshape() override;
  // Refuses (check_error 7) top_k outside 1..dim, a bad axis and running in place; (check_error 1) element
  // types other than 32-bit float. Asks 8 bytes of workspace per reduced entry.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  ArgMaxShape runShape() const;
};

class GetSumExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  int32_t dataType = 0;
  uint64_t rows = 0, cols = 0;
  const void* x = nullptr;
  void* y = nullptr;
};

class GetSumX86_ARM : public Layer {
 public:
  // Top 0 = (N, 1, 1, 1).
  void reshape() override;
  // Views the bottom as N rows of C x H x W and the top as N rows of 1.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  uint64_t rows_ = 0, cols_ = 0;
};

}  // namespace hpc::nxrwrapper
