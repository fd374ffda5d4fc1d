/* Reference-counted blocks of memory on a device (host by default), and the first-fit memory pools.
 * All copies between buffers go through the owning device's operation table. */
#ifndef QUORVEX_BUFFER_H
#define QUORVEX_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "quorvex_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the memory blocks that frames and other data are built on, in two groups that meet in
   quorvex_mempool_get_buffer, which hands out pool memory as a buffer. Buffers are created by
   alloc or make, shared through ref and given back through free. Pools are opaque here, while the
   buffer structure is open to callers. */
#define QUORVEX_MEM_HOST 0u
#define QUORVEX_MEM_DEVICE 1u
#define QUORVEX_MEM_UNKNOWN 0xFFFFFFFFu

typedef struct quorvex_buffer quorvex_buffer_t;
/* Declared ahead of the structure because each refers to the other: the callback takes a buffer,
   and the buffer stores a callback. */
typedef void (*quorvex_buffer_release_fn)(void* argument, quorvex_buffer_t* buffer);

/* Callers compile against this layout, so adding or reordering fields means rebuilding everything
   that includes this header. */
struct quorvex_buffer {
  void* data;
  quorvex_device_t device;
  volatile uint32_t ref_count;
  uint64_t size;
  uint64_t capacity;
  quorvex_buffer_release_fn release;
  void* release_arg;
};

typedef struct quorvex_buffer_copy_handle quorvex_buffer_copy_handle_t;

quorvex_buffer_t* quorvex_buffer_alloc(uint64_t size, uint32_t mem_type);
quorvex_buffer_t* quorvex_buffer_make(void* data, uint64_t size, uint32_t mem_type, quorvex_buffer_release_fn release,
                                      void* release_arg);
/* Each reference taken is to be given back with quorvex_buffer_free. That clears only the pointer
   passed to it; copies held elsewhere keep their old value. */
quorvex_buffer_t* quorvex_buffer_ref(quorvex_buffer_t* buffer);
/* Gives the references left (0 when freed, 0xFFFFFFFF for a null argument) and clears the pointer. */
uint32_t quorvex_buffer_free(quorvex_buffer_t** buffer);
uint32_t quorvex_buffer_get_ref_cnt(const quorvex_buffer_t* buffer);
void* quorvex_buffer_raw_pointer(const quorvex_buffer_t* buffer);
uint64_t quorvex_buffer_size(const quorvex_buffer_t* buffer);
uint64_t quorvex_buffer_capacity(const quorvex_buffer_t* buffer);
uint32_t quorvex_buffer_mem_type(const quorvex_buffer_t* buffer);
uint32_t quorvex_buffer_mem_device_id(const quorvex_buffer_t* buffer);
const char* quorvex_buffer_mem_device_name(const quorvex_buffer_t* buffer);
quorvex_device_t* quorvex_buffer_dev_hdl(quorvex_buffer_t* buffer);

int quorvex_buffer_set(quorvex_buffer_t* buffer, int value);
int quorvex_buffer_resize(quorvex_buffer_t* buffer, uint64_t size);
int quorvex_buffer_shrink(quorvex_buffer_t* buffer);
quorvex_buffer_t* quorvex_buffer_slice(quorvex_buffer_t* buffer, uint64_t offset, uint64_t size);
quorvex_buffer_t* quorvex_buffer_map(quorvex_buffer_t* buffer);

int quorvex_buffer_copy(quorvex_buffer_t* src, quorvex_buffer_t* dst);
int quorvex_buffer_copy_async(quorvex_buffer_t* src, quorvex_buffer_t* dst, quorvex_buffer_copy_handle_t** handle);
/* Takes the handle by value, so the caller's variable still holds it afterwards and should not be
   used again by mistake. */
int quorvex_buffer_copy_await(quorvex_buffer_copy_handle_t* handle, quorvex_buffer_t** dst);
/* Source and destination have strides of their own, so a block can move between layouts with
   different row lengths. */
int quorvex_buffer_copy2D(quorvex_buffer_t* src, uint64_t src_x, uint64_t src_row, uint64_t src_stride,
                          quorvex_buffer_t* dst, uint64_t dst_x, uint64_t dst_row, uint64_t dst_stride, uint64_t width,
                          uint64_t rows);
int quorvex_buffer_copy2D_async(quorvex_buffer_t* src, uint64_t src_x, uint64_t src_row, uint64_t src_stride,
                                quorvex_buffer_t* dst, uint64_t dst_x, uint64_t dst_row, uint64_t dst_stride,
                                uint64_t width, uint64_t rows, quorvex_buffer_copy_handle_t** handle);
/* The destination comes first here but second in the copy functions. Both have the same type, so
   the compiler does not notice swapped arguments. */
int quorvex_buffer_append(quorvex_buffer_t* dst, quorvex_buffer_t* src);
int quorvex_buffer_append_and_free(quorvex_buffer_t* dst, quorvex_buffer_t** src);
int quorvex_buffer_append_data(quorvex_buffer_t* dst, const void* data, uint64_t size);
quorvex_buffer_t* quorvex_buffer_duplicate(quorvex_buffer_t* buffer);

/* Memory pools: equal chunks (granularity rounded up to 64 bytes) of one buffer, first fit.
 * Flag bit 0 makes every operation take the pool's mutex. */
#define QUORVEX_MEMPOOL_LOCKED 1u
typedef struct quorvex_mempool quorvex_mempool_t;

/* A granularity of 100 is rounded up to 128, for example. Pass QUORVEX_MEMPOOL_LOCKED when several
   threads use the pool. */
quorvex_mempool_t* quorvex_mempool_alloc(uint32_t mem_type, uint64_t capacity, uint64_t granularity, uint32_t flags);
void quorvex_mempool_free(quorvex_mempool_t** pool);
/* The size goes in by address, unlike in quorvex_mempool_get_buffer, so the call is able to change
   it. */
void* quorvex_mempool_get(quorvex_mempool_t* pool, uint64_t* size);
int quorvex_mempool_put(quorvex_mempool_t* pool, void* block);
quorvex_buffer_t* quorvex_mempool_get_buffer(quorvex_mempool_t* pool, uint64_t size);
uint64_t quorvex_mempool_capacity(const quorvex_mempool_t* pool);
uint64_t quorvex_mempool_granularity(const quorvex_mempool_t* pool);
/* This and the next two take a pool that is not const, unlike the capacity and granularity
   queries: they concern its changing state, and a locked pool's mutex has to be taken for them. */
uint64_t quorvex_mempool_idle(quorvex_mempool_t* pool);
uint64_t quorvex_mempool_usage(quorvex_mempool_t* pool);
uint64_t quorvex_mempool_max_chunk(quorvex_mempool_t* pool);
uint32_t quorvex_mempool_mem_type(const quorvex_mempool_t* pool);

#ifdef __cplusplus
}
#endif

#endif
