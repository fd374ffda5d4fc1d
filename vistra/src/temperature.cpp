// Temperature functions of the facade: the 8-bit picture of a temperature matrix.
#include "image_internal.h"
#include "api/devod_api_c.h"
#include "sdk_init.h"

using namespace vistra;

extern "C" {

int32_t vistra_temperature_make_image(const void* matrix, int32_t type, int32_t width, int32_t height,
                                      int32_t stride, vistra_image_t** image) {
  if (!image) return -1;
  if (width < 0 || height < 0 || stride < 0) return -1;
  // The picture is allocated by the framework, which must be up first.
  if (sdk_init() != 0) return -13;
  quorvex_frame_t* frame = nullptr;
  int rc;
  switch (type) {
    case 0: rc = devod_make_u8_frame_uint16(static_cast<const uint16_t*>(matrix), size_t(width), size_t(height),
                                            size_t(stride), &frame); break;
    case 1: rc = devod_make_u8_frame_int32(static_cast<const int32_t*>(matrix), size_t(width), size_t(height),
                                           size_t(stride), &frame); break;
    case 2: rc = devod_make_u8_frame_float(static_cast<const float*>(matrix), size_t(width), size_t(height),
                                           size_t(stride), &frame); break;
    default: return -1;
  }
  if (rc != 0) return rc;
  vistra_image_t* made = nullptr;
  rc = frame_to_image(frame, &made);
  quorvex_frame_free(&frame);
  if (rc != 0) return -4;
  *image = made;
  return 0;
}

}  // extern "C"
