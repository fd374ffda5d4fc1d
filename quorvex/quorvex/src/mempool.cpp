// Memory pools: one buffer carved into equal chunks, handed out first fit.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "framework_internal.h"

// Carves one buffer into equal chunks and serves a request with the first run of free chunks that
// is long enough. The owners table holds the bookkeeping: a used chunk records the start address
// of its block, which lets a put free the right run without being told its size. Buffers made from
// the pool carry a callback that puts their block back, so the pool must outlive them. Locking is
// chosen by a flag at creation; without it the caller must serialise access.
struct quorvex_mempool {
  quorvex_buffer_t* buffer;
  void** owners;  // per chunk: null when free, else the start of the block holding it
  uint64_t chunks;
  uint64_t granularity;
  uint32_t flags;
  pthread_mutex_t mutex;
};

namespace {

struct Lock {
  quorvex_mempool_t* pool;
  explicit Lock(quorvex_mempool_t* p) : pool(p) {
    if (pool->flags & QUORVEX_MEMPOOL_LOCKED) pthread_mutex_lock(&pool->mutex);
  }
  ~Lock() {
    if (pool->flags & QUORVEX_MEMPOOL_LOCKED) pthread_mutex_unlock(&pool->mutex);
  }
};

uint8_t* base(const quorvex_mempool_t* p) { return static_cast<uint8_t*>(p->buffer->data); }

void put_back(void* pool, quorvex_buffer_t* b) { quorvex_mempool_put(static_cast<quorvex_mempool_t*>(pool), b->data); }

}  // namespace

extern "C" {

quorvex_mempool_t* quorvex_mempool_alloc(uint32_t mem_type, uint64_t capacity, uint64_t granularity, uint32_t flags) {
  if (granularity == 0) {
    QV_LOG(4, "[%s] Invalid granularity parameter!\n", "quorvex_mempool_alloc");
    return nullptr;
  }
  if (capacity < granularity) {
    QV_LOG(4, "[%s] Invalid pool_capacity parameter!\n", "quorvex_mempool_alloc");
    return nullptr;
  }
  // Keeps the + 63 on the next line from wrapping around.
  if (granularity > UINT64_MAX - 63) return nullptr;
  const uint64_t aligned = (granularity + 63) / 64 * 64;
  if (aligned != granularity)
    QV_LOG(0, "[%s] Granularity aligns from [%d] to [%d]!\n", "quorvex_mempool_alloc", (int)granularity, (int)aligned);
  if (capacity < aligned) {
    QV_LOG(0, "[%s] Capacity aligns from [%d] to [%d]!\n", "quorvex_mempool_alloc", (int)capacity, (int)aligned);
    capacity = aligned;
  }
  // A part chunk counts as a whole one: granularity 100 becomes 128, so capacity 1000 gives 7 full
  // chunks plus 1, which is 1024 bytes.
  const uint64_t chunks = capacity / aligned + (capacity % aligned ? 1 : 0);
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(chunks, aligned, &bytes) || chunks > SIZE_MAX / sizeof(void*)) return nullptr;
  auto* pool = static_cast<quorvex_mempool_t*>(calloc(1, sizeof(quorvex_mempool_t)));
  if (!pool) return nullptr;
  pool->owners = static_cast<void**>(calloc((size_t)chunks, sizeof(void*)));
  pool->buffer = pool->owners ? quorvex_buffer_alloc(bytes, mem_type) : nullptr;
  if (!pool->buffer) {
    free(pool->owners);
    free(pool);
    return nullptr;
  }
  pool->chunks = chunks;
  pool->granularity = aligned;
  pool->flags = flags;
  if (flags & QUORVEX_MEMPOOL_LOCKED) pthread_mutex_init(&pool->mutex, nullptr);
  return pool;
}

void quorvex_mempool_free(quorvex_mempool_t** pool) {
  if (!pool || !*pool) return;
  quorvex_mempool_t* p = *pool;
  quorvex_buffer_free(&p->buffer);
  free(p->owners);
  if (p->flags & QUORVEX_MEMPOOL_LOCKED) pthread_mutex_destroy(&p->mutex);
  free(p);
  *pool = nullptr;
}

void* quorvex_mempool_get(quorvex_mempool_t* pool, uint64_t* size) {
  if (!pool || !size || *size == 0) return nullptr;
  // Rounds up to whole chunks: 300 bytes at granularity 128 need 3, and size comes back as 384. On
  // failure size is left as it was.
  const uint64_t n = *size / pool->granularity + (*size % pool->granularity ? 1 : 0);
  if (n > pool->chunks) return nullptr;
  Lock lock(pool);
  uint64_t run = 0;
  for (uint64_t i = 0; i < pool->chunks; ++i) {
    // Counts the free chunks ending at i. With chunks 0 and 3 used and 1, 2, 4, 5 and 6 free, a
    // request for 3 chunks succeeds at i = 6 and starts at chunk 4.
    run = pool->owners[i] ? 0 : run + 1;
    if (run == n) {
      const uint64_t first = i + 1 - n;
      void* address = base(pool) + first * pool->granularity;
      for (uint64_t c = first; c <= i; ++c) pool->owners[c] = address;
      *size = n * pool->granularity;
      return address;
    }
  }
  return nullptr;
}

int quorvex_mempool_put(quorvex_mempool_t* pool, void* block) {
  if (!pool || !block) return QUORVEX_E_INVALID_ARG;
  auto* p = static_cast<uint8_t*>(block);
  const uint8_t* b = base(pool);
  // The highest valid start is that of the last chunk, hence chunks - 1.
  if (p < b || p > b + (pool->chunks - 1) * pool->granularity) {
    QV_LOG(4, "[%s] Memory pointer not belong current mempool!\n", "quorvex_mempool_put");
    return QUORVEX_E_INVALID_ARG;
  }
  const uint64_t offset = (uint64_t)(p - b);
  if (offset % pool->granularity) QV_LOG(3, "[%s] Memory pointer might be modified external!\n", "quorvex_mempool_put");
  Lock lock(pool);
  // Stops at the first chunk with another owner, so a neighbouring block stays untouched. A chunk
  // that is already free matches nothing, and the call still returns QUORVEX_OK.
  for (uint64_t c = offset / pool->granularity; c < pool->chunks && pool->owners[c] == block; ++c) pool->owners[c] = nullptr;
  return QUORVEX_OK;
}

quorvex_buffer_t* quorvex_mempool_get_buffer(quorvex_mempool_t* pool, uint64_t size) {
  if (!pool) return nullptr;
  uint64_t rounded = size;
  void* block = quorvex_mempool_get(pool, &rounded);
  if (!block) return nullptr;
  quorvex_buffer_t* b = quorvex_buffer_make(block, rounded, quorvex_buffer_mem_type(pool->buffer), put_back, pool);
  if (!b) {
    // No buffer exists to run put_back, so the block is returned by hand.
    quorvex_mempool_put(pool, block);
    return nullptr;
  }
  // The buffer is made over the rounded run and then set to the size asked for, such as 300 of
  // 384.
  quorvex_buffer_resize(b, size);
  return b;
}

uint64_t quorvex_mempool_capacity(const quorvex_mempool_t* p) { return p ? p->chunks * p->granularity : 0; }
uint64_t quorvex_mempool_granularity(const quorvex_mempool_t* p) { return p ? p->granularity : 0; }

uint64_t quorvex_mempool_idle(quorvex_mempool_t* p) {
  if (!p) return 0;
  Lock lock(p);
  uint64_t n = 0;
  for (uint64_t i = 0; i < p->chunks; ++i) n += p->owners[i] ? 0 : 1;
  return n * p->granularity;
}

uint64_t quorvex_mempool_usage(quorvex_mempool_t* p) {
  if (!p) return 0;
  Lock lock(p);
  uint64_t n = 0;
  for (uint64_t i = 0; i < p->chunks; ++i) n += p->owners[i] ? 1 : 0;
  return n * p->granularity;
}

// The longest free run is the largest request that can succeed right now. It can be below the idle
// total: with one free chunk on each side of a used one, idle is 2 chunks and this is 1.
uint64_t quorvex_mempool_max_chunk(quorvex_mempool_t* p) {
  if (!p) return 0;
  Lock lock(p);
  uint64_t best = 0, run = 0;
  for (uint64_t i = 0; i < p->chunks; ++i) {
    run = p->owners[i] ? 0 : run + 1;
    if (run > best) best = run;
  }
  return best * p->granularity;
}

uint32_t quorvex_mempool_mem_type(const quorvex_mempool_t* p) {
  return p ? quorvex_buffer_mem_type(p->buffer) : QUORVEX_MEM_UNKNOWN;
}

}  // extern "C"
