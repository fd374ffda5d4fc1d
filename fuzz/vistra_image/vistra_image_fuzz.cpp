// Facade image records whose geometry does not match their memory: an image is allocated, then its width,
// height, stride, pixel type and data pointer are overwritten from the input before it goes through the
// image operations and the analysis helpers; and SDK frame records over an image's memory, with geometry
// from the input, copied into new images as a plug-in's frames are. None may read or write outside the
// memory.
#include <stdint.h>
#include <string.h>

#include "analysis_helpers.h"
#include "image_internal.h"
#include "quorvex_buffer.h"
#include "vistra.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  template <class T>
  T take() {
    T v{};
    const size_t n = size < sizeof v ? size : sizeof v;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

// A small image, filled from the input so that the operations compute on real bytes.
vistra_image_t* allocated(Reader& in) {
  const int32_t w = 8 + in.take<uint8_t>() % 120, h = 8 + in.take<uint8_t>() % 120;
  const int32_t type = in.take<uint8_t>() % 7;
  const int32_t stride = in.take<uint8_t>() % 2 ? 0 : w * 4 + in.take<uint8_t>();
  vistra_image_t* image = nullptr;
  if (vistra_image_allocate(w & ~1, h & ~1, stride, type, &image) != 0) return nullptr;
  const int64_t block = vistra::image_block_size(image->pixel_type, image->stride, image->height);
  for (int64_t i = 0; i < block; ++i) image->data[i] = uint8_t(i * 31 + in.size);
  return image;
}

// Overwrites the record's geometry with input values (each member only when its flag bit is set).
void distort(vistra_image_t* image, Reader& in) {
  const uint8_t flags = in.take<uint8_t>();
  if (flags & 1) image->width = in.take<int32_t>();
  if (flags & 2) image->height = in.take<int32_t>();
  if (flags & 4) image->stride = in.take<int32_t>();
  if (flags & 8) image->pixel_type = in.take<int8_t>();
  if (flags & 16) image->data += in.take<int16_t>();
}

// A frame over the image's block whose format, size, strides and planes come from the input.
void frame_over(const vistra_image_t* image, Reader& in) {
  static const uint32_t kFormats[] = {QUORVEX_PIX_FMT_GRAY, QUORVEX_PIX_FMT_YU12,  QUORVEX_PIX_FMT_NV12,
                                      QUORVEX_PIX_FMT_NV21, QUORVEX_PIX_FMT_BGRA,  QUORVEX_PIX_FMT_BGR24,
                                      QUORVEX_PIX_FMT_GRAY16LE, QUORVEX_PIX_FMT_GRAY16BE};
  const int64_t block = vistra::image_block_size(image->pixel_type, image->stride, image->height);
  quorvex_frame_t frame{};
  frame.pixel_format = kFormats[in.take<uint8_t>() % 8];
  frame.width = in.take<int16_t>();
  frame.height = in.take<int16_t>();
  frame.plane_num = in.take<uint8_t>() % 5;
  for (int p = 0; p < 3; ++p) {
    frame.strides[p] = in.take<int16_t>();
    const uint16_t offset = in.take<uint16_t>();
    frame.planes[p] = offset == 0xFFFF ? nullptr : image->data + offset;
  }
  frame.data = quorvex_buffer_make(image->data, uint64_t(block), QUORVEX_MEM_HOST, nullptr, nullptr);
  vistra_image_t* copy = nullptr;
  if (vistra::frame_to_image(&frame, &copy) == 0) vistra_image_release(copy);
  quorvex_buffer_free(&frame.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  vistra_image_t* src = allocated(in);
  vistra_image_t* dst = allocated(in);
  if (!src || !dst) {
    vistra_image_release(src);
    vistra_image_release(dst);
    return 0;
  }
  vistra_image_t src_record = *src, dst_record = *dst;
  distort(src, in);
  distort(dst, in);
  const vistra_rect_t rect{in.take<int16_t>(), in.take<int16_t>(), in.take<int16_t>(), in.take<int16_t>()};
  switch (in.take<uint8_t>() % 9) {
    case 0: vistra_image_color_convert(src, dst); break;
    case 1: vistra_image_crop(src, &rect, dst); break;
    case 2: vistra_image_resize(src, dst); break;
    case 3: vistra::image_sharpness(src); break;
    case 4: vistra::rect_sharpness_score(src, rect.left, rect.top, rect.right, rect.bottom); break;
    case 5: {
      vistra::InclusiveRect in_crop;
      vistra_image_t* crop = nullptr;
      if (vistra::crop_box_converted(src, {rect.left, rect.top, rect.right, rect.bottom}, dst->pixel_type, &in_crop,
                                     &crop))
        vistra_image_release(crop);
      break;
    }
    case 6: {
      // Through an SDK frame and back into a new image.
      quorvex_frame_t* frame = vistra::image_to_frame(src);
      vistra_image_t* copy = nullptr;
      if (frame && vistra::frame_to_image(frame, &copy) == 0) vistra_image_release(copy);
      vistra::image_frame_free(frame);
      break;
    }
    case 7: {
      vistra_image_t* copy = vistra::image_converted_copy(src, dst_record.pixel_type);
      vistra_image_release(copy);
      break;
    }
    default: frame_over(&src_record, in);
  }
  // The records get their own geometry back so that they are released as they were made.
  *src = src_record;
  *dst = dst_record;
  vistra_image_release(src);
  vistra_image_release(dst);
  return 0;
}
