// Frame pools (frames of one fixed layout, recycled) and frames taken from a memory pool.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "framework_internal.h"
#include "frame_layout.h"

namespace {

// Hands out frame headers whose pixels come either from a recycled entry of a fixed-layout pool or
// from chunks of a memory pool. A frame pool grows on demand up to its capacity. An entry is free
// when the pool's own reference to its shared buffer is the only one left, so dropping a frame's
// reference is what returns it. That reference also keeps the entry's memory alive after the pool
// has been freed. The mutex guards the entry list and the allocated count.
struct Entry {
  Entry* next;
  Entry* prev;
  quorvex_buffer_t* memory;  // owns the pixels
  quorvex_buffer_t* shared;  // over the same memory; held by the pool and by every frame using the entry
};

// Runs when the last reference to the shared buffer goes, whether that was the pool's or a
// frame's. It does not touch the list, because the pool may be gone by then.
void release_entry(void* arg, quorvex_buffer_t*) {
  auto* e = static_cast<Entry*>(arg);
  quorvex_buffer_free(&e->memory);
  free(e);
}

// Takes over the reference in data only on success. On null it still belongs to the caller, and
// both callers then drop it.
quorvex_frame_t* header_over(quorvex_buffer_t* data, uint32_t format, int32_t w, int32_t h, const qv::FrameLayout& l,
                             int32_t stride3, int64_t timestamp, uint64_t user) {
  auto* f = static_cast<quorvex_frame_t*>(calloc(1, sizeof(quorvex_frame_t)));
  if (!f) return nullptr;
  f->pixel_format = format;
  f->width = w;
  f->height = h;
  for (int i = 0; i < 3; ++i) f->strides[i] = l.strides[i];
  f->strides[3] = stride3;
  f->plane_num = l.planes;
  f->timestamp = timestamp;
  f->user_value = user;
  f->data = data;
  auto* base = static_cast<uint8_t*>(data->data);
  for (uint32_t p = 0; p < l.planes; ++p) f->planes[p] = base + l.offsets[p];
  return f;
}

}  // namespace

struct quorvex_frame_pool {
  pthread_mutex_t mutex;
  uint64_t frame_size;
  // Limit on the number of entries, not on bytes; with 0 the pool gives out no frames.
  uint64_t capacity;
  quorvex_video_param_t param;
  uint32_t mem_type;
  Entry head;  // circular list; most recently created first
  qv::FrameLayout layout;
  uint64_t allocated;
};

extern "C" {

quorvex_frame_pool_t* quorvex_frame_pool_alloc(uint32_t type, quorvex_video_param_t* param, uint64_t capacity) {
  if (!param) return nullptr;
  // Odd sizes of the 4:2:0 formats are refused here as everywhere else: their chroma rows would not fit.
  if (qv::is_yuv420(param->pixel_format) && ((param->width & 1) || (param->height & 1))) {
    QV_LOG(4, "[%s] NV21/NV12/YU12 's width and height must be even!\n", "quorvex_frame_pool_alloc");
    return nullptr;
  }
  qv::FrameLayout l;
  if (!qv::frame_layout(param->pixel_format, param->width, param->height, param->strides, &l)) return nullptr;
  // The completed strides go back to the caller and, through the copy below, into the pool. The
  // fourth stride passes through as given.
  for (int i = 0; i < 3; ++i) param->strides[i] = l.strides[i];
  auto* pool = static_cast<quorvex_frame_pool_t*>(calloc(1, sizeof(quorvex_frame_pool_t)));
  if (!pool) return nullptr;
  pthread_mutex_init(&pool->mutex, nullptr);
  pool->frame_size = l.size;
  pool->capacity = capacity;
  pool->param = *param;
  pool->mem_type = type;
  pool->head.next = pool->head.prev = &pool->head;
  pool->layout = l;
  return pool;
}

void quorvex_frame_pool_free(quorvex_frame_pool_t** pool) {
  if (!pool || !*pool) return;
  quorvex_frame_pool_t* p = *pool;
  pthread_mutex_lock(&p->mutex);
  for (Entry* e = p->head.next; e != &p->head;) {
    // The link is read first, since dropping the last reference makes release_entry free e.
    Entry* next = e->next;
    quorvex_buffer_free(&e->shared);  // an entry still used by a frame lives until that frame goes
    e = next;
  }
  pthread_mutex_unlock(&p->mutex);
  pthread_mutex_destroy(&p->mutex);
  free(p);
  *pool = nullptr;
}

quorvex_frame_t* quorvex_frame_pool_get(quorvex_frame_pool_t* pool) {
  if (!pool) return nullptr;
  // Held from the scan until the new reference is taken; otherwise two threads could both see a
  // count of 1 and share one entry.
  pthread_mutex_lock(&pool->mutex);
  Entry* found = nullptr;
  for (Entry* e = pool->head.next; e != &pool->head; e = e->next) {
    if (quorvex_buffer_get_ref_cnt(e->shared) == 1) {
      found = e;
      break;
    }
  }
  // With capacity 2 and both entries held by frames, allocated is 2, so nothing is created and the
  // result is null.
  if (!found && pool->allocated < pool->capacity) {
    auto* e = static_cast<Entry*>(calloc(1, sizeof(Entry)));
    if (e) {
      e->memory = quorvex_buffer_alloc(pool->frame_size, pool->mem_type);
      if (e->memory)
        e->shared = quorvex_buffer_make(e->memory->data, e->memory->size, pool->mem_type, release_entry, e);
      if (e->shared) {
        e->next = pool->head.next;
        e->prev = &pool->head;
        pool->head.next->prev = e;
        pool->head.next = e;
        ++pool->allocated;
        found = e;
      } else {
        quorvex_buffer_free(&e->memory);
        free(e);
      }
    }
  }
  quorvex_frame_t* f = nullptr;
  if (found) {
    // Raises the count from 1 to 2, which marks the entry as used until the frame's reference is
    // dropped.
    quorvex_buffer_t* data = quorvex_buffer_ref(found->shared);
    f = header_over(data, pool->param.pixel_format, pool->param.width, pool->param.height, pool->layout,
                    pool->param.strides[3], -1, UINT64_MAX);
    // The count falls back to 1, so the entry stays listed and free for the next call.
    if (!f) quorvex_buffer_free(&data);
  }
  pthread_mutex_unlock(&pool->mutex);
  return f;
}

uint64_t quorvex_frame_pool_capacity(quorvex_frame_pool_t* p) { return p ? p->capacity : 0; }

uint64_t quorvex_frame_pool_allocated(quorvex_frame_pool_t* p) {
  if (!p) return 0;
  pthread_mutex_lock(&p->mutex);
  const uint64_t n = p->allocated;
  pthread_mutex_unlock(&p->mutex);
  return n;
}

uint64_t quorvex_frame_pool_usage(quorvex_frame_pool_t* p) {
  if (!p) return 0;
  pthread_mutex_lock(&p->mutex);
  uint64_t n = 0;
  for (Entry* e = p->head.next; e != &p->head; e = e->next) n += quorvex_buffer_get_ref_cnt(e->shared) > 1 ? 1 : 0;
  pthread_mutex_unlock(&p->mutex);
  return n;
}

uint32_t quorvex_frame_pool_mem_type(quorvex_frame_pool_t* p) { return p ? p->mem_type : QUORVEX_MEM_UNKNOWN; }

quorvex_video_param_t quorvex_frame_pool_video_param(quorvex_frame_pool_t* p) {
  quorvex_video_param_t v;
  memset(&v, 0, sizeof v);
  return p ? p->param : v;
}

quorvex_frame_t* quorvex_mempool_get_frame(quorvex_mempool_t* pool, uint32_t format, int32_t w, int32_t h,
                                           int32_t strides[4], uint64_t user) {
  if (qv::is_yuv420(format) && ((w & 1) || (h & 1))) {
    QV_LOG(4, "[%s] NV21/NV12/YU12 's width and height must be even!\n", "quorvex_mempool_get_frame");
    return nullptr;
  }
  qv::FrameLayout l;
  if (!pool || !qv::frame_layout(format, w, h, strides, &l)) return nullptr;
  // Written back before the buffer is requested, so the caller sees completed strides even when
  // the pool has no room.
  if (strides)
    for (int i = 0; i < 3; ++i) strides[i] = l.strides[i];
  quorvex_buffer_t* b = quorvex_mempool_get_buffer(pool, l.size);
  if (!b) return nullptr;
  quorvex_frame_t* f = header_over(b, format, w, h, l, strides ? strides[3] : 0, -1, user);
  // Dropping the buffer sends its chunks back to the memory pool through the buffer's release
  // callback.
  if (!f) quorvex_buffer_free(&b);
  return f;
}

}  // extern "C"
