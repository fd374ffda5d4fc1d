// The 8-bit picture of a temperature matrix, against the documented examples and a plain reference of the
// stretch and equalisation written out step by step.
#include <math.h>

#include <limits>
#include <random>
#include <vector>

#include "api/devod_api.h"
#include "devod_test_support.h"

using Quorvex::Frame;
using Quorvex::Diviz::CDevod;

namespace {

// The documented procedure, in the plainest form (non-finite values are left out of the minimum and maximum
// and their quotient is kept to 0..255).
template <class T>
std::vector<uint8_t> reference(const std::vector<T>& data, size_t w, size_t h, size_t stride) {
  bool found = false;
  // Double holds every value of the tested types exactly, so the limits are free of rounding.
  double mn = 0, mx = 0;
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) {
      const double v = static_cast<double>(data[r * stride + c]);
      if (!std::isfinite(v)) continue;
      if (!found) mn = mx = v, found = true;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
  // The width of one of the 255 steps, computed as a float.
  const float s = static_cast<float>(mx - mn) / 255.0f;
  std::vector<uint8_t> out;
  uint32_t hist[256] = {0};
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) {
      const T v = data[r * stride + c];
      float d;
      // Integers are widened to 64 bits before subtracting, since INT32_MAX - INT32_MIN does not
      // fit in 32.
      if constexpr (std::is_floating_point<T>::value)
        d = static_cast<float>(v - static_cast<T>(mn));
      else
        d = static_cast<float>(static_cast<int64_t>(v) - static_cast<int64_t>(mn));
      const float q = d / s;
      // Converting a float outside the range of int is undefined, so the limits are applied before
      // the cast. The negated comparison also catches NaN, which becomes 0 like minus infinity;
      // plus infinity becomes 255.
      const int b = !(q >= 0.0f) ? 0 : q >= 255.0f ? 255 : static_cast<int>(q);
      out.push_back(static_cast<uint8_t>(b));
      ++hist[b];
    }
  // Counts every pixel, the non-finite ones too, because they were also put into a bin.
  const uint64_t n = static_cast<uint64_t>(w) * h;
  uint8_t table[256] = {0};
  uint64_t sum = hist[0], first = 0;
  for (int i = 1; i < 256; ++i) {
    sum += hist[i];
    // first is the running count at bin 1 or at the first filled bin after it, and everything up
    // to there maps to 0. For {0, 1, 2, 3} the four bins hold one pixel each and first is 1, so
    // the results are 0, 1 x 255 / 4 = 63, 127 and 191. The brightest pixel stays below 255
    // because first is subtracted while the division is by all n.
    if (!first && sum) first = sum;
    if (first) table[i] = static_cast<uint8_t>((sum - first) * 255 / n);
  }
  for (uint8_t& b : out) b = table[b];
  return out;
}

// Runs MakeU8Frame, checks the frame's fixed properties and returns its pixels. An empty vector
// means that no frame was made.
template <class T>
std::vector<uint8_t> made(const std::vector<T>& data, size_t w, size_t h, size_t stride, int* status = nullptr) {
  Frame f;
  const int s = CDevod::MakeU8Frame<T>(data.data(), w, h, stride, &f);
  if (status) *status = s;
  std::vector<uint8_t> out;
  if (!f.IsValid()) return out;
  EXPECT_EQ(f->pixel_format, QUORVEX_PIX_FMT_GRAY);
  EXPECT_EQ(f->width, static_cast<int32_t>(w));
  EXPECT_EQ(f->height, static_cast<int32_t>(h));
  // Rows are packed whatever the source stride, which is why w x h bytes can be copied in one go
  // below.
  EXPECT_EQ(f->strides[0], static_cast<int32_t>(w));
  EXPECT_EQ(f->timestamp, -1);
  EXPECT_EQ(quorvex_frame_mem_type(f.get()), 0u);
  out.assign(f->planes[0], f->planes[0] + w * h);
  return out;
}

TEST(U8Frame, TheDocumentedExamples) {
  // The two values land in bins 0 and 255, and the upper one becomes (2 - 1) x 255 / 2 = 127.
  EXPECT_EQ(made<uint16_t>({10, 20}, 2, 1, 2), (std::vector<uint8_t>{0, 127}));
  EXPECT_EQ(made<uint16_t>({0, 1, 2, 3}, 4, 1, 4), (std::vector<uint8_t>{0, 63, 127, 191}));
  // Only the distance from the minimum counts, so negative values give the same picture as 10 and
  // 20.
  EXPECT_EQ(made<int32_t>({-1005, -995}, 2, 1, 2), (std::vector<uint8_t>{0, 127}));
  EXPECT_EQ(made<float>({-3.0f, -2.0f, -1.0f, 0.0f}, 4, 1, 4), (std::vector<uint8_t>{0, 63, 127, 191}));
  // A stride beyond the width skips the tail of every row.
  EXPECT_EQ(made<uint16_t>({0, 1, 999, 2, 3, 0}, 2, 2, 3), (std::vector<uint8_t>{0, 63, 127, 191}));
}

TEST(U8Frame, RefusalsMakeNoFrameAndLeaveTheCallersAlone) {
  // An address that must not be read: the sizes passed with it have to be refused before the data
  // is touched.
  const auto* never = reinterpret_cast<const uint16_t*>(uintptr_t{8});
  Frame keep = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, 2, 2);
  // Remembered so that each refusal can be shown to leave the caller's existing frame in place.
  quorvex_frame_t* const before = keep.get();
  // Constant data, and a single pixel with it, has no range to stretch: the minimum equals the
  // maximum.
  const std::vector<uint16_t> flat(6, 77), one{5}, two{1, 2};
  struct Case {
    const uint16_t* data;
    // In order: no data, a stride shorter than the row, constant data, one pixel, the zero sizes,
    // a width of 2^32 that no 32-bit field can hold, and 70000 x 70000 = 4.9 billion pixels, whose
    // sides are fine but whose product exceeds 32 bits.
    size_t w, h, stride;
  } cases[] = {{nullptr, 2, 1, 2},     {two.data(), 2, 1, 1}, {flat.data(), 3, 2, 3}, {one.data(), 1, 1, 1},
               {never, 0, 4, 4},       {never, 4, 0, 4},      {never, 0, 0, 0},
               {never, size_t{1} << 32, 1, size_t{1} << 32}, {never, 70000, 70000, 70000}};
  for (const Case& c : cases) {
    EXPECT_EQ(CDevod::MakeU8Frame<uint16_t>(c.data, c.w, c.h, c.stride, &keep), -1) << c.w << "x" << c.h;
    EXPECT_EQ(keep.get(), before);
  }
  EXPECT_EQ(CDevod::MakeU8Frame<uint16_t>(two.data(), 2, 1, 2, nullptr), -1);
  const std::string& log = devodtest::log_text();
  EXPECT_NE(log.find("] data errcode: -1"), std::string::npos);
  EXPECT_NE(log.find("] frame errcode: -1"), std::string::npos);
  EXPECT_NE(log.find("min_val < max_val errcode: -1"), std::string::npos);
}

TEST(U8Frame, NonFiniteValuesAndExtremeRangesStayInBounds) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> odd{nan, 1.0f, inf, 3.0f, -inf, 2.0f};
  EXPECT_EQ(made<float>(odd, 6, 1, 6), reference(odd, 6, 1, 6));
  // Without a single finite value there is no minimum or maximum, so no frame is made.
  EXPECT_EQ(made<float>({nan, inf, -inf}, 3, 1, 3).size(), 0u);
  // The range of 6e38 is beyond the largest float, about 3.4e38. The reference computes in float
  // and is not used here; only the order of the results is checked.
  const std::vector<float> wide{-3.0e38f, 3.0e38f, 0.0f, 1.0e38f};
  const std::vector<uint8_t> w = made<float>(wide, 4, 1, 4);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], 0);
  EXPECT_LT(w[2], w[3]);
  EXPECT_LT(w[3], w[1]);
  // The full 32-bit span, with -1, 0 and 1 close together in the middle, tests the widened
  // subtraction.
  const std::vector<int32_t> ends{INT32_MIN, INT32_MAX, 0, -1, 1};
  EXPECT_EQ(made<int32_t>(ends, 5, 1, 5), reference(ends, 5, 1, 5));
  const std::vector<uint16_t> full{0, 65535, 32768, 1};
  EXPECT_EQ(made<uint16_t>(full, 4, 1, 4), reference(full, 4, 1, 4));
}

TEST(U8Frame, AgreesWithTheReferenceOnThermalSizedPictures) {
  // A fixed seed makes a failing picture the same on every run.
  std::mt19937 rng(7);
  struct Shape {
    size_t w, h, stride;
    // Two shapes have a stride beyond their width, and the row tails are filled with random values
    // too, so reading them would change the result. The range 100 to 103 leaves nearly all bins
    // empty.
    int lo, hi;
  } shapes[] = {{384, 288, 384, 7000, 9000}, {640, 512, 650, 0, 65535}, {16, 16, 16, 0, 65535}, {33, 7, 40, 100, 103}};
  for (const Shape& s : shapes) {
    std::uniform_int_distribution<int> value(s.lo, s.hi);
    std::vector<uint16_t> u(s.stride * s.h);
    std::vector<int32_t> i(s.stride * s.h);
    std::vector<float> f(s.stride * s.h);
    for (size_t k = 0; k < u.size(); ++k) {
      u[k] = static_cast<uint16_t>(value(rng));
      // Shifts the values below zero and far past 16 bits: 7000 becomes -23000000 and 65535
      // becomes 35535000, still within 32 bits.
      i[k] = value(rng) * 1000 - 30000000;
      f[k] = static_cast<float>(value(rng)) / 1000.0f - 20.0f;
    }
    EXPECT_EQ(made(u, s.w, s.h, s.stride), reference(u, s.w, s.h, s.stride)) << s.w << "x" << s.h;
    EXPECT_EQ(made(i, s.w, s.h, s.stride), reference(i, s.w, s.h, s.stride)) << s.w << "x" << s.h;
    EXPECT_EQ(made(f, s.w, s.h, s.stride), reference(f, s.w, s.h, s.stride)) << s.w << "x" << s.h;
  }
}

// Both lines have to be present, the one starting with B and the one starting with E; their order
// is not compared.
TEST(U8Frame, RunsBetweenItsPointcuts) {
  devodtest::pointcuts();
  made<uint16_t>({1, 2}, 2, 1, 2);
  const std::string seen = devodtest::pointcuts();
  EXPECT_NE(seen.find("B t devod [API] Temperature Quorvex::Diviz::CDevod::MakeU8Frame"), std::string::npos) << seen;
  EXPECT_NE(seen.find("E t devod [API] Temperature Quorvex::Diviz::CDevod::MakeU8Frame"), std::string::npos) << seen;
}

}  // namespace
