// CPU layers "Reverse" (one bottom: blocks of the outermost axis reversed; two bottoms: marked segments of
// each sequence reversed in time), "Transpose" (the four axes permuted), "MatMul" (a batched matrix product
// in four transpose modes) and "BGemm" (shaped and checked; no CPU arithmetic, so it refuses to prepare).
#pragma once

#include "nxrwrapper/kernels/nk_matrix.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class ReverseExecutorX86_ARM1 : public Executor {
 public:
  void run() override;
  const Tensor* in = nullptr;
  const void* x = nullptr;
  void* y = nullptr;
};

class ReverseExecutorX86_ARM2 : public Executor {
 public:
  // A malformed indicator stops the run with a log line; rows not reached keep their contents.
  void run() override;
  const Tensor *indicator = nullptr, *data = nullptr, *top = nullptr;
  const void *ind = nullptr, *x = nullptr;
  void* y = nullptr;
};

class ReverseX86_ARM : public Layer {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class TransposeExecutorX86_ARM : public Executor {
 public:
  void run() override;
  NkTransposeDesc desc;
  const Tensor* in = nullptr;
  const void* x = nullptr;
  void* y = nullptr;
};

class TransposeX86_ARM : public Layer {
 public:
  void reshape() override;
  // check_error 1 for element types other than 16-bit and 32-bit float, which would leave the top unwritten.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  NkTransposeDesc desc_;
};

class MatMulExecutorX86_ARM : public Executor {
 public:
  void run() override;
  int32_t mode = 1;
  const Tensor *a = nullptr, *b = nullptr, *top = nullptr;
  const float *x = nullptr, *w = nullptr;
  float* y = nullptr;
};

class MatMulX86_ARM : public Layer {
 public:
  void reshape() override;
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class BGemmX86_ARM : public Layer {
 public:
  void reshape() override;
  // Writes the type's refusal line and throws check_error(1).
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
