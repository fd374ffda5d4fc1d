// Small dense-vector helpers shared by the store, the engines and the file reader.
#ifndef QUORVEX_DB_VECTOR_OPS_H
#define QUORVEX_DB_VECTOR_OPS_H

#include <cstdint>

namespace Quorvex {
namespace DB {

float Dot(const float* a, const float* b, uint32_t n);
// Accumulated in double so that long vectors keep their precision.
double SquaredLength(const float* v, uint32_t n);
bool AllFinite(const float* v, uint32_t n);
// out = v / |v|; false (out untouched) for a zero or non-finite length.
bool ToUnit(const float* v, uint32_t n, float* out);

}  // namespace DB
}  // namespace Quorvex

#endif
