// Single-network detection: the rpn network run on one frame at one scale pair, its outputs decoded into
// boxes in network-input coordinates, and the ratios (frame pixels per input pixel) that map them back.
#ifndef DROVAK_SINGLE_STAGE_H
#define DROVAK_SINGLE_STAGE_H

#include <vector>

#include "box_geometry.h"
#include "quorvex_frame.h"

namespace drovak {

struct DetectorInstance;

// Gathers the rpn network's latest outputs and decodes every class list into `list`.
void decode_image_outputs(DetectorInstance* instance, int32_t width, int32_t height, std::vector<DetectionBox>* list);

// Appends the frame's boxes to `list` and writes both ratios. Backend failures are not acted on: the decoding
// then reads whatever the outputs hold.
void detect_single_stage(DetectorInstance* instance, const quorvex_frame_t* frame, size_t scale_index,
                         float* ratio_y, float* ratio_x, std::vector<DetectionBox>* list);

}  // namespace drovak

#endif
