// The 8-bit picture of a temperature matrix. The stretch and its rounding are single-precision float with
// truncation, which fixes the exact output values; for 16-bit input the per-value quotient comes from a table
// when the value range is smaller than the picture.
#include <math.h>
#include <string.h>

#include <limits>
#include <type_traits>
#include <vector>

#include "devod_api.h"

namespace Quorvex {
namespace Diviz {

namespace {

template <class T>
bool usable(T v) {
  if constexpr (std::is_floating_point<T>::value)
    return std::isfinite(v);
  else
    return true;
}

// 16-bit unsigned minimum and maximum through the signed comparisons every x86-64 vector unit has.
bool min_max(const uint16_t* data, size_t width, size_t height, size_t stride, uint16_t* lo, uint16_t* hi) {
  int16_t a = INT16_MAX, b = INT16_MIN;
  for (size_t r = 0; r < height; ++r) {
    const uint16_t* row = data + r * stride;
    for (size_t c = 0; c < width; ++c) {
      const int16_t v = static_cast<int16_t>(row[c] ^ 0x8000u);
      a = v < a ? v : a;
      b = v > b ? v : b;
    }
  }
  *lo = static_cast<uint16_t>(static_cast<uint16_t>(a) ^ 0x8000u);
  *hi = static_cast<uint16_t>(static_cast<uint16_t>(b) ^ 0x8000u);
  return width > 0 && height > 0;
}

// Minimum and maximum of the finite values; false when there is none.
template <class T>
bool min_max(const T* data, size_t width, size_t height, size_t stride, T* lo, T* hi) {
  bool found = false;
  T mn{}, mx{};
  for (size_t r = 0; r < height; ++r) {
    const T* row = data + r * stride;
    if constexpr (std::is_floating_point<T>::value) {
      for (size_t c = 0; c < width; ++c) {
        const T v = row[c];
        if (!usable(v)) continue;
        if (!found) {
          mn = mx = v;
          found = true;
        }
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
      }
    } else {
      if (!found) {
        mn = mx = row[0];
        found = true;
      }
      T a = mn, b = mx;
      for (size_t c = 0; c < width; ++c) {
        const T v = row[c];
        a = v < a ? v : a;
        b = v > b ? v : b;
      }
      mn = a;
      mx = b;
    }
  }
  *lo = mn;
  *hi = mx;
  return found;
}

// The float distance of v from the minimum, formed without overflow of the element type.
template <class T>
float offset(T v, T lo) {
  if constexpr (std::is_floating_point<T>::value)
    return static_cast<float>(v - lo);
  else
    return static_cast<float>(static_cast<int64_t>(v) - static_cast<int64_t>(lo));
}

template <class T>
float scale_of(T lo, T hi) {
  if constexpr (std::is_floating_point<T>::value) {
    const float d = hi - lo;
    if (std::isfinite(d)) return d / 255.0f;
    return static_cast<float>((static_cast<double>(hi) - static_cast<double>(lo)) / 255.0);
  } else {
    return static_cast<float>(static_cast<int64_t>(hi) - static_cast<int64_t>(lo)) / 255.0f;
  }
}

// Truncated toward zero and kept to 0..255; a non-finite quotient (from a non-finite value) gives 0 or 255.
inline uint8_t clamp_quotient(float q) {
  if (!(q >= 0.0f)) return 0;
  if (q >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(q));
}

inline uint8_t quantise(float distance, float scale) { return clamp_quotient(distance / scale); }

// A float distance too large for float itself (ranges near the type's limits) is divided in double.
inline uint8_t quantise_value(float v, float lo, float scale) {
  const float d = v - lo;
  if (std::isinf(d) && std::isfinite(v))
    return clamp_quotient(static_cast<float>((static_cast<double>(v) - lo) / scale));
  return quantise(d, scale);
}
template <class T>
inline uint8_t quantise_value(T v, T lo, float scale) {
  return quantise(offset(v, lo), scale);
}

struct Histogram {
  uint32_t bins[4][256];
  Histogram() { memset(bins, 0, sizeof bins); }
  uint64_t total(int i) const {
    return static_cast<uint64_t>(bins[0][i]) + bins[1][i] + bins[2][i] + bins[3][i];
  }
};

// Writes the stretched bytes of one row and counts them; four counters avoid store-to-load stalls.
template <class Quantiser>
void stretch_row(size_t width, uint8_t* out, Histogram* h, Quantiser&& q) {
  size_t c = 0;
  for (; c + 4 <= width; c += 4) {
    const uint8_t a = q(c), b = q(c + 1), d = q(c + 2), e = q(c + 3);
    out[c] = a;
    out[c + 1] = b;
    out[c + 2] = d;
    out[c + 3] = e;
    ++h->bins[0][a];
    ++h->bins[1][b];
    ++h->bins[2][d];
    ++h->bins[3][e];
  }
  for (; c < width; ++c) {
    const uint8_t a = q(c);
    out[c] = a;
    ++h->bins[0][a];
  }
}

template <class T>
void stretch(const T* data, size_t width, size_t height, size_t stride, T lo, float scale, uint8_t* out,
             size_t out_stride, Histogram* h) {
  for (size_t r = 0; r < height; ++r) {
    const T* row = data + r * stride;
    stretch_row(width, out + r * out_stride, h, [&](size_t c) { return quantise_value(row[c], lo, scale); });
  }
}

// Equalisation: table[i] = (C(i) - F) * 255 / n over bins 1..255, from the first non-zero running sum F on.
void equalisation_table(const uint64_t bins[256], uint64_t n, uint8_t table[256]) {
  uint64_t running = bins[0], first = 0;
  bool seen = false;
  table[0] = 0;
  for (int i = 1; i < 256; ++i) {
    running += bins[i];
    if (!seen && running != 0) {
      first = running;
      seen = true;
    }
    table[i] = seen ? static_cast<uint8_t>(((running - first) * 255u) / n) : 0;
  }
}

// 16-bit input whose value range is smaller than the picture: the stretch and the equalisation of every
// value are known once the values are counted, so the picture is written once, through one table.
void equalise_by_value(const uint16_t* data, size_t width, size_t height, size_t stride, uint16_t lo, size_t span,
                       float scale, uint64_t n, uint8_t* out, size_t out_stride) {
  std::vector<uint32_t> counts(span * 4, 0);
  uint32_t* c0 = counts.data();
  uint32_t* c1 = c0 + span;
  uint32_t* c2 = c1 + span;
  uint32_t* c3 = c2 + span;
  for (size_t r = 0; r < height; ++r) {
    const uint16_t* row = data + r * stride;
    size_t c = 0;
    for (; c + 4 <= width; c += 4) {
      ++c0[row[c] - lo];
      ++c1[row[c + 1] - lo];
      ++c2[row[c + 2] - lo];
      ++c3[row[c + 3] - lo];
    }
    for (; c < width; ++c) ++c0[row[c] - lo];
  }
  std::vector<uint8_t> stretched(span), final_value(span);
  uint64_t bins[256] = {0};
  for (size_t d = 0; d < span; ++d) {
    stretched[d] = quantise(static_cast<float>(d), scale);
    bins[stretched[d]] += static_cast<uint64_t>(c0[d]) + c1[d] + c2[d] + c3[d];
  }
  uint8_t table[256];
  equalisation_table(bins, n, table);
  for (size_t d = 0; d < span; ++d) final_value[d] = table[stretched[d]];
  const uint8_t* t = final_value.data();
  for (size_t r = 0; r < height; ++r) {
    const uint16_t* row = data + r * stride;
    uint8_t* o = out + r * out_stride;
    size_t c = 0;
    // Eight looked-up bytes leave in one store.
    for (; c + 8 <= width; c += 8) {
      uint64_t packed = 0;
      for (int k = 0; k < 8; ++k) packed |= static_cast<uint64_t>(t[row[c + k] - lo]) << (8 * k);
      memcpy(o + c, &packed, 8);
    }
    for (; c < width; ++c) o[c] = t[row[c] - lo];
  }
}

}  // namespace

template <class T>
int CDevod::MakeU8Frame(const T* data, size_t width, size_t height, size_t stride, Frame* frame) {
  ApiTrace trace("[API] Temperature ", "Quorvex::Diviz::CDevod::MakeU8Frame");
  DEVOD_CHECK(data, -1);
  DEVOD_CHECK(stride >= width, -1);
  DEVOD_CHECK(frame, -1);
  // The size is checked before any element is read.
  DEVOD_CHECK(width > 0 && height > 0, -1);
  DEVOD_CHECK(width <= INT32_MAX && height <= INT32_MAX && width <= UINT32_MAX / height, -1);
  T min_val{}, max_val{};
  const bool found = min_max(data, width, height, stride, &min_val, &max_val);
  DEVOD_CHECK(found && min_val < max_val, -1);
  const float scale = scale_of(min_val, max_val);

  Frame made = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, static_cast<int32_t>(width), static_cast<int32_t>(height));
  DEVOD_CHECK(made.IsValid(), QUORVEX_E_OUT_OF_MEMORY);
  uint8_t* out = made->planes[0];
  const size_t out_stride = static_cast<size_t>(made->strides[0]);

  const uint64_t n = static_cast<uint64_t>(width) * height;
  if constexpr (std::is_same<T, uint16_t>::value) {
    const size_t span = static_cast<size_t>(max_val - min_val) + 1;
    if (span <= n) {
      equalise_by_value(data, width, height, stride, min_val, span, scale, n, out, out_stride);
      *frame = made;
      return 0;
    }
  }
  Histogram hist;
  stretch(data, width, height, stride, min_val, scale, out, out_stride, &hist);
  uint64_t bins[256];
  for (int i = 0; i < 256; ++i) bins[i] = hist.total(i);
  uint8_t table[256];
  equalisation_table(bins, n, table);
  for (size_t r = 0; r < height; ++r) {
    uint8_t* row = out + r * out_stride;
    for (size_t c = 0; c < width; ++c) row[c] = table[row[c]];
  }
  *frame = made;
  return 0;
}

template int CDevod::MakeU8Frame<uint16_t>(const uint16_t*, size_t, size_t, size_t, Frame*);
template int CDevod::MakeU8Frame<int32_t>(const int32_t*, size_t, size_t, size_t, Frame*);
template int CDevod::MakeU8Frame<float>(const float*, size_t, size_t, size_t, Frame*);

}  // namespace Diviz
}  // namespace Quorvex
