// The network input transform: crop, colour, optional equalisation, bilinear scale and normalisation into
// an N, C, H, W float tensor.
#include <opencv2/imgproc.hpp>

#include "frame_mat.h"

namespace {

// Region i of frame i as 8-bit BGR, RGB or grey pixels in the order the colour type names.
int source_pixels(const quorvex_frame_t* frame, const quorvex_rect_t& region, uint32_t color_type, bool equalize,
                  cv::Mat* out) {
  const uint32_t wanted = color_type == QUORVEX_TRANSFORM_GREY  ? QUORVEX_PIX_FMT_GRAY
                          : color_type == QUORVEX_TRANSFORM_RGB ? QUORVEX_PIX_FMT_RGB24
                                                                : QUORVEX_PIX_FMT_BGR24;
  // Cropping first keeps the colour conversion to the region's pixels. For a 4:2:0 source the crop
  // rounds its size down to even, so a 7x5 region yields 6x4 pixels, which the caller then scales
  // to the same target.
  quorvex_frame_t* crop = nullptr;
  int status = quorvex_frame_crop(frame, &crop, region);
  if (status != QUORVEX_OK) return status;
  quorvex_frame_t* converted = nullptr;
  status = quorvex_frame_cvt_color(crop, &converted, wanted);
  quorvex_frame_free(&crop);
  if (status != QUORVEX_OK) return status;
  // The copy gives the result memory of its own, so the converted frame can be freed right after.
  qva::planes(converted)[0].copyTo(*out);
  quorvex_frame_free(&converted);
  if (equalize && color_type == QUORVEX_TRANSFORM_GREY) cv::equalizeHist(*out, *out);
  return QUORVEX_OK;
}

}  // namespace

extern "C" int quorvex_frame_transform_to_tensor(const quorvex_transform_param_t* p) {
  // The three arrays may be null when count is 0; the call then succeeds without writing to the
  // tensor.
  if (!p || !p->tensor || !p->tensor->data || (p->count && (!p->frames || !p->regions || !p->target_sizes)))
    return QUORVEX_E_INVALID_ARG;
  if ((p->flags & QUORVEX_TRANSFORM_KIND_MASK) != QUORVEX_TRANSFORM_CROP_RESIZE || p->matrices ||
      p->color_type > QUORVEX_TRANSFORM_GREY)
    return QUORVEX_E_UNSUPPORTED;
  const quorvex_tensor_shape_t& shape = p->tensor->shape;
  if (shape.data_type != QUORVEX_DT_FLOAT32 || shape.dims != 4) return QUORVEX_E_UNSUPPORTED;
  if (quorvex_tensor_mem_type(p->tensor) == QUORVEX_MEM_DEVICE) return QUORVEX_E_FAIL;
  const uint64_t planes = p->color_type == QUORVEX_TRANSFORM_GREY ? 1 : 3;
  if (shape.extents[0] < p->count || shape.extents[1] != planes) return QUORVEX_E_INVALID_ARG;
  const uint64_t height = shape.extents[2], width = shape.extents[3];
  qva::single_thread();
  float* base = static_cast<float*>(p->tensor->data);
  for (uint64_t i = 0; i < p->count; ++i) {
    const quorvex_frame_size_t target = p->target_sizes[i];
    // Frames are checked one at a time, so a bad frame ends the call with the tensor entries of
    // the frames before it already written.
    if (!qva::usable(p->frames[i]) || target.width <= 0 || target.height <= 0 || (uint64_t)target.width > width ||
        (uint64_t)target.height > height)
      return QUORVEX_E_INVALID_ARG;
    cv::Mat pixels, scaled;
    try {
      const int status = source_pixels(p->frames[i], p->regions[i], p->color_type,
                                       (p->flags & QUORVEX_TRANSFORM_EQUALIZE) != 0, &pixels);
      if (status != QUORVEX_OK) return status;
      cv::resize(pixels, scaled, cv::Size(target.width, target.height), 0, 0, cv::INTER_LINEAR);
    } catch (const std::exception&) {
      return QUORVEX_E_FAIL;
    }
    // Strides are counted in floats, not bytes, because they are added to a float pointer.
    const uint64_t step = shape.strides[3], inside = (uint64_t)target.width;
    for (uint64_t c = 0; c < planes; ++c) {
      // Pad values come three to a frame whatever the colour type: channel 0 of frame 2 is at
      // index 6, for a grey tensor too. They are written as given, without normalisation.
      const float pad = p->pad_values ? p->pad_values[i * 3 + c] : 0.0f;
      const float mean = p->mean[c], std = p->std[c];
      // Every 8-bit value's normalised float, worked out as each pixel's would be (the same bits): a detector's
      // frame has a few hundred thousand pixels and only 256 values.
      float normalised[256];
      // With mean 10 and std 2, the value 30 becomes 10.
      for (int v = 0; v < 256; ++v) normalised[v] = ((float)v - mean) / std;
      for (uint64_t y = 0; y < height; ++y) {
        float* row = base + i * shape.strides[0] + c * shape.strides[1] + y * shape.strides[2];
        uint64_t x = 0;
        if (y < (uint64_t)target.height) {
          // The scaled pixels are interleaved while the tensor is planar: starting at byte c and
          // stepping by the channel count picks out one channel.
          const uint8_t* in = scaled.ptr<uint8_t>((int)y) + c;
          for (; x < inside; ++x) row[x * step] = normalised[in[x * planes]];
        }
        // Below the scaled image x is still 0, so the whole row is padded; beside it the padding
        // starts at the target width.
        for (; x < width; ++x) row[x * step] = pad;
      }
    }
  }
  return QUORVEX_OK;
}
