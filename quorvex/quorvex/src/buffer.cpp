// Buffers: reference-counted device memory, with copies routed through the owning device's operations.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "framework_internal.h"

// What quorvex_buffer_copy_await needs to finish a copy. The pointers are borrowed and dst gets no
// extra reference, so the buffers and the device instance must outlive the wait.
struct quorvex_buffer_copy_handle {
  const quorvex_plugin_t* plugin;  // null when the copy completed at once
  void* instance;
  uint32_t id;
  void* event;
  quorvex_buffer_t* dst;
  uint64_t size;
};

namespace {

// Null when the device has no plug-in, and the table may also lack single operations, so callers
// test both the table and the entry they are about to call.
const quorvex_device_ops_t* ops_of(const quorvex_device_t& d) {
  return d.plugin ? static_cast<const quorvex_device_ops_t*>(d.plugin->ops) : nullptr;
}

// A null data pointer is accepted only with a capacity of 0, and size may not pass capacity. An
// empty buffer is therefore valid, and later code may get null data from it.
bool valid(const quorvex_buffer_t* b) { return b && !(b->capacity && !b->data) && b->size <= b->capacity; }

// The device binding memory of a type belongs to, or null (with the messages of the type checks).
const quorvex_device_t* choose_device(uint32_t mem_type) {
  // Device memory goes to the calling context's current binding, host memory to the primary one.
  // The result is borrowed; new_header copies it into the buffer, which then no longer depends on
  // which device is current.
  if (mem_type == QUORVEX_MEM_DEVICE) {
    if (quorvex_device_get_type() != 1) {
      QV_LOG(4, "Device environment not initialized!\n");
      return nullptr;
    }
    return quorvex_current_hdl();
  }
  if (mem_type == QUORVEX_MEM_HOST) return quorvex_primary_hdl();
  QV_LOG(4, "Invalid device type!\n");
  return nullptr;
}

// Release function for blocks that came from the device's own calloc. Its address also serves as a
// mark of ownership: quorvex_buffer_shrink compares against it before giving memory back.
void device_release(void*, quorvex_buffer_t* b) {
  const quorvex_device_ops_t* ops = b ? ops_of(b->device) : nullptr;
  if (ops && ops->free && b->data) ops->free(b->device.instance, b->device.id, b->data);
}

// The zeroed header starts with no data, no size and no release function, and with one reference
// that belongs to the caller. It comes from the C heap, so it is returned with free().
quorvex_buffer_t* new_header(const quorvex_device_t& device) {
  auto* b = static_cast<quorvex_buffer_t*>(calloc(1, sizeof(quorvex_buffer_t)));
  if (!b) return nullptr;
  b->device = device;
  b->ref_count = 1;
  return b;
}

// Which device executes a copy and in which direction; false when refused.
bool direction(const quorvex_buffer_t* src, const quorvex_buffer_t* dst, const quorvex_device_t** exec, int32_t* kind) {
  // Buffers are compared by device instance, not by id. Within one instance the kind is device to
  // device, even for two host buffers. Across instances the destination is asked first: if it is
  // not host memory its device does the copy, otherwise the source's device does. Two different
  // host instances are refused.
  if (!src->device.plugin || !dst->device.plugin) return false;
  if (src->device.instance != dst->device.instance) {
    if (strcmp(dst->device.plugin->name, "host") != 0) {
      *exec = &dst->device;
      *kind = QUORVEX_COPY_HOST_TO_DEVICE;
      return true;
    }
    if (strcmp(src->device.plugin->name, "host") != 0) {
      *exec = &src->device;
      *kind = QUORVEX_COPY_DEVICE_TO_HOST;
      return true;
    }
    return false;
  }
  *exec = &src->device;
  *kind = QUORVEX_COPY_DEVICE_TO_DEVICE;
  return true;
}

// True when a * b stays within 64 bits; only then is the product meaningful.
bool fits(uint64_t a, uint64_t b, uint64_t* product) { return !__builtin_mul_overflow(a, b, product); }

// The layout check of the 2D copies; every product and sum is checked for overflow first.
bool layout_ok(const quorvex_buffer_t* src, uint64_t sx, uint64_t srow, uint64_t sstride, const quorvex_buffer_t* dst,
               uint64_t dx, uint64_t drow, uint64_t dstride, uint64_t width, uint64_t rows) {
  uint64_t area, sarea, darea;
  if (!fits(width, rows, &area) || !fits(sstride, rows, &sarea) || !fits(dstride, rows, &darea)) return false;
  // The source must hold just the bytes copied, but the destination needs room for full strides,
  // since copy2D_core sets its size to dstride * rows.
  if (area > sarea || area > darea || src->size < area || dst->capacity < darea) return false;
  if (sstride < width || dstride < width) return false;
  // Has to come before the sums below, where rows - 1 would wrap around for zero rows.
  if (rows == 0) return true;
  uint64_t send, dend;
  // The last byte touched on each side: (row offset + rows - 1) * stride + x offset + width.
  if (!fits(srow + rows - 1, sstride, &send) || __builtin_add_overflow(send, sx, &send) ||
      __builtin_add_overflow(send, width, &send) || srow + rows < srow)
    return false;
  if (!fits(drow + rows - 1, dstride, &dend) || __builtin_add_overflow(dend, dx, &dend) ||
      __builtin_add_overflow(dend, width, &dend) || drow + rows < drow)
    return false;
  // Both ends are exclusive. With row offset 1, 3 rows, stride 8, x offset 2 and width 4 the end
  // is 3 * 8 + 2 + 4 = 30, so 30 bytes are enough. The source is held to its used size, while the
  // destination may be written into its spare capacity.
  return send <= src->size && dend <= dst->capacity;
}

}  // namespace

extern "C" {

// A size of 0 gives a valid header without data and without asking the device for memory.
quorvex_buffer_t* quorvex_buffer_alloc(uint64_t size, uint32_t mem_type) {
  const quorvex_device_t* device = choose_device(mem_type);
  if (!device) return nullptr;
  const quorvex_device_ops_t* ops = ops_of(*device);
  if (!ops || !ops->calloc || size > SIZE_MAX) return nullptr;
  void* data = nullptr;
  if (size) {
    data = ops->calloc(device->instance, device->id, 1, (size_t)size);
    if (!data) return nullptr;
  }
  quorvex_buffer_t* b = new_header(*device);
  if (!b) {
    // The block has no header to own it yet, so it must be handed back here.
    if (data && ops->free) ops->free(device->instance, device->id, data);
    return nullptr;
  }
  b->data = data;
  b->size = b->capacity = size;
  b->release = device_release;
  return b;
}

// Wraps the caller's memory without copying it. The release function gets release_arg and the
// buffer when the last reference goes, or when a resize moves the contents elsewhere; with a null
// one the memory stays the caller's business. On failure it is not called and the caller still
// owns the data.
quorvex_buffer_t* quorvex_buffer_make(void* data, uint64_t size, uint32_t mem_type, quorvex_buffer_release_fn release,
                                      void* release_arg) {
  const quorvex_device_t* device = choose_device(mem_type);
  if (!device) return nullptr;
  if ((data == nullptr) != (size == 0)) return nullptr;
  quorvex_buffer_t* b = new_header(*device);
  if (!b) return nullptr;
  b->data = data;
  b->size = b->capacity = size;
  b->release = release;
  b->release_arg = release_arg;
  return b;
}

// Returns the same pointer, not a new header, so holders share size and data, and each reference
// needs its own quorvex_buffer_free.
quorvex_buffer_t* quorvex_buffer_ref(quorvex_buffer_t* buffer) {
  if (!buffer) return nullptr;
  quorvex_atomic_inc(&buffer->ref_count);
  return buffer;
}

// Clears the caller's pointer and returns the references that remain: 2 when there were three, 0
// when the buffer is gone, and 0xFFFFFFFF when there was nothing to free.
uint32_t quorvex_buffer_free(quorvex_buffer_t** buffer) {
  if (!buffer || !*buffer) return 0xFFFFFFFFu;
  quorvex_buffer_t* b = *buffer;
  *buffer = nullptr;
  const uint32_t before = quorvex_atomic_dec(&b->ref_count);
  if (before != 1) return before - 1;
  // The release function reads the data pointer and device from the header, so the header may only
  // be freed afterwards.
  if (b->release) b->release(b->release_arg, b);
  free(b);
  return 0;
}

uint32_t quorvex_buffer_get_ref_cnt(const quorvex_buffer_t* b) {
  return b ? quorvex_atomic_get(const_cast<volatile uint32_t*>(&b->ref_count)) : 0;
}
void* quorvex_buffer_raw_pointer(const quorvex_buffer_t* b) { return b ? b->data : nullptr; }
uint64_t quorvex_buffer_size(const quorvex_buffer_t* b) { return b ? b->size : 0; }
uint64_t quorvex_buffer_capacity(const quorvex_buffer_t* b) { return b ? b->capacity : 0; }

// The plug-in's name decides: "host" is host memory, and a plug-in of another name counts as
// device memory.
uint32_t quorvex_buffer_mem_type(const quorvex_buffer_t* b) {
  if (!b || !b->device.plugin) return QUORVEX_MEM_UNKNOWN;
  return strcmp(b->device.plugin->name, "host") == 0 ? QUORVEX_MEM_HOST : QUORVEX_MEM_DEVICE;
}
uint32_t quorvex_buffer_mem_device_id(const quorvex_buffer_t* b) { return b ? b->device.id : 0xFFFFFFFFu; }
const char* quorvex_buffer_mem_device_name(const quorvex_buffer_t* b) {
  return (b && b->device.plugin) ? b->device.plugin->name : nullptr;
}
// Points into the buffer itself, so it ends with the buffer and must not be freed.
quorvex_device_t* quorvex_buffer_dev_hdl(quorvex_buffer_t* b) { return b ? &b->device : nullptr; }

// Fills the used size only, not the spare capacity. A missing memset operation is an error even
// for an empty buffer.
int quorvex_buffer_set(quorvex_buffer_t* b, int value) {
  const quorvex_device_ops_t* ops = b ? ops_of(b->device) : nullptr;
  if (!ops || !ops->memset) return QUORVEX_E_INVALID_ARG;
  if (!b->data || !b->size) return QUORVEX_OK;
  return ops->memset(b->device.instance, b->device.id, b->data, value, (size_t)b->size);
}

// Up to the capacity only the size changes and the data stays in place. With capacity 100, a
// resize to 60 just sets the size, while one to 200 takes a new block, copies the old 100 bytes
// and releases the old block. Addresses read earlier are then stale, including those stored in
// slices.
int quorvex_buffer_resize(quorvex_buffer_t* b, uint64_t n) {
  if (!b) return QUORVEX_E_INVALID_ARG;
  if (n <= b->capacity) {
    b->size = n;
    return QUORVEX_OK;
  }
  const quorvex_device_ops_t* ops = ops_of(b->device);
  if (!ops || !ops->calloc) return QUORVEX_E_UNSUPPORTED;
  if (b->data && !ops->copy) return QUORVEX_E_UNSUPPORTED;
  if (n > SIZE_MAX) return QUORVEX_E_INVALID_ARG;
  void* fresh = ops->calloc(b->device.instance, b->device.id, 1, (size_t)n);
  if (!fresh) return QUORVEX_E_INVALID_ARG;
  int status = QUORVEX_OK;
  // Copies the whole old capacity, not just the used size, so bytes beyond a lowered size survive
  // as well.
  if (b->data) {
    status = ops->copy(b->device.instance, b->device.id, b->data, b->device.id, fresh, (size_t)b->capacity,
                       QUORVEX_COPY_DEVICE_TO_DEVICE);
    if (status != 0) {
      // Keep the buffer as it was rather than lose its contents.
      if (ops->free) ops->free(b->device.instance, b->device.id, fresh);
      return status;
    }
    // Runs while data still points to the old block, because device_release frees whatever data
    // holds. For a slice this drops the parent's reference, and from here on the slice has memory
    // of its own.
    if (b->release) b->release(b->release_arg, b);
  }
  b->data = fresh;
  // The new block came from the device, whoever owned the old one, so the earlier release function
  // and its argument must not run again.
  b->release = device_release;
  b->release_arg = nullptr;
  b->size = b->capacity = n;
  return status;
}

// Gives spare capacity back by cutting the block to the used size: capacity 300 with size 150
// becomes 150. If the realloc fails the buffer stays as it was.
int quorvex_buffer_shrink(quorvex_buffer_t* b) {
  if (!b) return QUORVEX_E_INVALID_ARG;
  // Memory the buffer does not own (caller memory, slices, mappings) cannot be given back to the device.
  if (b->release != device_release) return b->size == b->capacity ? QUORVEX_OK : QUORVEX_E_UNSUPPORTED;
  const quorvex_device_ops_t* ops = ops_of(b->device);
  if (b->size == 0) {
    if (b->data) {
      if (!ops || !ops->free) return QUORVEX_E_UNSUPPORTED;
      ops->free(b->device.instance, b->device.id, b->data);
    }
    // With data and capacity both cleared, the size check that follows returns success without a
    // realloc to zero bytes.
    b->data = nullptr;
    b->capacity = 0;
  }
  if (b->size == b->capacity) return QUORVEX_OK;
  if (!ops || !ops->realloc) return QUORVEX_E_UNSUPPORTED;
  void* p = ops->realloc(b->device.instance, b->device.id, b->data, (size_t)b->size);
  if (!p) return QUORVEX_E_INVALID_ARG;
  // The block may have moved, so raw pointers taken before the call no longer hold.
  b->data = p;
  b->capacity = b->size;
  return QUORVEX_OK;
}

namespace {
// A slice's release argument is its parent; giving up that reference may free the parent too.
void drop_parent(void* parent, quorvex_buffer_t*) {
  auto* p = static_cast<quorvex_buffer_t*>(parent);
  quorvex_buffer_free(&p);
}

// Keeps the mapped memory alive: the reference on source lasts until the mapping is released.
struct Mapping {
  quorvex_buffer_t* source;
  void* mapped;
};

void unmap_release(void* arg, quorvex_buffer_t*) {
  auto* m = static_cast<Mapping*>(arg);
  const quorvex_device_ops_t* ops = ops_of(m->source->device);
  // Unmapping needs the source's device instance, so it has to happen before the reference that
  // keeps the source alive is dropped.
  if (ops && ops->unmap) ops->unmap(m->source->device.instance, m->mapped);
  quorvex_buffer_free(&m->source);
  delete m;
}
}  // namespace

// A window onto the parent's used bytes, on the same device. For a parent of size 48, offset 16
// with size 32 ends at 48 and is accepted; offset 17 ends at 49 and is refused, as is an empty
// slice. The slice stores a plain address, so the parent's block must not be moved while slices
// are in use.
quorvex_buffer_t* quorvex_buffer_slice(quorvex_buffer_t* b, uint64_t offset, uint64_t size) {
  uint64_t end = 0;
  if (!valid(b) || size == 0 || __builtin_add_overflow(offset, size, &end) || end > b->size) {
    QV_LOG(4, "[%s] invalid parameters.\n", "quorvex_buffer_slice");
    return nullptr;
  }
  quorvex_buffer_t* s = new_header(b->device);
  if (!s) return nullptr;
  quorvex_buffer_ref(b);
  s->data = static_cast<uint8_t*>(b->data) + offset;
  s->size = s->capacity = size;
  s->release = drop_parent;
  s->release_arg = b;
  return s;
}

// Makes the same memory reachable from the other side: a host buffer gets a device view and a
// device buffer a host view. The view fails when that other side has no binding.
quorvex_buffer_t* quorvex_buffer_map(quorvex_buffer_t* b) {
  const quorvex_device_ops_t* ops = valid(b) ? ops_of(b->device) : nullptr;
  if (!ops || !ops->map) return nullptr;
  const quorvex_device_t* other = choose_device(quorvex_buffer_mem_type(b) == QUORVEX_MEM_HOST ? QUORVEX_MEM_DEVICE
                                                                                                : QUORVEX_MEM_HOST);
  if (!other) return nullptr;
  void* mapped = ops->map(b->device.instance, b->data);
  // A null mapping is a failure only if there was data to map.
  if (!mapped && b->data) return nullptr;
  auto* m = new (std::nothrow) Mapping{quorvex_buffer_ref(b), mapped};
  quorvex_buffer_t* out = m ? new_header(*other) : nullptr;
  if (!out) {
    if (ops->unmap) ops->unmap(b->device.instance, mapped);
    delete m;
    quorvex_buffer_t* again = b;
    quorvex_buffer_free(&again);
    return nullptr;
  }
  out->data = mapped;
  out->size = out->capacity = b->size;
  out->release = unmap_release;
  out->release_arg = m;
  return out;
}

// The destination is not grown; it must already have the capacity. Its size then becomes the
// source's: 64 bytes copied into a buffer of size and capacity 100 leave size 64 and capacity 100.
int quorvex_buffer_copy(quorvex_buffer_t* src, quorvex_buffer_t* dst) {
  if (!valid(src) || !valid(dst)) return QUORVEX_E_INVALID_ARG;
  if (src->size > dst->capacity) return QUORVEX_E_OUT_OF_MEMORY;
  const quorvex_device_t* exec = nullptr;
  int32_t kind = 0;
  if (!direction(src, dst, &exec, &kind)) return QUORVEX_E_INVALID_ARG;
  const quorvex_device_ops_t* ops = ops_of(*exec);
  if (!ops || !ops->copy) return QUORVEX_E_UNSUPPORTED;
  if (src->data && dst->data) {
    const int status =
        ops->copy(exec->instance, src->device.id, src->data, dst->device.id, dst->data, (size_t)src->size, kind);
    if (status != 0) return status;
  }
  // Set only after the copy succeeded, so a failed copy leaves the old size.
  dst->size = src->size;
  return QUORVEX_OK;
}

// Starts the copy on the device if it can, otherwise copies at once and returns a handle that is
// already complete. Callers treat both alike and must pass the handle to
// quorvex_buffer_copy_await. On failure no handle is written.
int quorvex_buffer_copy_async(quorvex_buffer_t* src, quorvex_buffer_t* dst, quorvex_buffer_copy_handle_t** handle) {
  if (!valid(src) || !valid(dst) || !handle) return QUORVEX_E_INVALID_ARG;
  if (src->size > dst->capacity) return QUORVEX_E_OUT_OF_MEMORY;
  const quorvex_device_t* exec = nullptr;
  int32_t kind = 0;
  if (!direction(src, dst, &exec, &kind)) return QUORVEX_E_INVALID_ARG;
  auto* h = static_cast<quorvex_buffer_copy_handle_t*>(calloc(1, sizeof(quorvex_buffer_copy_handle_t)));
  if (!h) return QUORVEX_E_FAIL;
  h->dst = dst;
  const quorvex_device_ops_t* ops = ops_of(*exec);
  // Both operations are required, because a copy that was started could not be completed without
  // await.
  if (ops && ops->copy_async && ops->await) {
    void* event = nullptr;
    const int status = ops->copy_async(exec->instance, src->device.id, src->data, dst->device.id, dst->data,
                                       (size_t)src->size, kind, &event);
    if (status != 0) {
      free(h);
      return status;
    }
    h->plugin = exec->plugin;
    h->instance = exec->instance;
    h->id = exec->id;
    h->event = event;
    // The destination's size is not touched yet; the await call sets it from here once the bytes
    // have arrived.
    h->size = src->size;
  } else {
    if (!ops || !ops->copy) {
      free(h);
      return QUORVEX_E_UNSUPPORTED;
    }
    if (src->data && dst->data) {
      const int status =
          ops->copy(exec->instance, src->device.id, src->data, dst->device.id, dst->data, (size_t)src->size, kind);
      if (status != 0) {
        free(h);
        return status;
      }
    }
    dst->size = src->size;
  }
  *handle = h;
  return QUORVEX_OK;
}

// Uses up the handle whatever the outcome, so it may be awaited once only. The pointer written to
// dst is the one given at the start, without a new reference, and it is written even when the wait
// then fails.
int quorvex_buffer_copy_await(quorvex_buffer_copy_handle_t* h, quorvex_buffer_t** dst) {
  if (!h) return QUORVEX_E_HANDLE;
  if (dst) *dst = h->dst;
  // A null plug-in marks a copy that finished when it was requested, with the size already set.
  if (!h->plugin) {
    free(h);
    return QUORVEX_OK;
  }
  const auto* ops = static_cast<const quorvex_device_ops_t*>(h->plugin->ops);
  if (ops && ops->await) {
    const int status = ops->await(h->instance, h->id, h->event);
    if (status != 0) {
      free(h);
      return status;
    }
  }
  h->dst->size = h->size;
  free(h);
  return QUORVEX_OK;
}

namespace {

// Serves both 2D copies: a null handle asks for a synchronous one. Offsets, strides and width are
// in bytes, srow, drow and rows in rows. If the matching 2D operation is absent, the rows are
// copied one at a time with the plain copy.
int copy2D_core(quorvex_buffer_t* src, uint64_t sx, uint64_t srow, uint64_t sstride, quorvex_buffer_t* dst,
                uint64_t dx, uint64_t drow, uint64_t dstride, uint64_t width, uint64_t rows,
                quorvex_buffer_copy_handle_t** handle) {
  if (!valid(src) || !valid(dst)) return QUORVEX_E_INVALID_ARG;
  if (!layout_ok(src, sx, srow, sstride, dst, dx, drow, dstride, width, rows)) {
    QV_LOG(4, "Destination buffer insufficient!\n");
    return QUORVEX_E_INVALID_ARG;
  }
  const quorvex_device_t* exec = nullptr;
  int32_t kind = 0;
  if (!direction(src, dst, &exec, &kind)) return QUORVEX_E_INVALID_ARG;
  const quorvex_device_ops_t* ops = ops_of(*exec);
  if (!ops) return QUORVEX_E_UNSUPPORTED;
  // Row 2 at stride 640 with x offset 12 starts at byte 2 * 640 + 12 = 1292. layout_ok has already
  // shown that these products do not overflow.
  const uint8_t* s = static_cast<const uint8_t*>(src->data) + srow * sstride + sx;
  uint8_t* d = static_cast<uint8_t*>(dst->data) + drow * dstride + dx;
  const uint64_t dst_size = dstride * rows;
  quorvex_buffer_copy_handle_t* h = nullptr;
  if (handle) {
    h = static_cast<quorvex_buffer_copy_handle_t*>(calloc(1, sizeof(quorvex_buffer_copy_handle_t)));
    if (!h) return QUORVEX_E_FAIL;
    h->dst = dst;
    if (ops->copy2D_async && ops->await) {
      void* event = nullptr;
      const int status = ops->copy2D_async(exec->instance, src->device.id, s, (size_t)sstride, dst->device.id, d,
                                           (size_t)dstride, (size_t)width, (size_t)rows, kind, &event);
      if (status != 0) {
        free(h);
        return status;
      }
      h->plugin = exec->plugin;
      h->instance = exec->instance;
      h->id = exec->id;
      h->event = event;
      h->size = dst_size;
      *handle = h;
      return QUORVEX_OK;
    }
  } else if (ops->copy2D) {
    dst->size = dst_size;
    return ops->copy2D(exec->instance, src->device.id, s, (size_t)sstride, dst->device.id, d, (size_t)dstride,
                       (size_t)width, (size_t)rows, kind);
  }
  if (!ops->copy) {
    free(h);
    return QUORVEX_E_UNSUPPORTED;
  }
  // A failing row stops the copy and reports its status.
  for (uint64_t r = 0; r < rows; ++r) {
    const int status = ops->copy(exec->instance, src->device.id, s + r * sstride, dst->device.id, d + r * dstride,
                                 (size_t)width, kind);
    if (status != 0) {
      free(h);
      return status;
    }
  }
  // Reached only when each row was copied. After a failing row the earlier rows stay written, but
  // the size keeps its old value.
  dst->size = dst_size;
  // The plug-in field is still null from calloc, so awaiting this handle returns at once.
  if (h) *handle = h;
  return QUORVEX_OK;
}

}  // namespace

int quorvex_buffer_copy2D(quorvex_buffer_t* src, uint64_t sx, uint64_t srow, uint64_t sstride, quorvex_buffer_t* dst,
                          uint64_t dx, uint64_t drow, uint64_t dstride, uint64_t width, uint64_t rows) {
  return copy2D_core(src, sx, srow, sstride, dst, dx, drow, dstride, width, rows, nullptr);
}

int quorvex_buffer_copy2D_async(quorvex_buffer_t* src, uint64_t sx, uint64_t srow, uint64_t sstride,
                                quorvex_buffer_t* dst, uint64_t dx, uint64_t drow, uint64_t dstride, uint64_t width,
                                uint64_t rows, quorvex_buffer_copy_handle_t** handle) {
  // Must be caught here, since copy2D_core would take a null handle as a request for a synchronous
  // copy.
  if (!handle) return QUORVEX_E_INVALID_ARG;
  return copy2D_core(src, sx, srow, sstride, dst, dx, drow, dstride, width, rows, handle);
}

// Grows to twice the needed size, and to at least 128 bytes, so that repeated appends seldom
// reallocate. Appending 50 bytes to a full buffer of 100 needs 150 and makes the capacity 300; 10
// plus 20 bytes need 30, and 60 is raised to 128.
int quorvex_buffer_append(quorvex_buffer_t* dst, quorvex_buffer_t* src) {
  if (!valid(dst) || !valid(src)) return QUORVEX_E_INVALID_ARG;
  if (src->size == 0) return QUORVEX_OK;
  uint64_t needed = 0;
  if (__builtin_add_overflow(dst->size, src->size, &needed)) return QUORVEX_E_INVALID_ARG;
  const uint64_t old = dst->size;
  if (needed > dst->capacity) {
    // Doubling is skipped where it would overflow 64 bits.
    uint64_t grow = needed > UINT64_MAX / 2 ? needed : 2 * needed;
    if (grow < 128) grow = 128;
    const int status = quorvex_buffer_resize(dst, grow);
    if (status != 0) return status;
    // The resize set the size to the grown capacity. Putting the old value back keeps the contents
    // right if the copy fails, and keeps src->size right when a buffer is appended to itself.
    dst->size = old;
  }
  const quorvex_device_t* exec = nullptr;
  int32_t kind = 0;
  if (!direction(src, dst, &exec, &kind)) return QUORVEX_E_INVALID_ARG;
  const quorvex_device_ops_t* ops = ops_of(*exec);
  if (!ops || !ops->copy) return QUORVEX_E_UNSUPPORTED;
  const int status = ops->copy(exec->instance, src->device.id, src->data, dst->device.id,
                               static_cast<uint8_t*>(dst->data) + old, (size_t)src->size, kind);
  if (status != 0) return status;
  dst->size = needed;
  return QUORVEX_OK;
}

int quorvex_buffer_append_and_free(quorvex_buffer_t* dst, quorvex_buffer_t** src) {
  if (!src) return QUORVEX_E_INVALID_ARG;
  const int status = quorvex_buffer_append(dst, *src);
  // Only success consumes the source and clears the caller's pointer; after a failure the caller
  // still owns it.
  if (status == 0) quorvex_buffer_free(src);
  return status;
}

// Lends the caller's bytes a temporary header on the stack. It carries the destination's device,
// so the copy runs within one instance and the data must be memory that device can read. The
// header has no release function and is never freed, so the bytes remain the caller's.
int quorvex_buffer_append_data(quorvex_buffer_t* dst, const void* data, uint64_t size) {
  if (!valid(dst) || !dst->device.plugin) return QUORVEX_E_INVALID_ARG;
  if (size == 0) return QUORVEX_OK;
  if (!data) return QUORVEX_E_INVALID_ARG;
  quorvex_buffer_t tmp;
  memset(&tmp, 0, sizeof tmp);
  tmp.data = const_cast<void*>(data);
  tmp.device = dst->device;
  tmp.ref_count = 1;
  tmp.size = tmp.capacity = size;
  return quorvex_buffer_append(dst, &tmp);
}

// The copy has the same memory type but only the used bytes: a source of size 150 and capacity 300
// gives capacity 150. Device memory is taken from the current device.
quorvex_buffer_t* quorvex_buffer_duplicate(quorvex_buffer_t* b) {
  if (!valid(b)) return nullptr;
  const uint32_t type = quorvex_buffer_mem_type(b);
  if (type == QUORVEX_MEM_UNKNOWN) return nullptr;
  quorvex_buffer_t* copy = quorvex_buffer_alloc(b->size, type);
  if (!copy) return nullptr;
  // Freeing also clears the local pointer, so a failed copy returns null.
  if (quorvex_buffer_copy(b, copy) != 0) quorvex_buffer_free(&copy);
  return copy;
}

}  // extern "C"
