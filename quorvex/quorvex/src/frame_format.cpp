// Pixel formats: sizes, plane counts, names and the plane layout rules.
#include <limits.h>
#include <string.h>

#include "framework_internal.h"
#include "frame_layout.h"

namespace {

// Holds the table of supported pixel formats and turns a format, a size and optional strides into
// a plane layout. The lookups by code go through find, and an unknown code gives each of them a
// fixed fallback value. qv::frame_layout is the shared rule for plane sizes and offsets, used both
// when frames are built and when their geometry is worked out again.
struct Format {
  uint32_t code;
  const char* name;
  uint32_t pixel_size;
  uint32_t planes;
};

// pixel_size counts bytes per pixel in the first plane only, which is why the 4:2:0 formats have 1
// although their chroma planes add half as much again.
const Format kFormats[] = {
    {QUORVEX_PIX_FMT_GRAY, "gray", 1, 1},       {QUORVEX_PIX_FMT_GRAY16LE, "gray16le", 2, 1},
    {QUORVEX_PIX_FMT_GRAY16BE, "gray16be", 2, 1}, {QUORVEX_PIX_FMT_RGB24, "rgb24", 3, 1},
    {QUORVEX_PIX_FMT_BGR24, "bgr24", 3, 1},     {QUORVEX_PIX_FMT_BGRA, "bgra", 4, 1},
    {QUORVEX_PIX_FMT_ARGB, "argb", 4, 1},       {QUORVEX_PIX_FMT_NV12, "nv12", 1, 2},
    {QUORVEX_PIX_FMT_NV21, "nv21", 1, 2},       {QUORVEX_PIX_FMT_YU12, "yu12", 1, 3},
};

const Format* find(uint32_t code) {
  for (const Format& f : kFormats)
    if (f.code == code) return &f;
  return nullptr;
}

}  // namespace

namespace qv {

bool is_yuv420(uint32_t f) {
  return f == QUORVEX_PIX_FMT_NV12 || f == QUORVEX_PIX_FMT_NV21 || f == QUORVEX_PIX_FMT_YU12;
}

// A stride of 0 means tightly packed, and one shorter than its row is refused. On failure out is
// left unwritten. Odd sizes are not refused here: a height of 5 gives 2 chroma rows.
bool frame_layout(uint32_t format, int32_t width, int32_t height, const int32_t strides[3], FrameLayout* out) {
  const Format* f = find(format);
  if (!f || width <= 0 || height <= 0) return false;
  const int32_t given[3] = {strides ? strides[0] : 0, strides ? strides[1] : 0, strides ? strides[2] : 0};
  if (given[0] < 0 || given[1] < 0 || given[2] < 0) return false;
  FrameLayout l{};
  l.planes = f->planes;
  const uint64_t rb0 = (uint64_t)f->pixel_size * (uint64_t)width;
  // Keeps the default stride within int32_t, so the casts below lose nothing.
  if (rb0 > INT32_MAX) return false;
  l.row_bytes[0] = rb0;
  l.rows[0] = (uint32_t)height;
  l.strides[0] = given[0] ? given[0] : (int32_t)rb0;
  if ((uint64_t)l.strides[0] < rb0) return false;
  if (format == QUORVEX_PIX_FMT_NV12 || format == QUORVEX_PIX_FMT_NV21) {
    l.row_bytes[1] = rb0;
    l.rows[1] = (uint32_t)height / 2;
    l.strides[1] = given[1] ? given[1] : (int32_t)rb0;
    if ((uint64_t)l.strides[1] < rb0) return false;
  } else if (format == QUORVEX_PIX_FMT_YU12) {
    for (int p = 1; p <= 2; ++p) {
      l.row_bytes[p] = rb0 / 2;
      l.rows[p] = (uint32_t)height / 2;
      l.strides[p] = given[p] ? given[p] : (int32_t)(rb0 / 2);
      if ((uint64_t)l.strides[p] < rb0 / 2) return false;
    }
  }
  const uint64_t h = (uint64_t)height;
  l.offsets[0] = 0;
  l.offsets[1] = (uint64_t)l.strides[0] * h;
  l.offsets[2] = l.offsets[1] + (uint64_t)l.strides[1] * (h / 2);
  // Absent planes have stride 0 and add nothing. YU12 at 640 x 480 has strides 640, 320 and 320,
  // offsets 0, 307200 and 384000, and a size of 307200 + 640 * 240 = 460800.
  l.size = (uint64_t)l.strides[0] * h + ((uint64_t)l.strides[1] + (uint64_t)l.strides[2]) * (h / 2);
  *out = l;
  return true;
}

}  // namespace qv

extern "C" {

uint32_t quorvex_frame_pixel_size(uint32_t format) {
  const Format* f = find(format);
  return f ? f->pixel_size : 0;
}

uint32_t quorvex_frame_plane_num(uint32_t format) {
  const Format* f = find(format);
  return f ? f->planes : 0;
}

const char* quorvex_frame_pixfmt_to_string(uint32_t format) {
  const Format* f = find(format);
  return f ? f->name : "none";
}

uint32_t quorvex_frame_string_to_pixfmt(const char* text) {
  if (!text) return 0;
  // The match is exact and case-sensitive. Unknown names give 0, and so does "none", the text
  // returned for unknown codes.
  for (const Format& f : kFormats)
    if (strcmp(f.name, text) == 0) return f.code;
  return 0;
}

int64_t quorvex_frame_inferred_size(uint32_t format, int32_t width, int32_t height, int32_t strides[3]) {
  qv::FrameLayout l;
  if (!qv::frame_layout(format, width, height, strides, &l)) return -1;
  return (int64_t)l.size;
}

}  // extern "C"
