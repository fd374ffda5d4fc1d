// Frames: construction, views, plane copies between memory types, and reset.
#include <stdlib.h>
#include <string.h>

#include "framework_internal.h"
#include "frame_layout.h"

// Creates image frames over reference-counted buffers, and copies, maps and fills them. Each frame
// has its own header, while views and refs share the pixel buffer and the optional extra_info
// buffer. Alloc and make both run through construct, which takes strides and plane offsets from
// qv::frame_layout. Copies work plane by plane in copy_planes, either at once or through this
// handle, which has to be passed to quorvex_frame_copy_await to finish the copy and free it.
// Uploads and downloads try to map the source before they fall back to copying.
struct quorvex_frame_copy_handle {
  // An entry stays null where no plane copy was started, and await skips it.
  quorvex_buffer_copy_handle_t* planes[3];
  quorvex_buffer_t wrappers[3];  // destination plane wrappers the plane copies complete into
  // Both frames are borrowed without a reference. They must stay alive until await, which reads
  // metadata from src and writes it to dst.
  const quorvex_frame_t* src;
  quorvex_frame_t* dst;
  bool mapped;  // completed by mapping: nothing to copy
};

namespace {

void set_planes(quorvex_frame_t* f, const qv::FrameLayout& l) {
  auto* base = static_cast<uint8_t*>(quorvex_buffer_raw_pointer(f->data));
  // Entries past the format's plane count are set to null, and so are all four when the buffer
  // gives no pointer; other code tests for null before moving a plane.
  for (uint32_t p = 0; p < 4; ++p) f->planes[p] = (base && p < l.planes) ? base + l.offsets[p] : nullptr;
}

quorvex_frame_t* new_header(uint32_t format, int32_t w, int32_t h, const qv::FrameLayout& l, const int32_t* strides,
                            uint64_t user) {
  auto* f = static_cast<quorvex_frame_t*>(calloc(1, sizeof(quorvex_frame_t)));
  if (!f) return nullptr;
  f->pixel_format = format;
  f->width = w;
  f->height = h;
  // The layout's strides are stored rather than the caller's, so a stride passed as 0 ends up as
  // the real row distance. Planes that the format lacks keep 0.
  for (int i = 0; i < 3; ++i) f->strides[i] = l.strides[i];
  f->strides[3] = strides ? strides[3] : 0;
  f->plane_num = l.planes;
  f->timestamp = -1;
  f->user_value = user;
  return f;
}

// Runs before the layout is computed, because chroma planes take half the height, and in YU12 half
// the width too, and the layout code rounds these halves down without complaint.
bool even_ok(uint32_t format, int32_t w, int32_t h, const char* who) {
  if (qv::is_yuv420(format) && ((w & 1) || (h & 1))) {
    QV_LOG(4, "[%s] NV21/NV12/YU12 's width and height must be even!\n", who);
    return false;
  }
  return true;
}

// With make set, the frame wraps data, which must cover the l.size bytes that the layout asks for.
// Otherwise a buffer of that size is allocated, and data, release and arg are not used.
quorvex_frame_t* construct(uint32_t type, uint32_t format, void* data, int32_t w, int32_t h, const int32_t strides[4],
                           uint64_t user, quorvex_buffer_release_fn release, void* arg, bool make, const char* who) {
  if (!even_ok(format, w, h, who)) return nullptr;
  // A missing strides array becomes zeros, which frame_layout reads as a request for tightly
  // packed rows.
  int32_t s[3] = {strides ? strides[0] : 0, strides ? strides[1] : 0, strides ? strides[2] : 0};
  qv::FrameLayout l;
  if (!qv::frame_layout(format, w, h, s, &l)) return nullptr;
  quorvex_frame_t* f = new_header(format, w, h, l, strides, user);
  if (!f) return nullptr;
  f->data = make ? quorvex_buffer_make(data, l.size, type, release, arg) : quorvex_buffer_alloc(l.size, type);
  if (!f->data) {
    free(f);
    return nullptr;
  }
  set_planes(f, l);
  return f;
}

// Plane geometry of a frame as it stands (a view keeps its parent's strides).
bool plane_geometry(const quorvex_frame_t* f, qv::FrameLayout* l) {
  // For a view, rows and row_bytes describe the cropped area, but the computed offsets assume
  // planes packed one after another. Address pixels through f->planes, not through these offsets.
  return qv::frame_layout(f->pixel_format, f->width, f->height, f->strides, l);
}

// Describes one plane as a buffer without owning it: no reference is taken on the frame's real
// buffer, so the frame must outlive the result.
quorvex_buffer_t wrapper(const quorvex_frame_t* f, uint32_t plane, uint64_t bytes) {
  quorvex_buffer_t b;
  memset(&b, 0, sizeof b);
  b.data = f->planes[plane];
  b.device = f->data->device;
  b.ref_count = 1;
  b.size = b.capacity = bytes;
  return b;
}

void report_mismatch(const quorvex_frame_t* src, const quorvex_frame_t* dst) {
  QV_LOG(4, "[%s] Required_frame and given_frame not match:\n\treq:\tgiven:\nmem:\t%d\t%d\nfmt:\t%s\t%s\nw:\t%d\t%d\nh:\t%d\t%d\n",
         "frame_duplicate", (int)quorvex_frame_mem_type(src), (int)quorvex_frame_mem_type(dst),
         quorvex_frame_pixfmt_to_string(src->pixel_format), quorvex_frame_pixfmt_to_string(dst->pixel_format),
         src->width, dst->width, src->height, dst->height);
}

void complete(const quorvex_frame_t* src, quorvex_frame_t* dst) {
  // The frames end up sharing one extra_info buffer rather than holding copies of it. If they
  // share it already, the counts are left alone.
  if (dst->extra_info != src->extra_info) {
    quorvex_buffer_free(&dst->extra_info);
    dst->extra_info = quorvex_buffer_ref(src->extra_info);
  }
  dst->user_value = src->user_value;
  dst->timestamp = src->timestamp;
}

// The copy of every plane; with a handle the plane copies are started asynchronously into it.
int copy_planes(const quorvex_frame_t* src, quorvex_frame_t* dst, quorvex_frame_copy_handle_t* handle) {
  // dst may be larger than src. The pixels then land in its top left corner and the rest of dst
  // keeps its contents.
  if (!dst || dst->pixel_format != src->pixel_format || dst->width < src->width || dst->height < src->height ||
      !dst->data) {
    if (dst) report_mismatch(src, dst);
    return QUORVEX_E_INVALID_ARG;
  }
  qv::FrameLayout sl, dl;
  if (!plane_geometry(src, &sl) || !plane_geometry(dst, &dl)) return QUORVEX_E_INVALID_ARG;
  int status = 0;
  for (uint32_t p = 0; p < sl.planes; ++p) {
    const uint64_t rows = sl.rows[p];
    if (rows == 0) continue;
    const uint64_t ss = (uint64_t)src->strides[p], ds = (uint64_t)dst->strides[p];
    // Only pixel bytes are copied, not row padding, and the width is held to both strides so that
    // a row cannot run into the next one.
    uint64_t width = sl.row_bytes[p];
    if (ss < width) width = ss;
    if (ds < width) width = ds;
    // The wrappers only describe the planes; the copies touch (rows - 1) * stride + width bytes of each.
    const uint64_t s_bytes = rows * ss, d_bytes = rows * ds;
    quorvex_buffer_t sw = wrapper(src, p, s_bytes);
    // The destination wrapper goes into the heap handle because a running copy still refers to it
    // after this function has returned.
    if (handle) {
      handle->wrappers[p] = wrapper(dst, p, d_bytes);
      status |= quorvex_buffer_copy2D_async(&sw, 0, 0, ss, &handle->wrappers[p], 0, 0, ds, width, rows,
                                            &handle->planes[p]);
    } else {
      quorvex_buffer_t dw = wrapper(dst, p, d_bytes);
      // Results are ORed and the loop goes on after a failure, so a nonzero status says that some
      // plane failed but not which one.
      status |= quorvex_buffer_copy2D(&sw, 0, 0, ss, &dw, 0, 0, ds, width, rows);
    }
  }
  // In the asynchronous case the metadata waits for quorvex_frame_copy_await, so dst does not
  // carry the new timestamp before its pixels have arrived.
  if (status == 0 && !handle) complete(src, dst);
  return status;
}

}  // namespace

extern "C" {

quorvex_frame_t* quorvex_frame_alloc(uint32_t type, uint32_t format, int32_t w, int32_t h, const int32_t strides[4],
                                     uint64_t user) {
  return construct(type, format, nullptr, w, h, strides, user, nullptr, nullptr, false, "quorvex_frame_alloc");
}

quorvex_frame_t* quorvex_frame_make(uint32_t type, uint32_t format, void* data, int32_t w, int32_t h,
                                    const int32_t strides[4], uint64_t user, quorvex_buffer_release_fn release,
                                    void* arg) {
  if (!data) return nullptr;
  return construct(type, format, data, w, h, strides, user, release, arg, true, "quorvex_frame_make");
}

// Unlike a feature ref, this returns a new header. Its size, planes and timestamp can change
// without touching the original, which quorvex_frame_roi relies on, but the pixels are shared.
quorvex_frame_t* quorvex_frame_ref(const quorvex_frame_t* frame) {
  if (!frame) return nullptr;
  auto* f = static_cast<quorvex_frame_t*>(malloc(sizeof(quorvex_frame_t)));
  if (!f) return nullptr;
  *f = *frame;
  quorvex_buffer_ref(f->data);
  quorvex_buffer_ref(f->extra_info);
  return f;
}

void quorvex_frame_free(quorvex_frame_t** frame) {
  if (!frame || !*frame) return;
  quorvex_frame_t* f = *frame;
  *frame = nullptr;
  // The header always goes, while each buffer only loses this frame's reference and lives on if
  // other frames hold it.
  quorvex_buffer_free(&f->data);
  quorvex_buffer_free(&f->extra_info);
  free(f);
}

// Returns a view of the part of r that lies inside the frame, sharing its pixels. An empty
// intersection gives null. With r.x = -10 and r.width = 30 the view covers columns 0 to 19.
quorvex_frame_t* quorvex_frame_roi(const quorvex_frame_t* frame, quorvex_rect_t r) {
  if (!frame) return nullptr;
  const uint32_t ps = quorvex_frame_pixel_size(frame->pixel_format);
  if (ps == 0) return nullptr;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  int64_t x0 = clamp(r.x, 0, frame->width);
  // The sum is taken in 64 bits so that a large x plus width cannot overflow. Using x0 as the
  // lower bound turns a negative width into an empty area.
  int64_t x1 = clamp((int64_t)r.x + r.width, x0, frame->width);
  const int64_t y0 = clamp(r.y, 0, frame->height);
  const int64_t y1 = clamp((int64_t)r.y + r.height, y0, frame->height);
  int64_t h = y1 - y0;
  if (qv::is_yuv420(frame->pixel_format)) {
    // Chroma is shared by pairs of columns, so both edges are rounded down to even ones: columns
    // 101 to 200 become 100 to 200, a width of 100.
    x0 &= ~(int64_t)1;
    x1 &= ~(int64_t)1;
    h &= ~(int64_t)1;
  }
  const int64_t w = x1 - x0;
  if (w < 1 || h < 1) return nullptr;
  quorvex_frame_t* v = quorvex_frame_ref(frame);
  if (!v) return nullptr;
  // Strides stay those of the parent; only the start moves. For NV12 with both strides 640, x0 =
  // 100 and y0 = 50 move plane 0 by 50 * 640 + 100 = 32100 bytes and plane 1 by 25 * 640 + 100 =
  // 16100.
  if (v->planes[0]) v->planes[0] += y0 * frame->strides[0] + x0 * ps;
  if (frame->pixel_format == QUORVEX_PIX_FMT_NV12 || frame->pixel_format == QUORVEX_PIX_FMT_NV21) {
    if (v->planes[1]) v->planes[1] += (y0 / 2) * frame->strides[1] + x0 * ps;
  } else if (frame->pixel_format == QUORVEX_PIX_FMT_YU12) {
    for (int p = 1; p <= 2; ++p)
      if (v->planes[p]) v->planes[p] += (y0 / 2) * frame->strides[p] + (x0 / 2) * ps;
  }
  v->width = (int32_t)w;
  v->height = (int32_t)h;
  return v;
}

// The result is a separate frame that owns the mapped buffer and must be freed like any other.
// Null is returned when the buffer cannot be mapped.
quorvex_frame_t* quorvex_frame_map(const quorvex_frame_t* frame) {
  if (!frame) return nullptr;
  quorvex_buffer_t* mapped = quorvex_buffer_map(frame->data);
  if (!mapped) return nullptr;
  auto* f = static_cast<quorvex_frame_t*>(malloc(sizeof(quorvex_frame_t)));
  if (!f) {
    quorvex_buffer_free(&mapped);
    return nullptr;
  }
  *f = *frame;
  // Each plane keeps its distance from the start of the buffer, so a mapped view still points at
  // its cropped area. Null planes stay null.
  auto* old_base = static_cast<uint8_t*>(frame->data->data);
  auto* new_base = static_cast<uint8_t*>(mapped->data);
  for (int p = 0; p < 4; ++p)
    if (f->planes[p]) f->planes[p] = new_base + (f->planes[p] - old_base);
  f->data = mapped;
  quorvex_buffer_ref(f->extra_info);
  return f;
}

uint32_t quorvex_frame_get_ref_cnt(const quorvex_frame_t* f) { return f ? quorvex_buffer_get_ref_cnt(f->data) : 0; }
uint32_t quorvex_frame_mem_type(const quorvex_frame_t* f) {
  return f ? quorvex_buffer_mem_type(f->data) : QUORVEX_MEM_UNKNOWN;
}

// Counts whole strides, padding included. A 100 x 50 RGB24 view into rows of 1920 bytes gives 50 *
// 1920 = 96000, not the 15000 bytes of its pixels.
uint64_t quorvex_frame_size(const quorvex_frame_t* f) {
  qv::FrameLayout l;
  return (f && plane_geometry(f, &l)) ? l.size : 0;
}

// True when the pixels form one unbroken block: no row padding and each plane starting where the
// last one ends. The upper half of a 640 x 480 NV12 frame fails, as its chroma starts 480 rows
// after plane 0 and not 240.
int quorvex_frame_is_contiguous(const quorvex_frame_t* f) {
  if (!f) return 0;
  const int64_t w = f->width, h = f->height;
  const int32_t* s = f->strides;
  switch (f->pixel_format) {
    case QUORVEX_PIX_FMT_GRAY: return s[0] == w;
    case QUORVEX_PIX_FMT_GRAY16LE:
    case QUORVEX_PIX_FMT_GRAY16BE: return s[0] == 2 * w;
    case QUORVEX_PIX_FMT_RGB24:
    case QUORVEX_PIX_FMT_BGR24: return s[0] == 3 * w;
    case QUORVEX_PIX_FMT_BGRA:
    case QUORVEX_PIX_FMT_ARGB: return s[0] == 4 * w;
    case QUORVEX_PIX_FMT_NV12:
    case QUORVEX_PIX_FMT_NV21: return s[0] == w && s[1] == w && f->planes[1] == f->planes[0] + h * s[0];
    case QUORVEX_PIX_FMT_YU12:
      return s[0] == w && s[1] == w / 2 && s[2] == w / 2 && f->planes[1] == f->planes[0] + h * s[0] &&
             f->planes[2] == f->planes[1] + (h / 2) * s[1];
    default: return 0;
  }
}

int quorvex_frame_attach_extra_info(quorvex_frame_t* f, quorvex_buffer_t* b) {
  // A frame holds one extra buffer at a time, so an attached one has to be detached first. The
  // caller keeps its own reference.
  if (!f || !b || f->extra_info) return QUORVEX_E_INVALID_ARG;
  f->extra_info = quorvex_buffer_ref(b);
  return QUORVEX_OK;
}

quorvex_buffer_t* quorvex_frame_detach_extra_info(quorvex_frame_t* f) {
  if (!f) return nullptr;
  // The frame's reference passes to the caller, who must free it; the count does not change.
  quorvex_buffer_t* b = f->extra_info;
  f->extra_info = nullptr;
  return b;
}

// The returned pointer is borrowed, unlike the one from detach, and must not be freed without
// taking a reference.
quorvex_buffer_t* quorvex_frame_get_extra_info(const quorvex_frame_t* f) { return f ? f->extra_info : nullptr; }

int quorvex_frame_copy(const quorvex_frame_t* src, quorvex_frame_t** dst) {
  if (!src || !src->data || !dst) return QUORVEX_E_INVALID_ARG;
  bool made = false;
  if (!*dst) {
    *dst = quorvex_frame_alloc(quorvex_frame_mem_type(src), src->pixel_format, src->width, src->height, nullptr,
                               src->user_value);
    if (!*dst) return QUORVEX_E_OUT_OF_MEMORY;
    made = true;
  }
  const int status = copy_planes(src, *dst, nullptr);
  // Only a frame made here is freed, which also sets *dst back to null. A frame supplied by the
  // caller is kept, perhaps partly overwritten.
  if (status != 0 && made) quorvex_frame_free(dst);
  return status;
}

quorvex_frame_t* quorvex_frame_duplicate(const quorvex_frame_t* src) {
  quorvex_frame_t* out = nullptr;
  return quorvex_frame_copy(src, &out) == 0 ? out : nullptr;
}

int quorvex_frame_copy_async(const quorvex_frame_t* src, quorvex_frame_t** dst, quorvex_frame_copy_handle_t** handle) {
  if (!src || !src->data || !dst || !handle) return QUORVEX_E_INVALID_ARG;
  bool made = false;
  if (!*dst) {
    *dst = quorvex_frame_alloc(quorvex_frame_mem_type(src), src->pixel_format, src->width, src->height, nullptr,
                               src->user_value);
    if (!*dst) return QUORVEX_E_OUT_OF_MEMORY;
    made = true;
  }
  auto* h = static_cast<quorvex_frame_copy_handle_t*>(calloc(1, sizeof(quorvex_frame_copy_handle_t)));
  if (!h) {
    if (made) quorvex_frame_free(dst);
    return QUORVEX_E_FAIL;
  }
  const int status = copy_planes(src, *dst, h);
  if (status != 0) {
    // Some planes may have started before another failed. They are awaited before the handle is
    // freed, because they still use the wrappers inside it.
    for (auto* p : h->planes)
      if (p) quorvex_buffer_copy_await(p, nullptr);
    free(h);
    if (made) quorvex_frame_free(dst);
    return status;
  }
  h->src = src;
  h->dst = *dst;
  *handle = h;
  return QUORVEX_OK;
}

// Call this once per handle, since the handle is freed whether or not the copy worked. After a
// failure the destination frame still exists and remains the caller's to free.
int quorvex_frame_copy_await(quorvex_frame_copy_handle_t* h, quorvex_frame_t** dst) {
  if (!h) return QUORVEX_E_HANDLE;
  if (dst) *dst = h->dst;
  int status = 0;
  for (auto* p : h->planes)
    if (p) status |= quorvex_buffer_copy_await(p, nullptr);
  // A mapped frame already took its metadata from the source header when it was made, so there is
  // nothing to complete.
  if (status == 0 && !h->mapped) complete(h->src, h->dst);
  free(h);
  return status;
}

namespace {

// Shared by upload and download; a null handle means the copy is finished on return. The source
// must be in device memory for a download and in host memory for an upload.
int transfer(const quorvex_frame_t* frame, quorvex_frame_t** dst, quorvex_frame_copy_handle_t** handle, bool download) {
  const char* who = download ? "quorvex_frame_download" : "quorvex_frame_upload";
  if (!frame || !dst) return QUORVEX_E_INVALID_ARG;
  const uint32_t from = download ? QUORVEX_MEM_DEVICE : QUORVEX_MEM_HOST;
  const uint32_t to = download ? QUORVEX_MEM_HOST : QUORVEX_MEM_DEVICE;
  const uint32_t type = quorvex_frame_mem_type(frame);
  if (type != from) {
    const char* name = type == QUORVEX_MEM_HOST ? "host"
                       : quorvex_buffer_mem_device_name(frame->data) ? quorvex_buffer_mem_device_name(frame->data)
                                                                       : "unknown";
    if (download)
      QV_LOG(4, "[%s] Can not download input frame with memory type is: %s.\n", who, name);
    else
      QV_LOG(4, "[%s] Can not upload input frame with memory type is: %s.\n", who, name);
    return QUORVEX_E_INVALID_ARG;
  }
  // Mapping is tried only when the caller supplied no destination, because it produces a new
  // frame. A supplied frame is filled by copying and must already be in the target memory type.
  if (!*dst) {
    if (quorvex_frame_t* mapped = quorvex_frame_map(frame)) {
      *dst = mapped;
      if (download)
        QV_LOG(0, "[%s] Device support map operation, use map instead of download!\n", who);
      else
        QV_LOG(0, "[%s] Device support map operation, use map instead of upload\n", who);
      if (handle) {
        auto* h = static_cast<quorvex_frame_copy_handle_t*>(calloc(1, sizeof(quorvex_frame_copy_handle_t)));
        if (!h) return QUORVEX_E_FAIL;
        h->src = frame;
        h->dst = mapped;
        h->mapped = true;
        *handle = h;
      }
      return QUORVEX_OK;
    }
  } else if (quorvex_frame_mem_type(*dst) != to) {
    return QUORVEX_E_FAIL;
  }
  bool made = false;
  if (!*dst) {
    *dst = quorvex_frame_alloc(to, frame->pixel_format, frame->width, frame->height, nullptr, frame->user_value);
    if (!*dst) return QUORVEX_E_FAIL;
    made = true;
  }
  int status;
  if (handle) {
    auto* h = static_cast<quorvex_frame_copy_handle_t*>(calloc(1, sizeof(quorvex_frame_copy_handle_t)));
    if (!h) {
      status = QUORVEX_E_FAIL;
    } else {
      status = copy_planes(frame, *dst, h);
      if (status == 0) {
        h->src = frame;
        h->dst = *dst;
        *handle = h;
      } else {
        for (auto* p : h->planes)
          if (p) quorvex_buffer_copy_await(p, nullptr);
        free(h);
      }
    }
  } else {
    status = copy_planes(frame, *dst, nullptr);
  }
  if (status != 0 && made) quorvex_frame_free(dst);
  return status;
}

}  // namespace

int quorvex_frame_download(const quorvex_frame_t* f, quorvex_frame_t** dst) { return transfer(f, dst, nullptr, true); }
int quorvex_frame_upload(const quorvex_frame_t* f, quorvex_frame_t** dst) { return transfer(f, dst, nullptr, false); }
int quorvex_frame_download_async(const quorvex_frame_t* f, quorvex_frame_t** dst, quorvex_frame_copy_handle_t** h) {
  // Refused here because transfer would take a null handle as a request for a synchronous copy.
  if (!h) return QUORVEX_E_INVALID_ARG;
  return transfer(f, dst, h, true);
}
int quorvex_frame_upload_async(const quorvex_frame_t* f, quorvex_frame_t** dst, quorvex_frame_copy_handle_t** h) {
  if (!h) return QUORVEX_E_INVALID_ARG;
  return transfer(f, dst, h, false);
}

// Sets bytes, not pixels, through the device's own memset, so it fails for a buffer whose device
// has no plugin offering one.
int quorvex_frame_reset(quorvex_frame_t* f, int value) {
  if (!f || !f->data) return QUORVEX_E_INVALID_ARG;
  qv::FrameLayout l;
  if (!plane_geometry(f, &l)) return QUORVEX_E_INVALID_ARG;
  const quorvex_device_t& d = f->data->device;
  const auto* ops = d.plugin ? static_cast<const quorvex_device_ops_t*>(d.plugin->ops) : nullptr;
  if (!ops || !ops->memset) return QUORVEX_E_FAIL;
  if (quorvex_frame_is_contiguous(f)) {
    return ops->memset(d.instance, d.id, f->planes[0], value, (size_t)l.size) == 0 ? QUORVEX_OK : QUORVEX_E_FAIL;
  }
  int status = QUORVEX_OK;
  // Row by row, so that padding and, in a view, the parent's surrounding pixels stay untouched. A
  // failed row does not stop the rest.
  for (uint32_t p = 0; p < l.planes; ++p)
    for (uint32_t r = 0; r < l.rows[p]; ++r)
      if (ops->memset(d.instance, d.id, f->planes[p] + (uint64_t)r * f->strides[p], value, (size_t)l.row_bytes[p]) != 0)
        status = QUORVEX_E_FAIL;
  return status;
}

}  // extern "C"
