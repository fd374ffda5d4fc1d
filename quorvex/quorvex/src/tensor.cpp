// Tensors: shape normalisation, views and the operations that pack, copy and reset elements.
#include <stdlib.h>
#include <string.h>

#include "framework_internal.h"

namespace {

// Normalises a copy of the shape; false when it is invalid or its byte size does not fit 64 bits.
bool normalise(const quorvex_tensor_shape_t* in, quorvex_tensor_shape_t* out) {
  if (!in || in->dims < 1 || in->dims > QUORVEX_TENSOR_MAX_DIMS || in->data_type > 151) return false;
  quorvex_tensor_shape_t s = *in;
  // The walk goes from the innermost dimension outward, carrying the extent and stride of the one
  // just done. With extents 2, 3, 4 and zero strides it fills in 1, 4 and 12 from the inside out.
  // Unused trailing dimensions count as 1 by 1, so the innermost used one has a packed stride of
  // 1.
  uint64_t next_extent = 1, next_stride = 1;
  for (int i = QUORVEX_TENSOR_MAX_DIMS - 1; i >= 0; --i) {
    if ((uint64_t)i >= s.dims) {
      s.extents[i] = 1;
      s.strides[i] = 1;
    } else {
      if (s.extents[i] == 0) return false;
      uint64_t packed = 0;
      if (__builtin_mul_overflow(next_extent, next_stride, &packed)) return false;
      if (s.strides[i] == 0) s.strides[i] = packed;
      // A larger stride is padding and is kept; a smaller one would make elements overlap and is
      // refused.
      if (s.strides[i] < packed) return false;
    }
    next_extent = s.extents[i];
    next_stride = s.strides[i];
  }
  // Each stride covers everything inside it, so extent times stride of dimension 0 spans the whole
  // tensor, and quorvex_tensor_capacity can multiply a normalised shape without its own overflow
  // test.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow((uint64_t)quorvex_data_type_size(s.data_type), s.extents[0], &bytes) ||
      __builtin_mul_overflow(bytes, s.strides[0], &bytes))
    return false;
  *out = s;
  return true;
}

// Expects a normalised shape: its strides are at least as large as the packed ones, so the values
// stored here fit in 64 bits.
void contiguous_strides(const quorvex_tensor_shape_t& s, uint64_t* strides) {
  uint64_t acc = 1;
  for (int i = QUORVEX_TENSOR_MAX_DIMS - 1; i >= 0; --i) {
    strides[i] = acc;
    acc *= ((uint64_t)i < s.dims) ? s.extents[i] : 1;
  }
}

// 0 when packed, else 1 + the highest dimension whose stride differs from the packed one.
int depth(const quorvex_tensor_shape_t& s) {
  uint64_t packed[QUORVEX_TENSOR_MAX_DIMS];
  contiguous_strides(s, packed);
  // With extents 2, 3, 4 and strides 15, 5, 1 the packed strides are 12, 4, 1, so the result is 2:
  // the dimensions from index 2 on form one unbroken run.
  for (int i = (int)s.dims - 1; i >= 0; --i)
    if (s.strides[i] != packed[i]) return i + 1;
  return 0;
}

bool name_ok(const char* name) { return name && strlen(name) <= QUORVEX_TENSOR_NAME_MAX; }

quorvex_tensor_t* new_tensor(const char* name, const quorvex_tensor_shape_t& s) {
  auto* t = static_cast<quorvex_tensor_t*>(calloc(1, sizeof(quorvex_tensor_t)));
  if (!t) return nullptr;
  strncpy(t->name, name, sizeof t->name - 1);
  t->shape = s;
  return t;
}

}  // namespace

extern "C" {

// Gives the bytes per element. An unknown code gives 0, and with it a capacity of 0.
uint32_t quorvex_data_type_size(uint32_t dt) {
  switch (dt) {
    case 0: case 1: case 11: case 51: return 1;
    case 21: case 61: case 91: return 2;
    case 31: case 71: case 101: case 121: return 4;
    case 4: case 8: case 111: case 141: return 8;
    case 151: return 16;
    default: return 0;
  }
}

// Leaves the strides zero for normalise to fill. A shape that normalise refuses, such as one
// without extents, is returned as it stands, so a non-null result does not mean a valid shape.
quorvex_tensor_shape_t* quorvex_tensor_generate_contiguous_shape(quorvex_tensor_shape_t* shape, uint32_t dt,
                                                                 uint64_t dims, const uint64_t* extents) {
  if (!shape) return nullptr;
  memset(shape, 0, sizeof *shape);
  shape->data_type = dt;
  shape->dims = dims > QUORVEX_TENSOR_MAX_DIMS ? QUORVEX_TENSOR_MAX_DIMS : dims;
  if (extents)
    for (uint64_t i = 0; i < shape->dims; ++i) shape->extents[i] = extents[i];
  quorvex_tensor_shape_t n;
  if (normalise(shape, &n)) *shape = n;
  return shape;
}

// Padding is included. The shape must be normalised first: an outermost stride still at 0 gives 0.
uint64_t quorvex_tensor_capacity(const quorvex_tensor_shape_t* s) {
  return s ? (uint64_t)quorvex_data_type_size(s->data_type) * s->extents[0] * s->strides[0] : 0;
}

uint64_t quorvex_tensor_count(const quorvex_tensor_shape_t* s) {
  if (!s) return 0;
  uint64_t n = 1;
  for (uint64_t i = 0; i < s->dims && i < QUORVEX_TENSOR_MAX_DIMS; ++i) n *= s->extents[i];
  return n;
}

int quorvex_tensor_is_contiguous(const quorvex_tensor_shape_t* s) {
  quorvex_tensor_shape_t n;
  return (s && normalise(s, &n) && depth(n) == 0) ? 1 : 0;
}

quorvex_tensor_t* quorvex_tensor_alloc(const char* name, const quorvex_tensor_shape_t* shape, uint32_t type) {
  quorvex_tensor_shape_t s;
  if (!name_ok(name) || !normalise(shape, &s)) return nullptr;
  quorvex_tensor_t* t = new_tensor(name, s);
  if (!t) return nullptr;
  t->buffer = quorvex_buffer_alloc(quorvex_tensor_capacity(&s), type);
  if (!t->buffer) {
    free(t);
    return nullptr;
  }
  t->data = t->buffer->data;
  return t;
}

// No size is passed for data, so the memory must hold the full capacity of the shape, padding
// included.
quorvex_tensor_t* quorvex_tensor_make(const char* name, const quorvex_tensor_shape_t* shape, void* data, uint32_t type,
                                      quorvex_buffer_release_fn release, void* arg) {
  quorvex_tensor_shape_t s;
  if (!name_ok(name) || !normalise(shape, &s)) return nullptr;
  quorvex_tensor_t* t = new_tensor(name, s);
  if (!t) return nullptr;
  t->buffer = quorvex_buffer_make(data, quorvex_tensor_capacity(&s), type, release, arg);
  if (!t->buffer) {
    free(t);
    return nullptr;
  }
  t->data = data;
  return t;
}

// The new tensor has its own name, shape and data pointer and shares the buffer, so
// quorvex_tensor_roi can narrow it without changing the source.
quorvex_tensor_t* quorvex_tensor_ref(const quorvex_tensor_t* tensor) {
  if (!tensor) return nullptr;
  auto* t = static_cast<quorvex_tensor_t*>(malloc(sizeof(quorvex_tensor_t)));
  if (!t) return nullptr;
  *t = *tensor;
  quorvex_buffer_ref(t->buffer);
  return t;
}

void quorvex_tensor_free(quorvex_tensor_t** tensor) {
  if (!tensor || !*tensor) return;
  quorvex_tensor_t* t = *tensor;
  *tensor = nullptr;
  quorvex_buffer_free(&t->buffer);
  free(t);
}

int quorvex_tensor_copy(const quorvex_tensor_t* src, quorvex_tensor_t* dst) {
  if (!src || !dst) return QUORVEX_E_INVALID_ARG;
  if (!quorvex_tensor_is_contiguous(&src->shape) || !quorvex_tensor_is_contiguous(&dst->shape))
    return QUORVEX_E_UNSUPPORTED;
  // A view's data may start inside its buffer: copy exactly its own elements.
  quorvex_buffer_t s, d;
  memset(&s, 0, sizeof s);
  memset(&d, 0, sizeof d);
  s.data = src->data;
  s.device = src->buffer->device;
  s.size = s.capacity = quorvex_tensor_capacity(&src->shape);
  d.data = dst->data;
  d.device = dst->buffer->device;
  const uint64_t offset = (uint64_t)((uint8_t*)dst->data - (uint8_t*)dst->buffer->data);
  // This is the room from the view's start to the end of the buffer; the test keeps the unsigned
  // subtraction from wrapping.
  d.capacity = dst->buffer->capacity > offset ? dst->buffer->capacity - offset : 0;
  s.ref_count = d.ref_count = 1;
  const int status = quorvex_buffer_copy(&s, &d);
  if (status != 0) return status;
  // The size is raised but not lowered: with offset 8 and 24 bytes copied, 16 becomes 32, while 64
  // stays.
  if (dst->buffer->size < offset + s.size) dst->buffer->size = offset + s.size;
  memcpy(dst->name, src->name, sizeof dst->name);
  dst->shape = src->shape;
  return QUORVEX_OK;
}

quorvex_tensor_t* quorvex_tensor_duplicate(const quorvex_tensor_t* src, uint32_t type) {
  if (!src) return nullptr;
  quorvex_tensor_t* t = quorvex_tensor_alloc(src->name, &src->shape, type);
  if (!t) return nullptr;
  // A padded source makes the copy fail. Freeing also sets t to null, so the caller does not get
  // an unfilled tensor.
  if (quorvex_tensor_copy(src, t) != 0) quorvex_tensor_free(&t);
  return t;
}

int quorvex_tensor_reshape(quorvex_tensor_t* t, const quorvex_tensor_shape_t* shape) {
  quorvex_tensor_shape_t s;
  if (!t || !normalise(shape, &s)) return QUORVEX_E_INVALID_ARG;
  // The offset is taken before the resize, which may change the buffer's data pointer; the view's
  // start is then worked out again from it.
  const uint64_t offset = (uint64_t)((uint8_t*)t->data - (uint8_t*)t->buffer->data);
  const int status = quorvex_buffer_resize(t->buffer, offset + quorvex_tensor_capacity(&s));
  if (status != 0) return status;
  t->shape = s;
  t->data = (uint8_t*)t->buffer->data + offset;
  return QUORVEX_OK;
}

// Packs in place by moving unbroken runs toward the start. With extents 2, 3, strides 4, 1 and
// 4-byte elements there are two runs of 12 bytes, and the second moves from byte 16 to byte 12.
int quorvex_tensor_contiguous(quorvex_tensor_t* t) {
  if (!t) return QUORVEX_E_HANDLE;
  quorvex_tensor_shape_t s;
  if (!normalise(&t->shape, &s)) return QUORVEX_E_INVALID_ARG;
  const int d = depth(s);
  if (d == 0) return QUORVEX_OK;
  uint64_t packed[QUORVEX_TENSOR_MAX_DIMS];
  contiguous_strides(s, packed);
  const uint64_t es = quorvex_data_type_size(s.data_type);
  uint64_t outer = 1, run = es;
  for (int i = 0; i < d; ++i) outer *= s.extents[i];
  for (int i = d; i < (int)s.dims; ++i) run *= s.extents[i];
  auto* base = static_cast<uint8_t*>(t->data);
  for (uint64_t o = 0; o < outer; ++o) {
    uint64_t rest = o, from = 0, to = 0;
    // Splits o into one index per outer dimension, the last varying fastest: with outer extents 2,
    // 3, run 4 has indexes 1, 1.
    for (int i = d - 1; i >= 0; --i) {
      const uint64_t idx = rest % s.extents[i];
      rest /= s.extents[i];
      from += idx * s.strides[i];
      to += idx * packed[i];
    }
    // Runs go in rising order and the target is at or before the source, so a run not yet moved is
    // not overwritten. The two can overlap, hence memmove.
    memmove(base + to * es, base + from * es, (size_t)run);
  }
  quorvex_tensor_shape_t c = s;
  for (int i = 0; i < QUORVEX_TENSOR_MAX_DIMS; ++i) c.strides[i] = (uint64_t)i < s.dims ? packed[i] : 1;
  return quorvex_tensor_reshape(t, &c);
}

int quorvex_tensor_reset(quorvex_tensor_t* t, int value) {
  if (!t || !t->buffer) return QUORVEX_E_INVALID_ARG;
  quorvex_tensor_shape_t s;
  if (!normalise(&t->shape, &s)) return QUORVEX_E_INVALID_ARG;
  const quorvex_device_t& dev = t->buffer->device;
  const auto* ops = dev.plugin ? static_cast<const quorvex_device_ops_t*>(dev.plugin->ops) : nullptr;
  if (!ops || !ops->memset) return QUORVEX_E_FAIL;
  const int d = depth(s);
  const uint64_t es = quorvex_data_type_size(s.data_type);
  if (d == 0)
    return ops->memset(dev.instance, dev.id, t->data, value, (size_t)quorvex_tensor_capacity(&s)) ? QUORVEX_E_FAIL : 0;
  if (d > 3) return QUORVEX_E_UNSUPPORTED;
  // Within the last differing dimension the inner dimensions are packed: one memset per outer index, over
  // that dimension's extent × its packed run (the extent of the next dimension times its stride).
  const uint64_t inner = (uint64_t)d < s.dims ? s.extents[d] * s.strides[d] : 1;
  // With extents 2, 3 and strides 4, 1 there are two fills of three elements, at 0 and 4; the
  // padding at 3 and 7 is left as it was.
  uint64_t outer = 1;
  for (int i = 0; i < d; ++i) outer *= s.extents[i];
  int status = 0;
  for (uint64_t o = 0; o < outer; ++o) {
    uint64_t rest = o, at = 0;
    for (int i = d - 1; i >= 0; --i) {
      at += (rest % s.extents[i]) * s.strides[i];
      rest /= s.extents[i];
    }
    // A failed fill is remembered but does not stop the others.
    if (ops->memset(dev.instance, dev.id, static_cast<uint8_t*>(t->data) + at * es, value, (size_t)(inner * es)))
      status = QUORVEX_E_FAIL;
  }
  return status;
}

// Narrows the first count dimensions of a new view and keeps the strides, so no elements are
// copied. Narrowing a dimension other than the first leaves padding, and quorvex_tensor_copy then
// refuses the view.
quorvex_tensor_t* quorvex_tensor_roi(const quorvex_tensor_t* tensor, uint32_t count,
                                     const quorvex_tensor_range_t* ranges) {
  if (!tensor || (count && !ranges) || count > tensor->shape.dims) return nullptr;
  quorvex_tensor_t* v = quorvex_tensor_ref(tensor);
  if (!v) return nullptr;
  const uint64_t es = quorvex_data_type_size(v->shape.data_type);
  for (uint32_t k = 0; k < count; ++k) {
    const int64_t extent = (int64_t)v->shape.extents[k];
    // Bounds are clamped, not counted from the end: with extent 10, -2 to 4 means 0 to 4, and 8 to
    // 20 means 8 to 10. A range left empty, such as 12 to 15, gives null.
    int64_t b = ranges[k].begin < 0 ? 0 : (ranges[k].begin > extent ? extent : ranges[k].begin);
    int64_t e = ranges[k].end < 0 ? 0 : (ranges[k].end > extent ? extent : ranges[k].end);
    if (e <= b) {
      quorvex_tensor_free(&v);
      return nullptr;
    }
    v->data = static_cast<uint8_t*>(v->data) + es * (uint64_t)b * v->shape.strides[k];
    v->shape.extents[k] = (uint64_t)(e - b);
  }
  if (quorvex_tensor_capacity(&v->shape) == 0) quorvex_tensor_free(&v);
  return v;
}

// The result counts elements, not bytes: strides 12, 4, 1 and indexes 1, 2, 3 give 23. Unused
// dimensions have stride 1 in a normalised shape, so their indexes must be 0.
uint64_t quorvex_tensor_calc_offset(const quorvex_tensor_shape_t* s, uint64_t i0, uint64_t i1, uint64_t i2,
                                    uint64_t i3) {
  if (!s) return 0;
  return s->strides[0] * i0 + s->strides[1] * i1 + s->strides[2] * i2 + s->strides[3] * i3;
}

uint64_t quorvex_tensor_calc_offset_ex(const quorvex_tensor_shape_t* s, const uint64_t* index) {
  if (!s || !index) return 0;
  uint64_t off = 0;
  for (uint64_t i = 0; i < s->dims && i < QUORVEX_TENSOR_MAX_DIMS; ++i) off += s->strides[i] * index[i];
  return off;
}

void* quorvex_tensor_data_at(const quorvex_tensor_t* t, uint64_t i0, uint64_t i1, uint64_t i2, uint64_t i3) {
  if (!t) return nullptr;
  return static_cast<uint8_t*>(t->data) +
         quorvex_data_type_size(t->shape.data_type) * quorvex_tensor_calc_offset(&t->shape, i0, i1, i2, i3);
}

// The offset is in elements, as the calc_offset functions return it.
void* quorvex_tensor_data_at_ex(const quorvex_tensor_t* t, uint64_t offset) {
  if (!t) return nullptr;
  return static_cast<uint8_t*>(t->data) + quorvex_data_type_size(t->shape.data_type) * offset;
}

void* quorvex_tensor_raw_pointer(const quorvex_tensor_t* t) { return t ? t->data : nullptr; }
uint32_t quorvex_tensor_mem_type(const quorvex_tensor_t* t) {
  return t ? quorvex_buffer_mem_type(t->buffer) : QUORVEX_MEM_UNKNOWN;
}

}  // extern "C"
