// The facade's filter of pipeline targets: position against the frame, clipping, size and count limits.
#ifndef VISTRA_RESULT_FILTER_H
#define VISTRA_RESULT_FILTER_H

#include <stdint.h>

#include <vector>

#include "config.h"
#include "utils/records.h"

namespace vistra {

// Boxes wholly outside the frame or with negative sides are dropped; the rest are clipped to the frame
// (dropped when less than a pixel remains), rounded down to even sides on YUV frames, and faces and bodies
// kept within their size range and count. Order is kept.
std::vector<Quorvex::Diviz::detect_result_t> filter_results(const Quorvex::Diviz::detect_result_t* targets,
                                                            uint32_t count, int32_t width, int32_t height,
                                                            int32_t pixel_type, const FilterBlock& filter);

}  // namespace vistra

#endif
