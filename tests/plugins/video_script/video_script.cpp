// Scripted video plug-ins for tests, one source built as two: the demuxer (VIDEO_SCRIPT_ROLE 1, plug-in
// "demuxer") and the decoder (role 2, plug-in "decoder").
//
// The demuxer's "filename" names a JSON script:
//   {"streams": [stream descriptions], "packets": [packet objects], "end_status": n, "open_fail": bool}
// Start-up writes a copy of "streams" to the response root whose address is its argument. Each request
// {"command": "packet"} answers the next packet object (with the request's "id"); a packet with
// "demux_status": n is answered with status n instead. After the last packet every request gives
// "end_status" (default 0x84B10003, end of file) and no answer. A script that cannot be read gives no handle.
//
// The decoder's configuration is the video stream's description (plus "plugin" and "plugin_lib"). Its
// "index" names the stream it was opened for; "codecpar" {"width", "height"} the frame size (default
// 16 x 16); "decoder_open_fail": true makes its open fail. A packet of another stream is refused (-1). A
// packet with "partial": true is kept back (status 0x84B10001); "decode_status": n answers n; any other
// packet completes a GRAY frame whose every byte is the packet's "fill", answered as "image". "decoded"
// counts the packets it accepted (answered in every reply) so tests can see what reached it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "quorvex.h"
#include "quorvex_annotator.h"

#ifndef VIDEO_SCRIPT_ROLE
#define VIDEO_SCRIPT_ROLE 1
#endif

namespace {

constexpr uint8_t kFrame = 4;
constexpr int32_t kNeedsMore = static_cast<int32_t>(0x84B10001u);
constexpr int32_t kEndOfFile = static_cast<int32_t>(0x84B10003u);

struct Demuxer {
  qvon_t* script = nullptr;
  const qvon_t* next = nullptr;
  int32_t end_status = kEndOfFile;
};

struct Decoder {
  int64_t index = 0;
  int32_t width = 16, height = 16;
  int64_t decoded = 0;
};

int64_t member_int(const qvon_t* object, const char* key, int64_t fallback) {
  const qvon_t* item = qvon_get_object_item(object, key);
  return item ? qvon_get_int(item) : fallback;
}

qvon_t* answer_to(const qvon_t* request) {
  qvon_t* response = qvon_create_object();
  qvpi_resp(request, response);
  return response;
}

#if VIDEO_SCRIPT_ROLE == 1
#define VIDEO_SCRIPT_NAME "demuxer"

std::string read_file(const char* path) {
  std::string text;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}


void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  const std::string text = read_file(qvon_get_string(qvon_get_object_item(c, "filename")));
  qvon_deep_delete(&c);
  qvon_t* script = text.empty() ? nullptr : qvon_parse(text.c_str());
  if (!qvon_is_object(script) || qvon_is_true(qvon_get_object_item(script, "open_fail"))) {
    qvon_deep_delete(&script);
    return nullptr;
  }
  auto* d = new Demuxer;
  d->script = script;
  d->next = qvon_child(qvon_get_object_item(script, "packets"));
  d->end_status = static_cast<int32_t>(member_int(script, "end_status", kEndOfFile));
  return d;
}

int32_t startup(void* handle, void* argument) {
  auto* d = static_cast<Demuxer*>(handle);
  if (argument) {
    const qvon_t* streams = qvon_get_object_item(d->script, "streams");
    *static_cast<qvon_t**>(argument) = streams ? qvon_duplicate(streams, 1) : qvon_create_array();
  }
  return 0;
}

int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  auto* d = static_cast<Demuxer*>(handle);
  const char* command = qvon_get_string(qvon_get_object_item(request, "command"));
  if (!command || strcmp(command, "packet") != 0) return -1;
  if (!d->next) return d->end_status;
  const qvon_t* packet = d->next;
  d->next = qvon_next(d->next);
  if (const qvon_t* status = qvon_get_object_item(packet, "demux_status")) return static_cast<int32_t>(qvon_get_int(status));
  qvon_t* out = answer_to(request);
  for (const qvon_t* m = qvon_child(packet); m; m = qvon_next(m))
    if (strcmp(qvon_key(m), "id") != 0) qvon_add_item_to_object(out, qvon_key(m), qvon_duplicate(m, 1));
  *response = out;
  return 0;
}

void close(void* handle) {
  auto* d = static_cast<Demuxer*>(handle);
  qvon_deep_delete(&d->script);
  delete d;
}
#else
#define VIDEO_SCRIPT_NAME "decoder"

void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  if (!qvon_is_object(c) || qvon_is_true(qvon_get_object_item(c, "decoder_open_fail"))) {
    qvon_deep_delete(&c);
    return nullptr;
  }
  auto* d = new Decoder;
  d->index = member_int(c, "index", 0);
  const qvon_t* par = qvon_get_object_item(c, "codecpar");
  d->width = static_cast<int32_t>(member_int(par, "width", 16));
  d->height = static_cast<int32_t>(member_int(par, "height", 16));
  qvon_deep_delete(&c);
  return d;
}

int32_t startup(void*, void*) { return 0; }

int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  auto* d = static_cast<Decoder*>(handle);
  if (member_int(request, "stream_id", -1) != d->index) return -1;
  ++d->decoded;
  qvon_t* out = answer_to(request);
  qvon_add_item_to_object(out, "decoded", qvon_create_int(d->decoded));
  *response = out;
  if (const qvon_t* status = qvon_get_object_item(request, "decode_status")) return static_cast<int32_t>(qvon_get_int(status));
  if (qvon_is_true(qvon_get_object_item(request, "partial"))) return kNeedsMore;
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, d->width, d->height, strides, 0);
  if (!frame) return -4;
  const int fill = static_cast<int>(member_int(request, "fill", 0));
  for (int32_t y = 0; y < d->height; ++y) memset(frame->planes[0] + int64_t(y) * frame->strides[0], fill, size_t(d->width));
  qvon_add_item_to_object(out, "image", qvon_create_ext_object(kFrame, frame));
  quorvex_frame_free(&frame);
  return 0;
}

void close(void* handle) { delete static_cast<Decoder*>(handle); }
#endif

int32_t terminate(void*, void*) { return 0; }
int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};
const quorvex_plugin_t kPlugin = {VIDEO_SCRIPT_NAME, QUORVEX_PLUGIN_ANNOTATOR, version, version, install, uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return VIDEO_SCRIPT_NAME; }
#if VIDEO_SCRIPT_ROLE == 1
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_demuxer() { return &kPlugin; }
#else
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_decoder() { return &kPlugin; }
#endif
