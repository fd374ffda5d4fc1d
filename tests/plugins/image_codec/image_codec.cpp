// Stand-in image codecs for tests, one source built as two plug-ins with OpenCV inside:
//   IMAGE_CODEC_ROLE 1 "hidecoder": {"packet": packet of encoded bytes, ...} -> {"id", "image": frame}, the
//     picture as cv::imdecode gives it (GRAY for a grey JPEG, else BGR24); -1 when the bytes do not decode.
//   IMAGE_CODEC_ROLE 2 "hiencoder": {"image": frame, "quality": 1..100} -> {"id", "packet": JPEG bytes} by
//     cv::imencode; GRAY, BGR24 and BGRA frames are encoded as they are, others are first converted to BGR24.
// Both answer -1 for a request without its member and refuse device memory.
#include <string.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "quorvex.h"
#include "quorvex_annotator.h"
#include "quorvex_aux.h"

#ifndef IMAGE_CODEC_ROLE
// A build that sets no role gets the decoder. The role selects the plug-in name, the body of
// process and the registration symbol together, so those three must change as one.
#define IMAGE_CODEC_ROLE 1
#endif
#if IMAGE_CODEC_ROLE == 1
#define IMAGE_CODEC_NAME "hidecoder"
#else
#define IMAGE_CODEC_NAME "hiencoder"
#endif

namespace {

constexpr uint8_t kPacket = 3, kFrame = 4;

// Checks the ext type before handing out the raw pointer, because callers cast the result straight
// to a packet or a frame; the tag passed in must match that cast. The pointer is borrowed from the
// request, and process never frees it.
void* ext_of(const qvon_t* object, const char* key, uint8_t type) {
  const qvon_t* item = qvon_get_object_item(object, key);
  void* data = nullptr;
  if (qvon_get_ext_type(item) != type || qvon_get_ext_data(item, &data) != 0) return nullptr;
  return data;
}

// Called only once the output packet or frame exists, so the earlier failure returns have no
// response to delete.
qvon_t* answer_to(const qvon_t* request) {
  qvon_t* response = qvon_create_object();
  qvpi_resp(request, response);
  return response;
}

#if IMAGE_CODEC_ROLE == 1
int32_t process(void*, qvon_t* request, qvon_t** response) {
  const auto* packet = static_cast<const quorvex_packet_t*>(ext_of(request, "packet", kPacket));
  if (!packet || !packet->data || packet->size <= 0) return -1;
  cv::Mat picture;
  try {
    // The inner Mat is only a header over the packet's bytes, so nothing is copied before
    // decoding. IMREAD_UNCHANGED keeps a grey picture at one channel instead of expanding it to
    // BGR.
    picture = cv::imdecode(cv::Mat(1, packet->size, CV_8UC1, packet->data), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return -1;
  }
  // imdecode reports undecodable bytes with an empty Mat rather than an exception, so the catch
  // alone is not enough. Pictures with 16-bit samples or an alpha channel also end here, since
  // only GRAY and BGR24 are produced.
  if (picture.empty() || picture.depth() != CV_8U || (picture.channels() != 1 && picture.channels() != 3)) return -1;
  const uint32_t format = picture.channels() == 1 ? QUORVEX_PIX_FMT_GRAY : QUORVEX_PIX_FMT_BGR24;
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(0, format, picture.cols, picture.rows, strides, 0);
  if (!frame) return -4;
  const size_t row = picture.elemSize() * size_t(picture.cols);
  // Copied row by row because the frame's stride may exceed the pixel bytes: a BGR24 row 5 pixels
  // wide holds 15 bytes, whatever the stride. Widening y first keeps the offset out of 32-bit
  // arithmetic.
  for (int y = 0; y < picture.rows; ++y) memcpy(frame->planes[0] + int64_t(y) * frame->strides[0], picture.ptr(y), row);
  qvon_t* out = answer_to(request);
  qvon_add_item_to_object(out, "image", qvon_create_ext_object(kFrame, frame));
  quorvex_frame_free(&frame);
  *response = out;
  return 0;
}
#else
int32_t process(void*, qvon_t* request, qvon_t** response) {
  const auto* frame = static_cast<const quorvex_frame_t*>(ext_of(request, "image", kFrame));
  if (!frame || !frame->planes[0] || quorvex_frame_mem_type(frame) != 0) return -1;
  quorvex_frame_t* converted = nullptr;
  int type;
  switch (frame->pixel_format) {
    case QUORVEX_PIX_FMT_GRAY: type = CV_8UC1; break;
    case QUORVEX_PIX_FMT_BGR24: type = CV_8UC3; break;
    case QUORVEX_PIX_FMT_BGRA: type = CV_8UC4; break;
    default:
      if (quorvex_frame_cvt_color(frame, &converted, QUORVEX_PIX_FMT_BGR24) != 0 || !converted) return -1;
      // From here frame aliases converted, which stays null for the three formats encoded
      // directly. Only converted is ever freed, never the request's own frame.
      frame = converted;
      type = CV_8UC3;
  }
  int quality = int(qvon_get_int(qvon_get_object_item(request, "quality")));
  // Clamps to 1..100, so 0 becomes 1 and 250 becomes 100.
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  std::vector<uint8_t> bytes;
  bool encoded = false;
  try {
    // Wraps the pixels without copying, with the stride passed so that row padding is skipped;
    // converted must therefore outlive the imencode call.
    const cv::Mat picture(frame->height, frame->width, type, frame->planes[0], size_t(frame->strides[0]));
    encoded = cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  } catch (const cv::Exception&) {
    encoded = false;
  }
  quorvex_frame_free(&converted);
  if (!encoded || bytes.empty()) return -1;
  quorvex_packet_t* packet = quorvex_packet_alloc(int32_t(bytes.size()), 0, 0, 0, 0);
  if (!packet) return -4;
  memcpy(packet->data, bytes.data(), bytes.size());
  qvon_t* out = answer_to(request);
  qvon_add_item_to_object(out, "packet", qvon_create_ext_object(kPacket, packet));
  quorvex_packet_free(&packet);
  *response = out;
  return 0;
}
#endif

// Carries no state: its address merely serves as a non-null handle for open and install, which is
// why close has nothing to release.
int g_instance;
void* open(void*, const char* config) { return config ? &g_instance : nullptr; }
int32_t startup(void*, void*) { return 0; }
int32_t terminate(void*, void*) { return 0; }
void close(void*) {}
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};
const quorvex_plugin_t kPlugin = {IMAGE_CODEC_NAME, QUORVEX_PLUGIN_ANNOTATOR, version, version, install, uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return IMAGE_CODEC_NAME; }
#if IMAGE_CODEC_ROLE == 1
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_hidecoder() { return &kPlugin; }
#else
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_hiencoder() { return &kPlugin; }
#endif
