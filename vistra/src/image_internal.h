// The facade's image helpers shared by its services: usability test, wrapping an image as an SDK frame
// without a copy, copying an SDK frame into a new image, converted copies.
#ifndef VISTRA_IMAGE_INTERNAL_H
#define VISTRA_IMAGE_INTERNAL_H

#include <stdint.h>

#include "quorvex_frame.h"
#include "vistra.h"

namespace vistra {

// 0 for a usable image (data, at least 8 x 8, stride covers a row, known type), else -1.
int image_check(const vistra_image_t* image);
bool is_yuv(int32_t pixel_type);
uint32_t pixel_format_of(int32_t pixel_type);
// Block size of the planes in bytes, or -1 when the layout is invalid or above 2^31.
int64_t image_block_size(int32_t pixel_type, int32_t stride, int32_t height);

// A frame over the image's memory; it must not outlive the image. Null on failure.
quorvex_frame_t* image_to_frame(const vistra_image_t* image);
int image_frame_free(quorvex_frame_t* frame);
// A new image holding a copy of the frame's pixels: 0, -1 for a bad argument, -4 when it cannot be made.
int frame_to_image(const quorvex_frame_t* frame, vistra_image_t** image);
// A new image of the same size in the given type, or null.
vistra_image_t* image_converted_copy(const vistra_image_t* image, int32_t pixel_type);
bool image_type_in(const vistra_image_t* image, const int32_t* types, int count);
void image_release_if(bool made, vistra_image_t* image);

}  // namespace vistra

#endif
