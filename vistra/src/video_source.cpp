// The facade's video source: frames of a video file or stream through the pipeline's video decoder.
#include <stdio.h>

#include <new>
#include <string>

#include "api/devod_api_c.h"
#include "codec_config.h"
#include "image_internal.h"
#include "sdk_init.h"

struct vistra_decoder {
  devod_video_handle_t video;
};

namespace vistra {
namespace {
// The pipeline's code for a source that failed while reading (any other failure reads as no frame).
constexpr int kReadFailed = static_cast<int>(0x84b10002u);
}  // namespace

}  // namespace vistra

using namespace vistra;

extern "C" {

int32_t vistra_decoder_create(const char* config, vistra_decoder_t** handle) {
  if (sdk_init() != 0) return -13;
  if (!config || !handle) return -1;
  std::string uri, decode_lib;
  const int rc = codec_config_members(config, "uri", &uri, "decode_lib", &decode_lib);
  if (rc == -2) fputs("config lost \"uri\" or \"decode_lib\"\n", stderr);
  if (rc != 0) return -1;
  vistra_decoder_t* cell = new (std::nothrow) vistra_decoder_t{nullptr};
  if (!cell || devod_video_create(uri.c_str(), "demuxer.qvp", decode_lib.c_str(), &cell->video) != 0) {
    delete cell;
    *handle = nullptr;
    return -4;
  }
  *handle = cell;
  return 0;
}

int32_t vistra_decoder_read(vistra_decoder_t* handle, vistra_image_t** image) {
  if (!handle) return -2;
  if (!image) return -1;
  quorvex_frame_t* frame = nullptr;
  const int rc = devod_video_get_frame(handle->video, &frame);
  if (rc == 0 && frame) {
    const int made = frame_to_image(frame, image);
    quorvex_frame_free(&frame);
    if (made != 0) *image = nullptr;
    return made == 0 ? 0 : -4;
  }
  quorvex_frame_free(&frame);
  *image = nullptr;
  return rc == kReadFailed ? -4 : 0;
}

int32_t vistra_decoder_destroy(vistra_decoder_t* handle) {
  if (!handle) return -1;
  devod_video_release(handle->video);
  delete handle;
  return 0;
}

}  // extern "C"
