/*
 * Runs a one-layer recurrent network over N sequences of T steps, in a four-gate and a three-gate
 * form. dispatch tests the operands and picks the element type; the network then splits the
 * workspace into buffers, projects the input of every step in one matrix product, and walks the
 * steps in order, because each reads the hidden rows that the step before wrote to the output.
 * Callers size the workspace with nk_recurrent_workspace and compare shapes with
 * nk_recurrent_check beforehand, since the run functions do neither.
 */
#include "nxrwrapper/kernels/nk_recurrent.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_matrix.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

bool mul(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

// Sizes of a run: T steps, N sequences, D features, H hidden units.
struct Sizes {
  uint64_t T, N, D;
};

// x has dims 1, D, N, T innermost first, so its batch is the time step and its channels are the
// sequences.
Sizes sizesOf(const Tensor& x) { return {x.batch(), x.channels(), x.height()}; }

// A matrix of `rows` x `cols` in description order, given either as 2-D or as the 4-D (rows, cols, 1, 1)
// every network input has.
bool isMatrix(const Tensor& t, uint64_t rows, uint64_t cols) {
  const TensorDesc& d = t.desc();
  if (d.ndims == 2) return d.dims[0] == cols && d.dims[1] == rows;
  if (d.ndims == 4) return d.dims[0] == 1 && d.dims[1] == 1 && d.dims[2] == cols && d.dims[3] == rows;
  return false;
}

bool isWeight(const Tensor* t, uint64_t rows, uint64_t cols) {
  return t->desc().ndims == 2 && t->dim(0) == cols && t->dim(1) == rows;
}

// c = a * b^T + beta * c, with a of m x k and b of n x k. Weights hold one row per gate unit, so
// they serve as b without being transposed in memory.
void gemmNT(int64_t m, int64_t n, int64_t k, const float* a, const float* b, float beta, float* c, int64_t ldc) {
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasint(m), blasint(n), blasint(k), 1.f, a, blasint(k), b,
              blasint(k), beta, c, blasint(ldc));
}

void gemmNT(int64_t m, int64_t n, int64_t k, const double* a, const double* b, double beta, double* c, int64_t ldc) {
  cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasint(m), blasint(n), blasint(k), 1., a, blasint(k), b,
              blasint(k), beta, c, blasint(ldc));
}

// A strongly negative v makes exp(-v) infinite and the result 0, so the function saturates without
// producing a NaN.
template <typename T>
T sigmoid(T v) {
  return T(1) / (std::exp(-v) + T(1));
}

// Step buffers in the workspace: the gate rows of every step, the static projection, the previous hidden
// rows, the recurrent product (gated unit) and the cell states (memory), in that order.
template <typename T>
struct Buffers {
  T *gates, *stat, *prev, *rec, *cells;
};

// Only divides the memory; nothing is cleared. In units of N * H the parts take G * T, G, 1, G
// and, for the cells, T. That is 5 T + 9 with four gates and 3 T + 7 with three, which use no
// cells. For T >= 1 this stays within the 9 T + 9 and 9 T + 5 that nk_recurrent_workspace counts.
template <typename T>
Buffers<T> layout(void* workspace, const Sizes& s, uint64_t G, uint64_t H) {
  T* p = static_cast<T*>(workspace);
  Buffers<T> b;
  b.gates = p;
  p += s.T * s.N * G * H;
  b.stat = p;
  p += s.N * G * H;
  b.prev = p;
  p += s.N * H;
  b.rec = p;
  p += s.N * G * H;
  b.cells = p;
  return b;
}

// The gate rows of every step: x W_x^T + bias (+ static projection).
template <typename T>
void project(const NkRecurrentArgs& a, const Sizes& s, uint64_t GH, const Buffers<T>& b) {
  const T* x = static_cast<const T*>(a.xData);
  const T* bias = static_cast<const T*>(a.biasData);
  gemmNT(int64_t(s.T * s.N), int64_t(GH), int64_t(s.D), x, static_cast<const T*>(a.wxData), T(0), b.gates,
         int64_t(GH));
  // The static input has no time axis, so it is projected once per sequence and the result is
  // reused at every step.
  if (a.stat) gemmNT(int64_t(s.N), int64_t(GH), int64_t(s.D), static_cast<const T*>(a.statData),
                     static_cast<const T*>(a.wsData), T(0), b.stat, int64_t(GH));
  for (uint64_t r = 0; r < s.T * s.N; ++r) {
    T* row = b.gates + r * GH;
    // Rows run through all sequences of a step before the next step: with N = 3, row 7 is step 2,
    // sequence 1, and 7 % 3 = 1 finds its static row.
    const T* st = b.stat + (r % s.N) * GH;
    for (uint64_t j = 0; j < GH; ++j) row[j] += bias[j] + (a.stat ? st[j] : T(0));
  }
}

// Whether sequence n continues its state into step t.
template <typename T>
bool continues(const NkRecurrentArgs& a, const Sizes& s, uint64_t t, uint64_t n) {
  // The first step starts from zero whatever the continuation input says.
  if (t == 0) return false;
  if (!a.cont) return true;
  const T v = static_cast<const T*>(a.contData)[t * s.N + n];
  return v > T(0);  // zero, negative and NaN reset
}

// The previous hidden rows of step t (zeros where a sequence restarts).
template <typename T>
void previousHidden(const NkRecurrentArgs& a, const Sizes& s, uint64_t H, uint64_t t, const T* out, T* prev) {
  for (uint64_t n = 0; n < s.N; ++n) {
    T* row = prev + n * H;
    if (continues<T>(a, s, t, n))
      std::memcpy(row, out + ((t - 1) * s.N + n) * H, H * sizeof(T));
    else
      std::fill(row, row + H, T(0));
  }
}

template <typename T>
void lstm(const NkRecurrentArgs& a) {
  const Sizes s = sizesOf(*a.x);
  const uint64_t H = a.top->height(), G = 4, GH = G * H;
  const Buffers<T> b = layout<T>(a.workspace, s, G, H);
  T* out = static_cast<T*>(a.topData);
  const T* wh = static_cast<const T*>(a.whData);
  project<T>(a, s, GH, b);
  for (uint64_t t = 0; t < s.T; ++t) {
    previousHidden<T>(a, s, H, t, out, b.prev);
    T* g = b.gates + t * s.N * GH;
    // beta 1 adds the recurrent product straight into this step's gate rows, since all four gates
    // use the plain sum of both projections.
    gemmNT(int64_t(s.N), int64_t(GH), int64_t(H), b.prev, wh, T(1), g, int64_t(GH));
    for (uint64_t n = 0; n < s.N; ++n) {
      const T* row = g + n * GH;
      // A restart drops the old cell through this null, matching the zero hidden row from
      // previousHidden. Both ask continues(), so the two states reset at the same step.
      const T* cPrev = continues<T>(a, s, t, n) ? b.cells + ((t - 1) * s.N + n) * H : nullptr;
      T* c = b.cells + (t * s.N + n) * H;
      T* h = out + (t * s.N + n) * H;
      for (uint64_t j = 0; j < H; ++j) {
        // Each row holds four runs of H values: input gate, forget gate, output gate and
        // candidate. With H = 2 the candidate is row[6] and row[7].
        const T i = sigmoid(row[j]), f = sigmoid(row[H + j]), o = sigmoid(row[2 * H + j]);
        const T cand = std::tanh(row[3 * H + j]);
        c[j] = f * (cPrev ? cPrev[j] : T(0)) + i * cand;
        h[j] = o * std::tanh(c[j]);
      }
    }
  }
}

template <typename T>
void gru(const NkRecurrentArgs& a) {
  const Sizes s = sizesOf(*a.x);
  const uint64_t H = a.top->height(), G = 3, GH = G * H;
  const Buffers<T> b = layout<T>(a.workspace, s, G, H);
  T* out = static_cast<T*>(a.topData);
  const T* wh = static_cast<const T*>(a.whData);
  project<T>(a, s, GH, b);
  for (uint64_t t = 0; t < s.T; ++t) {
    previousHidden<T>(a, s, H, t, out, b.prev);
    // Kept apart from b.gates (beta 0) because the reset gate r scales only the recurrent part of
    // the candidate; a sum made here could not be split again.
    gemmNT(int64_t(s.N), int64_t(GH), int64_t(H), b.prev, wh, T(0), b.rec, int64_t(GH));
    for (uint64_t n = 0; n < s.N; ++n) {
      const T* ga = b.gates + (t * s.N + n) * GH;
      const T* gb = b.rec + n * GH;
      const T* hp = b.prev + n * H;
      T* h = out + (t * s.N + n) * H;
      for (uint64_t j = 0; j < H; ++j) {
        const T z = sigmoid(ga[j] + gb[j]), r = sigmoid(ga[H + j] + gb[H + j]);
        const T q = std::tanh(ga[2 * H + j] + r * gb[2 * H + j]);
        // z weighs the old state: z = 0.75, hp = 0.4, q = -0.4 gives 0.3 - 0.1 = 0.2. After a
        // restart hp is 0 and only (1 - z) * q remains.
        h[j] = z * hp[j] + (T(1) - z) * q;
      }
    }
  }
}

bool sameType(const NkRecurrentArgs& a) {
  const int32_t t = a.x->dataType();
  for (const Tensor* u : {a.cont, a.stat, a.wh, a.bias, a.wx, a.ws, a.top})
    if (u && u->dataType() != t) return false;
  return true;
}

// Refuses a static input without ws, which nk_recurrent_check lets through. Each refusal comes
// before the network runs, so the output is then untouched.
template <void (*F32)(const NkRecurrentArgs&), void (*F64)(const NkRecurrentArgs&)>
int32_t dispatch(const NkRecurrentArgs& a) {
  if (!a.x || !a.top || !a.wh || !a.bias || !a.wx || !a.workspace || (a.stat && !a.ws)) return kInvalidArguments;
  if (!sameType(a)) return kNotSupported;
  nk_blas_single_thread();
  if (a.x->dataType() == kFloat32)
    F32(a);
  else if (a.x->dataType() == kFloat64)
    F64(a);
  else
    return kNotSupported;
  return kSuccess;
}

}  // namespace

uint64_t nk_gemm_scratch_bytes(int32_t threads) { return uint64_t(std::max(threads, 1)) * 903168u * 4u; }

int32_t nk_sllstm_shape(uint32_t hidden, const Tensor* x, uint64_t dims[4]) {
  if (!x || !dims || hidden == 0) return kInvalidArguments;
  dims[0] = 1;
  dims[1] = hidden;
  dims[2] = x->channels();
  dims[3] = x->batch();
  return saneShape(dims, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_recurrent_check(int gates, uint32_t hidden, const NkRecurrentArgs& a) {
  if (!a.x || !a.top || !a.wh || !a.bias || !a.wx) return kInvalidArguments;
  const Sizes s = sizesOf(*a.x);
  const uint64_t H = hidden, GH = uint64_t(gates) * H;
  if (a.x->desc().ndims != 4 || a.x->width() != 1) return kMismatchedDimensions;
  if (a.cont && !isMatrix(*a.cont, s.T, s.N)) return kMismatchedDimensions;
  if (a.stat && !isMatrix(*a.stat, s.N, s.D)) return kMismatchedDimensions;
  const Tensor& top = *a.top;
  if (top.desc().ndims != 4 || top.width() != 1 || top.height() != H || top.channels() != s.N ||
      top.batch() != s.T)
    return kMismatchedDimensions;
  // The bias is compared by element count alone, so any shape holding GH values passes.
  if (!isWeight(a.wh, GH, H) || a.bias->count() != GH || !isWeight(a.wx, GH, s.D)) return kMismatchedDimensions;
  if (a.ws && !isWeight(a.ws, GH, s.D)) return kMismatchedDimensions;
  return kSuccess;
}

int32_t nk_recurrent_workspace(int gates, int32_t threads, const Tensor* x, const Tensor* top, uint64_t* bytes) {
  if (!x || !top || !bytes) return kInvalidArguments;
  const uint64_t e = elementSize(x->dataType());
  if (e == 0) return kNotSupported;
  const uint64_t T = x->batch(), N = x->channels(), H = top->height();
  // e x 9 (T + 1) H N for the memory, e x (9 T + 5) H N for the gated unit.
  uint64_t steps, n;
  // For T = 10, N = 2, H = 8 and 4-byte elements the memory counts 99 * 16 * 4 = 6336 bytes before
  // the product scratch, of which its buffers fill 59 * 16 * 4 = 3776.
  if (gates == 4) {
    if (!mul(9, T + 1, &steps)) return kInvalidArguments;
  } else {
    if (!mul(9, T, &steps) || __builtin_add_overflow(steps, uint64_t(5), &steps)) return kInvalidArguments;
  }
  if (!mul(steps, H, &n) || !mul(n, N, &n) || !mul(n, e, &n)) return kInvalidArguments;
  if (__builtin_add_overflow(n, nk_gemm_scratch_bytes(threads), bytes)) return kInvalidArguments;
  return kSuccess;
}

int32_t nk_sllstm_run(const NkRecurrentArgs& a) { return dispatch<lstm<float>, lstm<double>>(a); }
int32_t nk_slgrnn_run(const NkRecurrentArgs& a) { return dispatch<gru<float>, gru<double>>(a); }

}  // namespace hpc::nxrwrapper
