/* Features (float vectors of a recognition model), typed arrays and packets: small records over one host
 * buffer; referencing a record references its buffer and the header goes with the buffer's last reference. */
#ifndef QUORVEX_FEATURE_H
#define QUORVEX_FEATURE_H

#include <stdint.h>

#include "quorvex_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorvex_feature {
  uint32_t version;
  int32_t dimension;
  float* data;
  quorvex_buffer_t* buffer;
} quorvex_feature_t;

typedef struct quorvex_array {
  uint8_t element_type;
  uint64_t count;
  uint64_t element_size;
  void* data;
  quorvex_buffer_t* buffer;
} quorvex_array_t;

typedef struct quorvex_packet {
  void* data;
  int32_t size;
  uint32_t info0;
  int64_t info1;
  int64_t info2;
  uint32_t info3;
  quorvex_buffer_t* buffer;
} quorvex_packet_t;

quorvex_feature_t* quorvex_feature_alloc(int32_t dimension);
quorvex_feature_t* quorvex_feature_make(int32_t dimension, float* data, quorvex_buffer_release_fn release, void* arg);
quorvex_feature_t* quorvex_feature_duplicate(const quorvex_feature_t* feature);
quorvex_feature_t* quorvex_feature_ref(quorvex_feature_t* feature);
void quorvex_feature_free(quorvex_feature_t** feature);
uint32_t quorvex_feature_dimension(const quorvex_feature_t* feature);
/* Cosine similarity; -1000.0 for null features or unequal dimensions. */
float quorvex_feature_distance(const quorvex_feature_t* a, const quorvex_feature_t* b);
/* Dot product (the cosine similarity of normalised features); -1000.0 as above. */
float quorvex_feature_distance_normalized(const quorvex_feature_t* a, const quorvex_feature_t* b);
float quorvex_feature_magnitude(const quorvex_feature_t* feature);

quorvex_array_t* quorvex_array_alloc(uint8_t element_type, uint64_t element_size, uint64_t count);
quorvex_array_t* quorvex_array_make(uint8_t element_type, uint64_t element_size, uint64_t count, void* data,
                                    quorvex_buffer_release_fn release, void* arg);
quorvex_array_t* quorvex_array_duplicate(const quorvex_array_t* array);
quorvex_array_t* quorvex_array_ref(quorvex_array_t* array);
void quorvex_array_free(quorvex_array_t** array);

quorvex_packet_t* quorvex_packet_alloc(int32_t size, uint32_t info0, int64_t info1, int64_t info2, uint32_t info3);
quorvex_packet_t* quorvex_packet_make(void* data, int32_t size, uint32_t info0, int64_t info1, int64_t info2,
                                      uint32_t info3, quorvex_buffer_release_fn release, void* arg);
quorvex_packet_t* quorvex_packet_ref(quorvex_packet_t* packet);
void quorvex_packet_free(quorvex_packet_t** packet);
uint32_t quorvex_packet_get_ref_cnt(const quorvex_packet_t* packet);

#ifdef __cplusplus
}
#endif

#endif
