/*
 * Implements the tensor: a descriptor of type, dims and quantisation, plus storage that is either
 * a Memory object or a raw pointer, as told by MT_RawPtr in flags_. Shape setters change only the
 * descriptor. The block behind it is sized when reserve, allocate or one of the data writers
 * passes storageBytes on, so the shape has to be set before those calls. Writers refuse raw
 * pointers and do nothing when there is no memory object.
 */
#include "nxrwrapper/tensor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/memory.h"

namespace hpc::nxrwrapper {

// An unknown type code gives 0, and setDescShape then reports a byte size of 0 for it.
uint64_t elementSize(int32_t dataType) {
  switch (dataType) {
    case 0: case 1: case 11: case 51: return 1;
    case 21: case 61: case 91: return 2;
    case 31: case 71: case 101: case 121: return 4;
    case 4: case 8: case 111: case 141: return 8;
    case 151: return 16;
    default: return 0;
  }
}

float halfToFloat(uint16_t h) {
  uint32_t sign = static_cast<uint32_t>(h >> 15) << 31;
  uint32_t e = (h >> 10) & 0x1f;
  uint32_t f = h & 0x3ff;
  uint32_t bits;
  if (e == 31) {
    // Every NaN becomes the same bit pattern, losing its sign and payload, while infinities keep
    // their sign.
    bits = f ? 0x7fffffffu : (sign | 0x7f800000u);
  } else if (e == 0) {
    if (f == 0) {
      bits = sign;
    } else {
      int k = 0;
      // A subnormal half has no implicit leading bit, so the fraction is shifted until one appears
      // and the exponent drops by the shift count. The smallest, f = 1, takes 10 shifts and gets
      // exponent 113 - 10 = 103, which is 2^-24.
      while (!(f & 0x400)) {
        f <<= 1;
        ++k;
      }
      bits = sign | (static_cast<uint32_t>(113 - k) << 23) | ((f & 0x3ff) << 13);
    }
  } else {
    // 112 is the difference of the exponent biases, 127 - 15, so 1.0 goes from exponent 15 to 127.
    bits = sign | ((e + 112) << 23) | (f << 13);
  }
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

uint16_t floatToHalf(float value) {
  uint32_t x;
  std::memcpy(&x, &value, 4);
  uint32_t sign = (x >> 16) & 0x8000;
  uint32_t absx = x & 0x7fffffff;
  if (absx >= 0x7f800000) return static_cast<uint16_t>(sign | 0x7c00 | (absx > 0x7f800000 ? 0x200 : 0));
  // The bound is 65520, halfway between the largest half, 65504, and 65536; the tie goes to
  // infinity.
  if (absx >= 0x477ff000) return static_cast<uint16_t>(sign | 0x7c00);  // rounds past the largest half
  if (absx < 0x38800000) {                                             // subnormal half or zero
    int shift = 113 - static_cast<int>(absx >> 23);
    if (shift > 24) return static_cast<uint16_t>(sign);
    uint32_t mant = (absx & 0x7fffff) | 0x800000;
    uint32_t q = mant >> (shift + 13);
    uint32_t rem = mant & ((1u << (shift + 13)) - 1);
    uint32_t halfway = 1u << (shift + 12);
    if (rem > halfway || (rem == halfway && (q & 1))) ++q;
    return static_cast<uint16_t>(sign | q);
  }
  // Exponent and fraction are moved together: 1.0 is 0x3f800000, shifted to 0x1fc00, less 0x1c000,
  // which gives 0x3c00.
  uint32_t q = ((absx >> 13) - (112u << 10));
  uint32_t rem = absx & 0x1fff;
  // Ties go to the even value. A carry out of the fraction runs into the exponent, as it should:
  // 0x3fff becomes 0x4000, which is 2.0.
  if (rem > 0x1000 || (rem == 0x1000 && (q & 1))) ++q;
  return static_cast<uint16_t>(sign | q);
}

// Dims and strides run innermost first and strides count elements. Dims 5, 4, 3, 2 give strides 1,
// 5, 20, 60 and a count of 120; the padded count rounds the 3 channels up to 4 and is 160. Both
// refusals come before the first write, so a failed call leaves the descriptor as it was.
// Quantisation and format are left alone.
int32_t setDescShape(TensorDesc* desc, int ndims, const uint64_t* dims, int32_t dataType) {
  if (!desc) return kNullDescriptor;
  if (ndims < 1 || ndims > kMaxDims) return kMismatchedDimensions;
  uint64_t stride = 1;
  uint64_t count = 1;
  for (int i = 0; i < kMaxDims; ++i) {
    desc->dims[i] = i < ndims ? dims[i] : 1;
    desc->strides[i] = i < ndims ? stride : 0;
    if (i < ndims) {
      stride *= dims[i];
      count *= dims[i];
    }
  }
  desc->ndims = static_cast<uint64_t>(ndims);
  desc->dataType = dataType;
  desc->layout = 2;
  desc->count = count;
  desc->byteSize = count * elementSize(dataType);
  uint64_t padded = 1;
  for (int i = 0; i < ndims; ++i) padded *= (i == 2) ? (dims[i] + 3) / 4 * 4 : dims[i];
  desc->paddedCount = padded;
  desc->paddedByteSize = padded * elementSize(dataType);
  return kSuccess;
}

Tensor::Tensor(const TensorDesc& desc, std::string name) : desc_(desc), name_(std::move(name)) {}

Tensor::~Tensor() {
  users_.clear();
  if ((flags_ & MT_Owned) && !(flags_ & MT_RawPtr)) delete memory_;
}

int32_t Tensor::setShape(uint64_t d0) { return setShapeTyped(desc_.dataType, 1, &d0); }
int32_t Tensor::setShape(uint64_t d0, uint64_t d1) {
  const uint64_t d[2] = {d0, d1};
  return setShapeTyped(desc_.dataType, 2, d);
}
int32_t Tensor::setShape(uint64_t d0, uint64_t d1, uint64_t d2) {
  const uint64_t d[3] = {d0, d1, d2};
  return setShapeTyped(desc_.dataType, 3, d);
}
int32_t Tensor::setShape(uint64_t d0, uint64_t d1, uint64_t d2, uint64_t d3) {
  const uint64_t d[4] = {d0, d1, d2, d3};
  return setShapeTyped(desc_.dataType, 4, d);
}
int32_t Tensor::setShape(const uint64_t dims[4]) { return setShapeTyped(desc_.dataType, 4, dims); }
int32_t Tensor::setShapeTyped(int32_t dataType, int ndims, const uint64_t* dims) {
  return setDescShape(&desc_, ndims, dims, dataType);
}

// Takes the source's whole descriptor, data type and format included, but keeps this tensor's own
// quantisation. Memory is not touched.
void Tensor::copyShape(const Tensor& source) {
  if (&source == this) return;
  float scale = desc_.scale, lo = desc_.rangeMin, hi = desc_.rangeMax;
  uint8_t zp = desc_.zeroPoint;
  desc_ = source.desc_;
  desc_.scale = scale;
  desc_.rangeMin = lo;
  desc_.rangeMax = hi;
  desc_.zeroPoint = zp;
}

void Tensor::setQuantization(float scale, float rangeMin, float rangeMax, uint8_t zeroPoint) {
  desc_.scale = scale;
  desc_.rangeMin = rangeMin;
  desc_.rangeMax = rangeMax;
  desc_.zeroPoint = zeroPoint;
}

// Derives the range that bytes 0 to 255 cover: step 0.5 with zero point 10 gives -5 to 122.5.
void Tensor::setQuantizationFromStep(float step, uint8_t zeroPoint) {
  desc_.scale = step;
  desc_.zeroPoint = zeroPoint;
  desc_.rangeMin = -static_cast<float>(zeroPoint) * step;
  desc_.rangeMax = step * 255.f + desc_.rangeMin;
}

namespace {
// Nearest integer, halves away from zero, truncated to an integer; the low 8 bits are kept.
uint8_t wholeLow8(double v) { return static_cast<uint8_t>(static_cast<int64_t>(std::round(v)) & 0xff); }
}  // namespace

void Tensor::setQuantizationFromRange(float rangeMin, float rangeMax, bool adjust) {
  // The range is taken as given: -51 to 204 gives scale 1 and zero point 51.
  if (!adjust) {
    desc_.rangeMax = rangeMax;
    desc_.rangeMin = rangeMin;
    desc_.scale = (rangeMax - rangeMin) / 255.f;
    desc_.zeroPoint = wholeLow8(-rangeMin / desc_.scale);
    return;
  }
  // The range is widened to include 0, and its width is kept at 0.0001 or more so that a range of
  // 0 to 0 does not divide by zero.
  float lo = std::min(rangeMin, 0.f);
  float hi = std::max(rangeMax, 0.f);
  float range = std::max(hi - lo, 0.0001f);
  if (lo < 0.f) {
    // z is where 0 falls on the 0 to 255 scale. Unless it is nearly whole, one end of the range is
    // moved so that 0 lands exactly on a byte.
    float z = -255.f * lo / range;
    float f = std::floor(z);
    float frac = z - f;
    if (frac > 6.103515625e-05f && frac < 0.99993896484375f) {
      // Rounding z down raises hi, rounding it up lowers lo, and the smaller widening is chosen.
      // For -1 to 3, z is 63.75; lo moves to about -1.005 and 0 lands on 64, where raising hi
      // would have needed about 3.048. The tests on f keep each division away from zero: f = 0 may
      // not take the first branch, f = 254 may not take the second.
      if (f > 0.f && (f > 253.f || (frac - 1.f) * lo >= frac * hi)) {
        range = lo * -255.f / f;
        hi = lo + range;
      } else {
        lo = (f + 1.f) * hi / (f - 254.f);
        range = hi - lo;
      }
    }
  }
  desc_.scale = range / 255.f;
  desc_.rangeMin = lo;
  desc_.rangeMax = hi;
  desc_.zeroPoint = wholeLow8(-(255.f / range) * lo);
}

void Tensor::setMemory(Memory* memory, uint32_t flags) {
  // An owned block is freed on replacement, but not when the same object is set again, for example
  // to change its flags.
  if ((flags_ & MT_Owned) && !(flags_ & MT_RawPtr) && memory_ && memory_ != memory) delete memory_;
  memory_ = memory;
  raw_ = nullptr;
  // Clearing MT_RawPtr makes data() read from the memory object again.
  flags_ = flags & ~MT_RawPtr;
}

void Tensor::setRawPointer(void* data, uint32_t flags) {
  if ((flags_ & MT_Owned) && !(flags_ & MT_RawPtr) && memory_) delete memory_;
  memory_ = nullptr;
  raw_ = data;
  flags_ = flags | MT_RawPtr;
}

void* Tensor::data() const {
  if (flags_ & MT_RawPtr) return raw_;
  return memory_ ? memory_->data() : nullptr;
}

uint64_t Tensor::storageBytes() const {
  // In format 1 channels are stored in groups of four, so 5 channels take the room of 8.
  if (desc_.format == 1) {
    return elementSize(desc_.dataType) * desc_.dims[0] * desc_.dims[1] * ((desc_.dims[2] + 3) / 4 * 4) *
           desc_.dims[3];
  }
  return desc_.byteSize;
}

// Only tells the memory object the size needed; allocate is the call that asks it for the block.
void Tensor::reserve() {
  if ((flags_ & MT_RawPtr) || !memory_) return;
  memory_->noteSize(storageBytes());
}

void Tensor::allocate() {
  if ((flags_ & MT_RawPtr) || !memory_) return;
  memory_->reserve(storageBytes());
}

// Copies storageBytes bytes unchanged, so the source must hold that many and already be in this
// tensor's type and format, padding channels included.
void Tensor::setMemoryData(const void* bytes) {
  if (flags_ & MT_RawPtr) {
    NXR_LOG_OUT("Tensor::setMemoryData is disabled when MT_RawPtr flag is set.\n");
    return;
  }
  if (!memory_) return;
  uint64_t n = storageBytes();
  // The block is made big enough first: weights are copied in before any prepare.
  memory_->noteSize(n);
  if (memory_->capacity() < n) memory_->reserve(n);
  memory_->copyIn(bytes, n);
}

void Tensor::setFloatMemoryData(const float* values, uint64_t count) {
  if (flags_ & MT_RawPtr) {
    NXR_LOG_OUT("Tensor::setFloatMemoryData is disabled when MT_RawPtr flag is set.\n");
    return;
  }
  if (!memory_) return;
  // Values beyond the tensor's element count are ignored.
  uint64_t n = std::min(count, desc_.count);
  uint64_t bytes = storageBytes();
  memory_->noteSize(bytes);
  if (memory_->capacity() < bytes) memory_->reserve(bytes);
  switch (desc_.dataType) {
    case kFloat32:
      memory_->copyIn(values, n * 4);
      break;
    case kFloat16: {
      auto* out = static_cast<uint16_t*>(memory_->data());
      for (uint64_t i = 0; i < n; ++i) out[i] = floatToHalf(values[i]);
      break;
    }
    case kUInt8: {
      std::vector<uint8_t> q(n);
      float inv = 1.f / desc_.scale;
      for (uint64_t i = 0; i < n; ++i) {
        // Bytes count steps from rangeMin: with scale 0.5 and rangeMin -5, the value 0 becomes 10.
        // Results outside 0 to 255 are clamped before the cast.
        float v = (values[i] - desc_.rangeMin) * inv;
        q[i] = v > 255.f ? 255 : v < 0.f ? 0 : static_cast<uint8_t>(std::round(v));
      }
      auto* out = static_cast<uint8_t*>(memory_->data());
      if (desc_.format != 1) {
        std::memcpy(out, q.data(), n);
        break;
      }
      uint64_t w = desc_.dims[0], h = desc_.dims[1], c = desc_.dims[2], nb = desc_.dims[3];
      uint64_t groups = (c + 3) / 4, plane = w * h;
      // Padding channels, and elements for which no value was passed, hold the zero point.
      std::memset(out, desc_.zeroPoint, bytes);
      for (uint64_t b = 0; b < nb; ++b)
        for (uint64_t ch = 0; ch < c; ++ch)
          for (uint64_t p = 0; p < plane; ++p) {
            uint64_t src = (b * c + ch) * plane + p;
            if (src >= n) continue;
            // Each pixel stores four neighbouring channels side by side. With 6 channels on a 2 x
            // 2 plane, channel 5 at pixel 3 is read from 5 * 4 + 3 = 23 and written to (1 * 4 + 3)
            // * 4 + 1 = 29.
            out[((b * groups + ch / 4) * plane + p) * 4 + ch % 4] = q[src];
          }
      break;
    }
    default:
      break;
  }
}

void Tensor::zeroMemory() {
  if (flags_ & MT_RawPtr) {
    NXR_LOG_OUT("Tensor::zeroMemory is disabled when MT_RawPtr flag is set.\n");
    return;
  }
  if (!memory_) return;
  // The size includes the padding channels of format 1, so they are cleared too.
  uint64_t n = storageBytes();
  memory_->noteSize(n);
  if (memory_->capacity() < n) memory_->reserve(n);
  memory_->zero(n);
}

}  // namespace hpc::nxrwrapper
