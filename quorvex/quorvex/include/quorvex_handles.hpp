// Shared C++ holders of the SDK's reference-counted objects. A holder keeps one reference of its own; copies
// share it, and the last copy to let go frees the object with the type's free function. An empty holder
// keeps nothing (IsValid() is false).
#ifndef QUORVEX_HANDLES_HPP
#define QUORVEX_HANDLES_HPP

#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "quorvex_feature.h"
#include "quorvex_frame.h"
#include "quorvex_tensor.h"

namespace Quorvex {

template <class T, void (*FreeFn)(T**)>
class SharedHandle {
 public:
  SharedHandle() = default;
  // Takes over the caller's reference; should the shared count itself fail to be made, the object is freed
  // before the failure passes on.
  explicit SharedHandle(T* raw) { reset(raw); }

  bool IsValid() const { return static_cast<bool>(object_); }
  explicit operator bool() const { return IsValid(); }
  T* get() const { return object_.get(); }
  T* operator->() const { return object_.get(); }
  long use_count() const { return object_.use_count(); }
  void reset(T* raw = nullptr) {
    if (raw)
      object_.reset(raw, [](T* p) { FreeFn(&p); });
    else
      object_.reset();
  }

 private:
  std::shared_ptr<T> object_;
};

inline void frame_deleter(quorvex_frame_t* frame) { quorvex_frame_free(&frame); }

class Frame : public SharedHandle<quorvex_frame_t, quorvex_frame_free> {
 public:
  using SharedHandle::SharedHandle;

  // A new frame; the strides are padded with zeros (packed rows) or cut to four.
  static Frame Alloc(uint32_t mem_type, uint32_t pixel_format, int32_t width, int32_t height,
                     std::vector<int32_t> strides = {}, uint64_t user_value = 0) {
    int32_t s[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < strides.size() && i < 4; ++i) s[i] = strides[i];
    return Frame(quorvex_frame_alloc(mem_type, pixel_format, width, height, s, user_value));
  }
  // A view of the rectangle sharing the frame's pixels; empty when the rectangle clamped to the frame is.
  static Frame Roi(const Frame& frame, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!frame.IsValid()) return Frame();
    return Frame(quorvex_frame_roi(frame.get(), quorvex_rect_t{left, top, width, height}));
  }
  // A new header over the caller's frame (one reference of its own); empty for null.
  static Frame Ref(const quorvex_frame_t* frame) { return Frame(frame ? quorvex_frame_ref(frame) : nullptr); }
};

class Feature : public SharedHandle<quorvex_feature_t, quorvex_feature_free> {
 public:
  using SharedHandle::SharedHandle;
  // Holds one more reference to the caller's feature; empty for null.
  static Feature Ref(quorvex_feature_t* feature) { return Feature(feature ? quorvex_feature_ref(feature) : nullptr); }
};

class Tensor : public SharedHandle<quorvex_tensor_t, quorvex_tensor_free> {
 public:
  using SharedHandle::SharedHandle;
  static Tensor Ref(const quorvex_tensor_t* tensor) { return Tensor(tensor ? quorvex_tensor_ref(tensor) : nullptr); }
};

}  // namespace Quorvex

#endif
