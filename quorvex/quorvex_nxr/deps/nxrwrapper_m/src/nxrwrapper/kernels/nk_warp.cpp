/*
 * Moves image pixels along a per-pixel flow, in either direction. Both kernels use corners to turn
 * a displaced position into four neighbours and two fractions. The backward warp gathers those
 * neighbours into each output pixel, while the forward warp scatters each source pixel over them
 * through splat, once per image. It then merges the two accumulated value and weight pairs element
 * by element, so both splats must be complete before the merge starts.
 */
#include "nxrwrapper/kernels/nk_warp.h"

#include <algorithm>

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

// The four neighbours of a displaced position inside the image and their bilinear weights.
struct Corners {
  uint64_t x0, y0, x1, y1;
  float ax, ay;
};

bool corners(float sx, float sy, uint64_t W, uint64_t H, Corners* c) {
  // The negated test also rejects NaN, which fails every comparison. Passing it makes the integer
  // conversions valid and means W and H are not zero, so W - 1 and H - 1 cannot wrap.
  if (!(sx >= 0.f && sy >= 0.f && sx < float(W) && sy < float(H))) return false;
  c->x0 = uint64_t(sx);
  c->y0 = uint64_t(sy);
  // A float just below W may still round to W's integer part; stay inside.
  c->x0 = std::min(c->x0, W - 1);
  c->y0 = std::min(c->y0, H - 1);
  // In the last column both neighbours coincide: W = 4 and sx = 3.25 give x0 = x1 = 3 and ax =
  // 0.25, so that pixel takes both shares, 0.75 and 0.25.
  c->x1 = std::min(c->x0 + 1, W - 1);
  c->y1 = std::min(c->y0 + 1, H - 1);
  c->ax = sx - float(c->x0);
  c->ay = sy - float(c->y0);
  return true;
}

// Adds to value and weight without clearing them, so the caller must zero both first. Weights are
// stored per channel, though equal across channels, so that one index serves both arrays.
void splat(const TensorDesc& d, const float* img, const float* flow, float* value, float* weight) {
  const uint64_t W = d.dims[0], H = d.dims[1], C = d.dims[2], N = d.dims[3], plane = W * H;
  for (uint64_t n = 0; n < N; ++n) {
    // The flow has two planes per image whatever C is, unlike the image data.
    const float* u = flow + n * 2 * plane;
    const float* v = u + plane;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        Corners k;
        // A source pixel pushed off the grid contributes nothing; targets that no pixel reaches
        // keep weight 0.
        if (!corners(float(x) + u[y * W + x], float(y) + v[y * W + x], W, H, &k)) continue;
        const float w00 = (1 - k.ax) * (1 - k.ay), w01 = k.ax * (1 - k.ay), w10 = k.ay * (1 - k.ax),
                    w11 = k.ay * k.ax;
        for (uint64_t c = 0; c < C; ++c) {
          const uint64_t base = (n * C + c) * plane;
          const float p = img[base + y * W + x];
          float* val = value + base;
          float* wt = weight + base;
          val[k.y0 * W + k.x0] += p * w00;
          wt[k.y0 * W + k.x0] += w00;
          val[k.y0 * W + k.x1] += p * w01;
          wt[k.y0 * W + k.x1] += w01;
          val[k.y1 * W + k.x0] += p * w10;
          wt[k.y1 * W + k.x0] += w10;
          val[k.y1 * W + k.x1] += (p * k.ay) * k.ax;
          wt[k.y1 * W + k.x1] += w11;
        }
      }
  }
}

}  // namespace

int32_t nk_backward_warp(const TensorDesc& d, const float* image, const float* flow, float* out) {
  if (d.dataType != kFloat32) return kNotImplemented;
  const uint64_t W = d.dims[0], H = d.dims[1], C = d.dims[2], N = d.dims[3], plane = W * H;
  for (uint64_t n = 0; n < N; ++n) {
    const float* u = flow + n * 2 * plane;
    const float* v = u + plane;
    const float* img = image + n * C * plane;
    float* dst = out + n * C * plane;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        const uint64_t at = y * W + x;
        Corners k;
        if (!corners(float(x) + u[at], float(y) + v[at], W, H, &k)) {
          for (uint64_t c = 0; c < C; ++c) dst[c * plane + at] = 0.f;
          continue;
        }
        // One set of weights for every channel of the pixel.
        const float w00 = (1 - k.ax) * (1 - k.ay), w01 = k.ax * (1 - k.ay), w10 = (1 - k.ax) * k.ay,
                    w11 = k.ax * k.ay;
        for (uint64_t c = 0; c < C; ++c) {
          const float* I = img + c * plane;
          dst[c * plane + at] = w00 * I[k.y0 * W + k.x0] + w01 * I[k.y0 * W + k.x1] + w10 * I[k.y1 * W + k.x0] +
                                w11 * I[k.y1 * W + k.x1];
        }
      }
  }
  return kSuccess;
}

int32_t nk_forward_warp(const TensorDesc& d, const float* a, const float* flowA, const float* b, const float* flowB,
                        float* out, float* weight, float* workspace) {
  if (d.dataType != kFloat32) return kNotImplemented;
  const uint64_t count = d.dims[0] * d.dims[1] * d.dims[2] * d.dims[3];
  float* valueB = workspace;
  float* weightB = workspace + count;
  // The outputs are cleared before a and b are read, so they must not share memory with the
  // inputs.
  std::fill(out, out + count, 0.f);
  std::fill(weight, weight + count, 0.f);
  std::fill(workspace, workspace + 2 * count, 0.f);
  splat(d, a, flowA, out, weight);
  splat(d, b, flowB, valueB, weightB);
  // One source pixel adds at most about 1 to a target, so passing 1.8 takes several pixels landing
  // on the same spot.
  const float threshold = 1.8f;
  for (uint64_t i = 0; i < count; ++i) {
    const float wA = weight[i], wB = weightB[i];
    // With wA = 2.1 and wB = 0.9 only B remains, and the result is valueB / 0.9. When both are
    // above or both below the threshold, the two sides are blended by weight.
    if (wA > threshold && wB < threshold) {
      out[i] = 0.f;
      weight[i] = 0.f;
    } else if (wB > threshold && wA < threshold) {
      valueB[i] = 0.f;
      weightB[i] = 0.f;
    }
    out[i] += valueB[i];
    weight[i] += weightB[i];
    // Avoids dividing by a zero or tiny weight; a target nothing reached stays 0.
    if (double(weight[i]) > 0.0001) out[i] /= weight[i];
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
