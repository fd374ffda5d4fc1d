// Where a frame enters a network: the input size and inverse ratio of a scale pair, and the target size each
// stage writes the image at inside its input tensor.
#ifndef DROVAK_IMAGE_PREPARATION_H
#define DROVAK_IMAGE_PREPARATION_H

#include <cstdint>

#include "detection_parameters.h"
#include "quorvex_aux.h"
#include "quorvex_frame.h"
#include "quorvex_tensor.h"

namespace drovak {

struct ResizeResult {
  int32_t width = 0;
  int32_t height = 0;
  float inverse_ratio = 1.f;
};

// For a frame of w x h at scale pair `scale_index` (false when there is no such pair or the frame is empty).
bool compute_resize(const DetectorParameters& p, size_t scale_index, int32_t w, int32_t h, ResizeResult* out);

struct TargetSize {
  int32_t width = 0;
  int32_t height = 0;
  bool unscaled = false;  // written as it is into the top-left corner (scale ratio 1)
};

// Single-network stage: the frame unscaled when allowed and it fits, the whole input when the backend says it
// scales to it (first property word non-zero), else the frame's aspect ratio kept inside the input.
TargetSize single_network_target(bool write_without_resize, int32_t w, int32_t h, int32_t input_w, int32_t input_h,
                                 int32_t backend_first_word);
// Filter stage: the crop's longer side becomes 48.
TargetSize filter_target(int32_t w, int32_t h);

// True when the mean byte of the frame's first plane is below the threshold.
bool is_dark_image(const quorvex_frame_t* frame, int32_t threshold);

// A frame from the detector's memory pool in the wanted memory type, pixel format, size, strides (four; all 0
// for natural ones) and user value. A pool of another memory type is re-made in the wanted one first (same
// capacity and granularity, with a warning); when the pool gives no frame a plain frame is allocated. Null only
// when both fail; the caller frees the frame, before the pool is released or re-made.
quorvex_frame_t* get_pool_frame(quorvex_mempool_t** pool, uint32_t mem_type, uint32_t pixel_format, int32_t width,
                                int32_t height, const int32_t strides[4], uint64_t user_value);

struct DetectorInstance;
// Fills the proposal network's input with `count` frames (RGB order for three channels; grey, equalised when
// the model asks for it and the frame is dark, for one). Backend statuses are not acted on.
void preprocess_proposal_input(DetectorInstance* instance, quorvex_frame_t** frames, uint32_t count,
                               quorvex_tensor_t* tensor, const quorvex_frame_size_t* target_sizes,
                               const quorvex_rect_t* regions);

}  // namespace drovak

#endif
