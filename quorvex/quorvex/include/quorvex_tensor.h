/* Tensors: named arrays of 1 to 6 dimensions over one buffer, strides counted in elements, outermost first. */
#ifndef QUORVEX_TENSOR_H
#define QUORVEX_TENSOR_H

#include <stdint.h>

#include "quorvex_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fixes the length of the extents and strides arrays, and so the size of every shape and tensor
   header; code built with another value would disagree on the layout. */
#define QUORVEX_TENSOR_MAX_DIMS 6
/* Fits the 64-byte name field with room to spare: 62 characters and the terminator take 63 bytes. */
#define QUORVEX_TENSOR_NAME_MAX 62

/* Data type codes the system's components exchange. */
#define QUORVEX_DT_UINT8 51u
#define QUORVEX_DT_FLOAT16 91u
#define QUORVEX_DT_FLOAT32 101u
#define QUORVEX_DT_FLOAT64 111u

/* Strides count elements, not bytes. Contiguous extents {2, 3, 4} have strides {12, 4, 1}, so
   element (1, 2, 3) lies 1*12 + 2*4 + 3*1 = 23 elements from the start, which is byte 92 for a
   4-byte type. Only the first dims entries of both arrays describe the tensor. */
typedef struct quorvex_tensor_shape {
  uint32_t data_type;
  uint64_t dims;
  uint64_t extents[QUORVEX_TENSOR_MAX_DIMS];
  uint64_t strides[QUORVEX_TENSOR_MAX_DIMS];
} quorvex_tensor_shape_t;

/* The name is stored inside the header, so it does not depend on the caller's string staying
   alive. The elements belong to buffer, and data is only an address into that memory. */
typedef struct quorvex_tensor {
  char name[64];
  quorvex_tensor_shape_t shape;
  void* data;
  quorvex_buffer_t* buffer;
} quorvex_tensor_t;

typedef struct quorvex_tensor_range {
  int32_t begin;
  int32_t end;
} quorvex_tensor_range_t;

uint32_t quorvex_data_type_size(uint32_t data_type);
quorvex_tensor_shape_t* quorvex_tensor_generate_contiguous_shape(quorvex_tensor_shape_t* shape, uint32_t data_type,
                                                                 uint64_t dims, const uint64_t* extents);
quorvex_tensor_t* quorvex_tensor_alloc(const char* name, const quorvex_tensor_shape_t* shape, uint32_t mem_type);
quorvex_tensor_t* quorvex_tensor_make(const char* name, const quorvex_tensor_shape_t* shape, void* data,
                                      uint32_t mem_type, quorvex_buffer_release_fn release, void* release_arg);
/* The Tensor holder frees whatever this returns once, through quorvex_tensor_free, so each
   successful call must be paired with one free. */
quorvex_tensor_t* quorvex_tensor_ref(const quorvex_tensor_t* tensor);
void quorvex_tensor_free(quorvex_tensor_t** tensor);
quorvex_tensor_t* quorvex_tensor_duplicate(const quorvex_tensor_t* tensor, uint32_t mem_type);
int quorvex_tensor_copy(const quorvex_tensor_t* src, quorvex_tensor_t* dst);
int quorvex_tensor_reshape(quorvex_tensor_t* tensor, const quorvex_tensor_shape_t* shape);
int quorvex_tensor_contiguous(quorvex_tensor_t* tensor);
int quorvex_tensor_reset(quorvex_tensor_t* tensor, int value);
quorvex_tensor_t* quorvex_tensor_roi(const quorvex_tensor_t* tensor, uint32_t count,
                                     const quorvex_tensor_range_t* ranges);
/* Takes exactly four indices; the _ex form takes an index array instead and so also serves tensors
   of five or six dimensions. */
uint64_t quorvex_tensor_calc_offset(const quorvex_tensor_shape_t* shape, uint64_t i0, uint64_t i1, uint64_t i2,
                                    uint64_t i3);
uint64_t quorvex_tensor_calc_offset_ex(const quorvex_tensor_shape_t* shape, const uint64_t* index);
void* quorvex_tensor_data_at(const quorvex_tensor_t* tensor, uint64_t i0, uint64_t i1, uint64_t i2, uint64_t i3);
void* quorvex_tensor_data_at_ex(const quorvex_tensor_t* tensor, uint64_t offset);
void* quorvex_tensor_raw_pointer(const quorvex_tensor_t* tensor);
uint32_t quorvex_tensor_mem_type(const quorvex_tensor_t* tensor);
uint64_t quorvex_tensor_capacity(const quorvex_tensor_shape_t* shape);
uint64_t quorvex_tensor_count(const quorvex_tensor_shape_t* shape);
int quorvex_tensor_is_contiguous(const quorvex_tensor_shape_t* shape);

#ifdef __cplusplus
}
#endif

#endif
