/*
 * Computes a 3x3 convolution by transforming overlapping 4x4 input tiles, multiplying them by
 * transformed kernels and mapping each result back to 2x2 outputs. The kernels are packed
 * beforehand, and the caller supplies a workspace of the size computed here. For each image the
 * forward pass fills v from the input, forms 16 matrix products into m, then writes the output
 * from m. Each pass needs the whole result of the one before, and the next image reuses v and m.
 */
#include "nxrwrapper/kernels/nk_winograd.h"

#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_gemm.h"

namespace hpc::nxrwrapper {

namespace {

constexpr int64_t kMinChannels = 8;

// A tile yields two outputs per direction, so odd extents round up: 5 outputs need 3 tiles.
int64_t tilesOf(int64_t extent) { return (extent + 1) / 2; }

}  // namespace

bool nk_winograd2x2_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out) {
  return w.dims[0] == 3 && w.dims[1] == 3 && d->stride_w == 1 && d->stride_h == 1 && d->dilation_w == 1 &&
         d->dilation_h == 1 && d->group == 1 && int64_t(in.dims[2]) >= kMinChannels &&
         int64_t(out.dims[2]) >= kMinChannels;
}

uint64_t nk_winograd2x2_packed_bytes(const TensorDesc& w) { return 16ull * w.dims[3] * w.dims[2] * sizeof(float); }

// Room for one image only: 8 input and 16 output channels with a 5x4 output have 3 * 2 = 6 tiles
// and need 16 * 24 * 6 * 4 = 9216 bytes.
uint64_t nk_winograd2x2_workspace(const TensorDesc& in, const TensorDesc& out) {
  const uint64_t tiles = tilesOf(int64_t(out.dims[0])) * tilesOf(int64_t(out.dims[1]));
  return 16ull * (in.dims[2] + out.dims[2]) * tiles * sizeof(float);
}

void nk_winograd2x2_pack(const TensorDesc& wd, const float* w, float* packed) {
  const int64_t oc = wd.dims[3], c = wd.dims[2];
  for (int64_t o = 0; o < oc; ++o)
    for (int64_t ci = 0; ci < c; ++ci) {
      const float* g = w + (o * c + ci) * 9;
      float t[4][3];  // G g
      for (int j = 0; j < 3; ++j) {
        t[0][j] = g[j];
        t[1][j] = 0.5f * (g[j] + g[3 + j] + g[6 + j]);
        t[2][j] = 0.5f * (g[j] - g[3 + j] + g[6 + j]);
        t[3][j] = g[6 + j];
      }
      // The second factor, G^T, is applied along each row of t. The element index is the outermost
      // in packed, so each of the 16 oc x c matrices is contiguous for its product. With oc = c =
      // 8, element 5, output 2 and input 3 land at (5 * 8 + 2) * 8 + 3 = 339.
      for (int i = 0; i < 4; ++i) {
        const float u[4] = {t[i][0], 0.5f * (t[i][0] + t[i][1] + t[i][2]), 0.5f * (t[i][0] - t[i][1] + t[i][2]),
                            t[i][2]};
        for (int j = 0; j < 4; ++j) packed[((i * 4 + j) * oc + o) * c + ci] = u[j];
      }
    }
}

void nk_winograd2x2_forward(const TensorDesc& in, const float* x, const float* packed, const float* b,
                            const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                            int32_t threads) {
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], iw = in.dims[0];
  const int64_t oc = out.dims[2], oh = out.dims[1], ow = out.dims[0];
  const int64_t th = tilesOf(oh), tw = tilesOf(ow), tiles = th * tw;
  float* v = static_cast<float*>(workspace);  // 16 x c x tiles
  float* m = v + 16 * c * tiles;               // 16 x oc x tiles
  const int64_t ph = d->pad_h, pw = d->pad_w;
  // Each of the three passes is shared out among the threads (input channels, the 16 products, output
  // channels); every value is computed as on one thread.
  const int32_t useful = nk_threads_for(threads, 2.0 * 16.0 * double(oc) * double(c) * double(tiles));
  auto transformInput = [&](const float* src, int64_t ci) {
    for (int64_t ty = 0; ty < th; ++ty)
      for (int64_t tx = 0; tx < tw; ++tx) {
        // Tiles advance by 2 but span 4, so neighbours share two rows or columns. With ph = 1 the
        // first tile starts at row -1, which is read as zeros.
        const int64_t y0 = 2 * ty - ph, x0 = 2 * tx - pw;
        float p[4][4];
        // A tile wholly inside the image skips the per-element bounds tests.
        const bool inside = y0 >= 0 && x0 >= 0 && y0 + 4 <= h && x0 + 4 <= iw;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) {
            const int64_t iy = y0 + i, ix = x0 + j;
            p[i][j] = (inside || (iy >= 0 && iy < h && ix >= 0 && ix < iw)) ? src[iy * iw + ix] : 0.f;
          }
        float t[4][4];  // B^T p
        for (int j = 0; j < 4; ++j) {
          t[0][j] = p[0][j] - p[2][j];
          t[1][j] = p[1][j] + p[2][j];
          t[2][j] = p[2][j] - p[1][j];
          t[3][j] = p[1][j] - p[3][j];
        }
        // The 16 values of a tile go to the same row and column of 16 separate c x tiles matrices,
        // step floats apart.
        float* dst = v + ci * tiles + ty * tw + tx;
        const int64_t step = c * tiles;
        for (int i = 0; i < 4; ++i) {
          dst[(i * 4 + 0) * step] = t[i][0] - t[i][2];
          dst[(i * 4 + 1) * step] = t[i][1] + t[i][2];
          dst[(i * 4 + 2) * step] = t[i][2] - t[i][1];
          dst[(i * 4 + 3) * step] = t[i][1] - t[i][3];
        }
      }
  };
  auto transformOutput = [&](float* dst, int64_t o) {
    const float bias = b ? b[o] : 0.f;
    const float* mo = m + o * tiles;
    const int64_t step = oc * tiles;
    for (int64_t ty = 0; ty < th; ++ty)
      for (int64_t tx = 0; tx < tw; ++tx) {
        const int64_t t0 = ty * tw + tx;
        float q[4][4];
        // Gathers the tile's 16 products, one from each oc x tiles matrix of m.
        for (int e = 0; e < 16; ++e) q[e / 4][e % 4] = mo[e * step + t0];
        float r[2][4];  // A^T q
        for (int j = 0; j < 4; ++j) {
          r[0][j] = q[0][j] + q[1][j] + q[2][j];
          r[1][j] = q[1][j] - q[2][j] - q[3][j];
        }
        for (int i = 0; i < 2; ++i) {
          const int64_t oy = 2 * ty + i;
          // An odd height leaves the last tile's second row outside: with oh = 5 and ty = 2, i = 1
          // gives row 5 and stops.
          if (oy >= oh) break;
          const float out0 = r[i][0] + r[i][1] + r[i][2] + bias;
          const float out1 = r[i][1] - r[i][2] - r[i][3] + bias;
          dst[oy * ow + 2 * tx] = out0;
          // For an odd width this store would otherwise land in the next row or past the plane.
          if (2 * tx + 1 < ow) dst[oy * ow + 2 * tx + 1] = out1;
        }
      }
  };
  for (int64_t bn = 0; bn < n; ++bn) {
    // Each input channel fills its own row in all 16 matrices of v, so channels can be split among
    // threads without locking.
    nk_parallel(c, 1, useful, [&](int64_t c0, int64_t c1) {
      for (int64_t ci = c0; ci < c1; ++ci) transformInput(x + (bn * c + ci) * h * iw, ci);
    }, 4);
    // Matrix e of packed (oc x c) times matrix e of v (c x tiles) gives matrix e of m (oc x
    // tiles); the 16 products share no output.
    nk_parallel(16, 1, useful, [&](int64_t e0, int64_t e1) {
      for (int64_t e = e0; e < e1; ++e)
        nk_sgemm(oc, tiles, c, packed + e * oc * c, c, v + e * c * tiles, tiles, 0.f, m + e * oc * tiles, tiles);
    }, 16);
    // Each output channel reads its own rows of m and writes its own plane of y.
    nk_parallel(oc, 1, useful, [&](int64_t o0, int64_t o1) {
      for (int64_t o = o0; o < o1; ++o) transformOutput(y + (bn * oc + o) * oh * ow, o);
    }, 4);
  }
}

}  // namespace hpc::nxrwrapper
