// Checks and record helpers shared by the comparator and the two feature databases.
#ifndef VISTRA_FEATURE_SEARCH_H
#define VISTRA_FEATURE_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include "vistra.h"

namespace vistra {

// A positive multiple of 128.
bool feature_dimension_ok(int32_t dimension);
// query_count x k result entries, counted in size_t; false for a count or k below 1 or an overflow.
bool result_entries(int32_t query_count, int32_t k, size_t* entries);
// Data set, dimension above 0, squared length within 0.01 of 1.
bool feature_unit_length(const vistra_feature_t* feature);
// A new record (reserved bytes zero) with a copy of the values, or null.
vistra_feature_t* feature_record(const float* values, int32_t dimension);

}  // namespace vistra

#endif
