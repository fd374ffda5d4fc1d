// Single-layer recurrent networks over a batch of sequences: the four-gate long short-term memory and the
// three-gate gated recurrent unit. x is (T, N, D, 1) in description order; the optional continuation input
// (T, N) resets a sequence's state where it is not above 0; the optional static input (N, D) is projected
// and added at every step. Status 0 success, 1 unsupported type, 7 missing argument or size overflow,
// 9 mismatched dimensions.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

class Tensor;

// The operands of one run; cont and stat (with ws) may be null.
struct NkRecurrentArgs {
  const Tensor* x = nullptr;
  const void* xData = nullptr;
  const Tensor* cont = nullptr;
  const void* contData = nullptr;
  const Tensor* stat = nullptr;
  const void* statData = nullptr;
  const Tensor* wh = nullptr;  // (G H, H)
  const void* whData = nullptr;
  const Tensor* bias = nullptr;  // (G H)
  const void* biasData = nullptr;
  const Tensor* wx = nullptr;  // (G H, D)
  const void* wxData = nullptr;
  const Tensor* ws = nullptr;  // (G H, D), with stat only
  const void* wsData = nullptr;
  const Tensor* top = nullptr;  // (T, N, H, 1)
  void* topData = nullptr;
  void* workspace = nullptr;
};

// dims (innermost first) 1, H, N, T of the output; 7 without an input, or when H is 0.
int32_t nk_sllstm_shape(uint32_t hidden, const Tensor* x, uint64_t dims[4]);
// gates: 4 for the memory, 3 for the gated unit.
int32_t nk_recurrent_check(int gates, uint32_t hidden, const NkRecurrentArgs& a);
// Workspace bytes of one run (the step buffers within the stated size, plus the product scratch).
int32_t nk_recurrent_workspace(int gates, int32_t threads, const Tensor* x, const Tensor* top, uint64_t* bytes);
// 32-bit or 64-bit float, every tensor of the layer of x's type; 1 otherwise.
int32_t nk_sllstm_run(const NkRecurrentArgs& a);
int32_t nk_slgrnn_run(const NkRecurrentArgs& a);

// Product scratch the stated workspaces include: max(threads, 1) x 903168 floats.
uint64_t nk_gemm_scratch_bytes(int32_t threads);

}  // namespace hpc::nxrwrapper
