// Features, arrays and packets: headers whose lifetime follows their buffer's reference count.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "framework_internal.h"

namespace {

// Builds features, arrays and packets as small heap headers tied to a reference-counted host
// buffer, and compares feature vectors. The make functions take the caller's data, while the alloc
// functions malloc it and pass free_block so that it goes with the last reference. Both end in
// wrap, which hands the header to release_owned. Ref and free calls only move the buffer's count,
// so all holders share one header and see each other's changes to it.
void free_block(void* block, quorvex_buffer_t*) { free(block); }

// The header is released together with the buffer's last reference.
struct Owned {
  quorvex_buffer_release_fn release;  // the caller's, for memory made over caller data
  void* arg;
  void* header;
};

// Calls the caller's release first, while the header is still allocated, then frees the header and
// this record. With no release function the data is left to its owner.
void release_owned(void* arg, quorvex_buffer_t* b) {
  auto* o = static_cast<Owned*>(arg);
  if (o->release) o->release(o->arg, b);
  free(o->header);
  free(o);
}

// Wraps data in a host buffer that frees (or hands back) the data and the header at its last reference.
quorvex_buffer_t* wrap(void* header, void* data, uint64_t size, quorvex_buffer_release_fn release, void* arg) {
  auto* o = static_cast<Owned*>(malloc(sizeof(Owned)));
  if (!o) return nullptr;
  *o = Owned{release, arg, header};
  quorvex_buffer_t* b = quorvex_buffer_make(data, size, QUORVEX_MEM_HOST, release_owned, o);
  // Only this record is freed on failure. The header still belongs to the calling make function,
  // which frees it when it finds no buffer.
  if (!b) free(o);
  return b;
}

template <typename T>
T* ref_record(T* r) {
  // The same pointer comes back with one more reference, so each ref needs its own matching free.
  if (!r) return nullptr;
  quorvex_buffer_ref(r->buffer);
  return r;
}

template <typename T>
void free_record(T** r) {
  if (!r || !*r) return;
  // Copied out first because the header that holds this field may be gone before the free call
  // below returns.
  quorvex_buffer_t* b = (*r)->buffer;
  *r = nullptr;
  quorvex_buffer_free(&b);  // the last reference frees the header as well
}

bool comparable(const quorvex_feature_t* a, const quorvex_feature_t* b, const char* who) {
  // A missing feature counts as dimension -1, so two nulls match each other here and are turned
  // down by the da < 1 test instead.
  const int32_t da = a ? a->dimension : -1;
  const int32_t db = b ? b->dimension : -1;
  if (da != db || da < 1) return false;
  // Differing versions are only logged; the comparison still goes ahead.
  if (a->version != b->version) QV_LOG(3, "[%s] Comparing two features with different version!\n", who);
  return true;
}

}  // namespace

extern "C" {

// data must hold at least dimension floats and stay valid until the last reference is freed. A
// null result leaves it with the caller.
quorvex_feature_t* quorvex_feature_make(int32_t dimension, float* data, quorvex_buffer_release_fn release, void* arg) {
  if (dimension < 1 || !data) return nullptr;
  auto* f = static_cast<quorvex_feature_t*>(calloc(1, sizeof(quorvex_feature_t)));
  if (!f) return nullptr;
  f->dimension = dimension;
  f->data = data;
  f->buffer = wrap(f, data, (uint64_t)dimension * sizeof(float), release, arg);
  if (!f->buffer) {
    free(f);
    return nullptr;
  }
  return f;
}

quorvex_feature_t* quorvex_feature_alloc(int32_t dimension) {
  if (dimension < 1) return nullptr;
  auto* data = static_cast<float*>(malloc((size_t)dimension * sizeof(float)));
  if (!data) return nullptr;
  // data is passed twice, as the contents and as the argument free_block receives. If make fails
  // nothing has taken it over, so it is freed here. The floats are left uninitialised.
  quorvex_feature_t* f = quorvex_feature_make(dimension, data, free_block, data);
  if (!f) free(data);
  return f;
}

quorvex_feature_t* quorvex_feature_duplicate(const quorvex_feature_t* src) {
  if (!src) return nullptr;
  quorvex_feature_t* f = quorvex_feature_alloc(src->dimension);
  if (!f) return nullptr;
  // A new header starts at version 0, so the version is carried over to keep the copy comparable
  // with its source without a logged mismatch.
  f->version = src->version;
  memcpy(f->data, src->data, (size_t)src->dimension * sizeof(float));
  return f;
}

quorvex_feature_t* quorvex_feature_ref(quorvex_feature_t* f) { return ref_record(f); }
void quorvex_feature_free(quorvex_feature_t** f) { free_record(f); }
// Null gives all ones, a value that no positive int32_t dimension can reach.
uint32_t quorvex_feature_dimension(const quorvex_feature_t* f) { return f ? (uint32_t)f->dimension : 0xFFFFFFFFu; }

// Cosine similarity, so larger means more alike. (3, 4) and (4, 3) give a dot product of 24 and
// norms of 5 and 5, hence 24 / 25 = 0.96. Features that cannot be compared give -1000, far outside
// the cosine range of -1 to 1.
float quorvex_feature_distance(const quorvex_feature_t* a, const quorvex_feature_t* b) {
  if (!comparable(a, b, "quorvex_feature_distance")) return -1000.0f;
  float dot = 0, na = 0, nb = 0;
  for (int32_t i = 0; i < a->dimension; ++i) {
    dot += a->data[i] * b->data[i];
    na += a->data[i] * a->data[i];
    nb += b->data[i] * b->data[i];
  }
  na = sqrtf(na);
  nb = sqrtf(nb);
  // A zero vector has no direction; answering 0 avoids a division by zero.
  if (na == 0.0f || nb == 0.0f) return 0.0f;
  return dot / (nb * na);
}

// The plain dot product, which equals the cosine only when both vectors already have length 1:
// (0.6, 0.8) and (0.8, 0.6) give 0.96. Lengths are not checked.
float quorvex_feature_distance_normalized(const quorvex_feature_t* a, const quorvex_feature_t* b) {
  if (!comparable(a, b, "quorvex_feature_distance_normalized")) return -1000.0f;
  float dot = 0;
  for (int32_t i = 0; i < a->dimension; ++i) dot += a->data[i] * b->data[i];
  return dot;
}

float quorvex_feature_magnitude(const quorvex_feature_t* f) {
  if (!f || f->dimension < 1) return 0.0f;
  float s = 0;
  for (int32_t i = 0; i < f->dimension; ++i) s += f->data[i] * f->data[i];
  return sqrtf(s);
}

quorvex_array_t* quorvex_array_make(uint8_t type, uint64_t element_size, uint64_t count, void* data,
                                    quorvex_buffer_release_fn release, void* arg) {
  uint64_t bytes = 0;
  // The product is checked before use: an element_size of 2^33 and a count of 2^31 make 2^64,
  // which would wrap to 0 bytes.
  if (!element_size || !count || !data || __builtin_mul_overflow(element_size, count, &bytes)) return nullptr;
  auto* a = static_cast<quorvex_array_t*>(calloc(1, sizeof(quorvex_array_t)));
  if (!a) return nullptr;
  a->element_type = type;
  a->count = count;
  a->element_size = element_size;
  a->data = data;
  a->buffer = wrap(a, data, bytes, release, arg);
  if (!a->buffer) {
    free(a);
    return nullptr;
  }
  return a;
}

quorvex_array_t* quorvex_array_alloc(uint8_t type, uint64_t element_size, uint64_t count) {
  uint64_t bytes = 0;
  // The SIZE_MAX test keeps the cast to size_t below from cutting off high bits where size_t is
  // narrower than 64 bits.
  if (!element_size || !count || __builtin_mul_overflow(element_size, count, &bytes) || bytes > SIZE_MAX) return nullptr;
  void* data = malloc((size_t)bytes);
  if (!data) return nullptr;
  quorvex_array_t* a = quorvex_array_make(type, element_size, count, data, free_block, data);
  if (!a) free(data);
  return a;
}

quorvex_array_t* quorvex_array_duplicate(const quorvex_array_t* src) {
  if (!src) return nullptr;
  quorvex_array_t* a = quorvex_array_alloc(src->element_type, src->element_size, src->count);
  // This product cannot overflow, since the alloc call above has just accepted the same two
  // factors.
  if (a) memcpy(a->data, src->data, (size_t)(src->element_size * src->count));
  return a;
}

quorvex_array_t* quorvex_array_ref(quorvex_array_t* a) { return ref_record(a); }
void quorvex_array_free(quorvex_array_t** a) { free_record(a); }

// The four info values are stored as given, without checks; only data and size decide whether a
// packet is made.
quorvex_packet_t* quorvex_packet_make(void* data, int32_t size, uint32_t info0, int64_t info1, int64_t info2,
                                      uint32_t info3, quorvex_buffer_release_fn release, void* arg) {
  if (size < 1 || !data) return nullptr;
  auto* p = static_cast<quorvex_packet_t*>(calloc(1, sizeof(quorvex_packet_t)));
  if (!p) return nullptr;
  p->data = data;
  p->size = size;
  p->info0 = info0;
  p->info1 = info1;
  p->info2 = info2;
  p->info3 = info3;
  p->buffer = wrap(p, data, (uint64_t)size, release, arg);
  if (!p->buffer) {
    free(p);
    return nullptr;
  }
  return p;
}

quorvex_packet_t* quorvex_packet_alloc(int32_t size, uint32_t info0, int64_t info1, int64_t info2, uint32_t info3) {
  if (size < 1) return nullptr;
  void* data = malloc((size_t)size);
  if (!data) return nullptr;
  quorvex_packet_t* p = quorvex_packet_make(data, size, info0, info1, info2, info3, free_block, data);
  if (!p) free(data);
  return p;
}

quorvex_packet_t* quorvex_packet_ref(quorvex_packet_t* p) { return ref_record(p); }
void quorvex_packet_free(quorvex_packet_t** p) { free_record(p); }
uint32_t quorvex_packet_get_ref_cnt(const quorvex_packet_t* p) { return p ? quorvex_buffer_get_ref_cnt(p->buffer) : 0; }

}  // extern "C"
