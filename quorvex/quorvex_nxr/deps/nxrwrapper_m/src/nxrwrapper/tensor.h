// Tensor: a named array of up to six dimensions (innermost first) with its memory binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace hpc::nxrwrapper {

class Memory;
class Layer;

enum DataType : int32_t {
  kInt32 = 31,
  kUInt8 = 51,
  kFloat16 = 91,
  kFloat32 = 101,
  kFloat64 = 111,
};

// Memory flags of a tensor (low bits: device kind of the memory).
constexpr uint32_t MT_Planned = 0x200;
constexpr uint32_t MT_Owned = 0x400;
constexpr uint32_t MT_RawPtr = 0x1000;

constexpr int kMaxDims = 6;

uint64_t elementSize(int32_t dataType);

float halfToFloat(uint16_t half);
uint16_t floatToHalf(float value);

// Shape description: first part of every tensor; layers copy and set it as a whole.
struct TensorDesc {
  uint64_t dims[kMaxDims] = {1, 1, 1, 1, 1, 1};
  uint64_t strides[kMaxDims] = {0, 0, 0, 0, 0, 0};
  uint64_t byteSize = 0;
  uint64_t count = 0;
  uint64_t ndims = 0;
  int32_t dataType = 0;
  int32_t layout = 0;
  int32_t format = 0;  // 0 plain, 1 channels blocked by four
  float scale = 0.f;
  float rangeMin = 0.f;
  float rangeMax = 0.f;
  uint8_t zeroPoint = 0;
  uint64_t paddedByteSize = 0;
  uint64_t paddedCount = 0;
};

// Rebuilds the description for `ndims` dimensions (innermost first). 6: missing description, 9: bad count.
int32_t setDescShape(TensorDesc* desc, int ndims, const uint64_t* dims, int32_t dataType);

class Tensor {
 public:
  Tensor() = default;
  Tensor(const TensorDesc& desc, std::string name);
  explicit Tensor(std::string name) : name_(std::move(name)) {}
  virtual ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  const std::string& name() const { return name_; }
  TensorDesc& desc() { return desc_; }
  const TensorDesc& desc() const { return desc_; }
  uint64_t dim(int i) const { return desc_.dims[i]; }
  uint64_t width() const { return desc_.dims[0]; }
  uint64_t height() const { return desc_.dims[1]; }
  uint64_t channels() const { return desc_.dims[2]; }
  uint64_t batch() const { return desc_.dims[3]; }
  uint64_t count() const { return desc_.count; }
  uint64_t byteSize() const { return desc_.byteSize; }
  int32_t dataType() const { return desc_.dataType; }

  int32_t setShape(uint64_t d0);
  int32_t setShape(uint64_t d0, uint64_t d1);
  int32_t setShape(uint64_t d0, uint64_t d1, uint64_t d2);
  int32_t setShape(uint64_t d0, uint64_t d1, uint64_t d2, uint64_t d3);
  int32_t setShape(const uint64_t dims[4]);
  int32_t setShapeTyped(int32_t dataType, int ndims, const uint64_t* dims);
  // Takes the whole description except the quantisation values.
  void copyShape(const Tensor& source);

  void setQuantization(float scale, float rangeMin, float rangeMax, uint8_t zeroPoint);
  void setQuantizationFromStep(float step, uint8_t zeroPoint);
  void setQuantizationFromRange(float rangeMin, float rangeMax, bool adjust);

  // Deletes an owned memory object first, then stores the new binding.
  void setMemory(Memory* memory, uint32_t flags);
  void setRawPointer(void* data, uint32_t flags);
  Memory* memory() const { return (flags_ & MT_RawPtr) ? nullptr : memory_; }
  uint32_t memoryFlags() const { return flags_; }
  void* data() const;
  template <typename T>
  T* dataAs() const { return static_cast<T*>(data()); }

  // Bytes the tensor occupies in its memory (channel-blocked format rounds channels up to 4).
  uint64_t storageBytes() const;
  // Raises the memory's required size to storageBytes().
  void reserve();
  void allocate();
  void setMemoryData(const void* bytes);
  void setFloatMemoryData(const float* values, uint64_t count);
  void zeroMemory();

  std::set<Layer*>& users() { return users_; }
  void* owner = nullptr;

 private:
  TensorDesc desc_;
  Memory* memory_ = nullptr;
  void* raw_ = nullptr;
  uint32_t flags_ = 0;
  std::string name_;
  std::set<Layer*> users_;
};

}  // namespace hpc::nxrwrapper
