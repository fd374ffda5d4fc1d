// The result list the pipeline and the feature database hand across library boundaries: {u32 capacity;
// u32 count; T* data}, laid out naturally. Every one of the `capacity` slots is a constructed element; a new
// list has four. A full list grows fourfold on append; assignment from a list that does not fit raises the
// capacity to four times the source's count; reserve raises it to exactly the asked number. Growth copies
// the elements in use by assignment and destroys the whole old array. No locking: one thread per list.
#ifndef QUORVEX_DB_VECTOR_HPP
#define QUORVEX_DB_VECTOR_HPP

#include <stdint.h>

#include <stdexcept>

namespace Quorvex {
namespace DB {

template <class T>
struct vector {
  uint32_t capacity;
  uint32_t count;
  T* data;

  vector() : capacity(4), count(0), data(new T[4]()) {}
  vector(const vector& other) : capacity(other.capacity), count(0), data(new T[other.capacity]()) {
    for (uint32_t i = 0; i < other.count; ++i) data[i] = other.data[i];
    count = other.count;
  }
  vector& operator=(const vector& other) {
    if (this == &other) return *this;
    if (capacity < other.count) raise(times_four(other.count));
    for (uint32_t i = 0; i < other.count; ++i) data[i] = other.data[i];
    count = other.count;
    return *this;
  }
  ~vector() { delete[] data; }

  void push_back(const T& value) {
    if (count == capacity) raise(capacity ? times_four(capacity) : 4u);
    data[count] = value;
    ++count;
  }
  // Room for n elements: the capacity becomes exactly n when it is smaller.
  void reserve(uint32_t n) {
    if (n > capacity) raise(n);
  }
  // The elements stay constructed; only the count drops.
  void clear() { count = 0; }

  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

 private:
  static uint32_t times_four(uint32_t n) {
    if (n > UINT32_MAX / 4) throw std::length_error("Quorvex::DB::vector capacity");
    return n * 4;
  }
  // The capacity has been chosen by the caller; the used elements move into a fresh, fully built array.
  void raise(uint32_t new_capacity) {
    T* fresh = new T[new_capacity]();
    try {
      for (uint32_t i = 0; i < count; ++i) fresh[i] = data[i];
    } catch (...) {
      delete[] fresh;
      throw;
    }
    delete[] data;
    data = fresh;
    capacity = new_capacity;
  }
};

// The score remap table of a feature model: pairs (src_points[i], dst_points[i]).
struct remap_score_t {
  vector<float> src_points;
  vector<float> dst_points;
};

}  // namespace DB
}  // namespace Quorvex

#endif
