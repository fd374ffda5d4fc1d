// Quorvex::DB::vector<T>: the result list that crosses the SDK's library boundaries. Its layout (u32 capacity,
// u32 count, T* data) is shared with other deliverables, so it is a plain record, not a std::vector.
// Every one of the `capacity` slots holds a constructed element; only the first `count` are in use.
// Growth: an append to a full list makes it four times larger (4, 16, 64 ...); assigning from a list larger than
// the capacity gives four times the source's count; reserve(n) gives exactly n. Not locked.
#ifndef QUORVEX_DB_VECTOR_H
#define QUORVEX_DB_VECTOR_H

#include <cstdint>

namespace Quorvex {
namespace DB {

template <typename T>
struct vector {
  uint32_t capacity;
  uint32_t count;
  T* data;

  vector() : capacity(4), count(0), data(new T[4]) {}

  vector(const vector& other) : capacity(other.capacity), count(0), data(new T[other.capacity]) {
    for (uint32_t i = 0; i < other.count; ++i) data[i] = other.data[i];
    count = other.count;
  }

  vector& operator=(const vector& other) {
    if (this == &other) return *this;
    if (capacity < other.count) {
      capacity = 4 * other.count;
      grow();
    }
    for (uint32_t i = 0; i < other.count; ++i) data[i] = other.data[i];
    count = other.count;
    return *this;
  }

  ~vector() { delete[] data; }

  void push_back(const T& value) {
    if (count == capacity) {
      capacity *= 4;
      grow();
    }
    data[count++] = value;
  }

  // Room for n elements: exactly n slots when the list holds fewer.
  void reserve(uint32_t n) {
    if (n > capacity) {
      capacity = n;
      grow();
    }
  }

  // Forgets the elements in use; the slots stay constructed and keep their values until overwritten.
  void clear() { count = 0; }

  uint32_t size() const { return count; }
  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

 private:
  // The capacity has been raised already: a new array of that many elements receives the elements in use.
  void grow() {
    T* fresh = new T[capacity];
    for (uint32_t i = 0; i < count; ++i) fresh[i] = data[i];
    delete[] data;
    data = fresh;
  }
};

}  // namespace DB
}  // namespace Quorvex

#endif
