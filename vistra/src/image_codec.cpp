// The facade's image decoder and encoder: annotator plug-ins of the SDK, accepted only under the names on
// the two codec lists. Every message goes to the standard error stream.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "codec_config.h"
#include "image_internal.h"
#include "quorvex.h"
#include "quorvex_annotator.h"
#include "sdk_init.h"

// Decodes and encodes pictures through an SDK annotator held by each handle. Creation brings up
// the framework, takes the codec name from the configuration and opens it only if it is on the
// matching list. Each decode or encode builds a request object, runs the annotator, copies the
// picture or packet out of the response and then deletes both objects. The file functions add
// reading or writing around these memory functions.
struct vistra_imdecoder {
  quorvex_annotator_t* annotator;
};
struct vistra_imencoder {
  quorvex_annotator_t* annotator;
};

namespace vistra {
namespace {

// Type tags of the objects carried in requests and responses; response_ext compares them before a
// pointer is cast to a packet or a frame.
constexpr uint8_t kQvonPacket = 3;
constexpr uint8_t kQvonFrame = 4;
const std::vector<std::string> kDecoders = {"hidecoder"};
const std::vector<std::string> kEncoders = {"hiencoder"};

bool listed(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& n : list)
    if (n == name) return true;
  return false;
}

// Reads the configuration's codec name and opens its annotator: 0, -1 for a refused configuration, -4 when
// the annotator cannot be opened.
int open_codec(const char* config, const char* key, const std::vector<std::string>& list, const char* open_config,
               const char* open_error, quorvex_annotator_t** annotator) {
  std::string name;
  const int rc = codec_config_members(config, key, &name);
  // Only a missing key gets a message here, but every non-zero code is reported to the caller as
  // -1.
  if (rc == -2) fprintf(stderr, "config lost \"%s\"\n", key);
  if (rc != 0) return -1;
  // The list is checked before the open, so a name from the configuration cannot make the
  // framework open some other annotator.
  if (!listed(list, name)) {
    fprintf(stderr, "%s is not supported\n", name.c_str());
    return -1;
  }
  *annotator = quorvex_annotator_open(name.c_str(), open_config);
  if (!*annotator) {
    fputs(open_error, stderr);
    return -4;
  }
  return 0;
}

// The creating function of both codec handles.
template <class Cell>
int create_codec(const char* config, Cell** handle, const char* null_message, const char* key,
                 const std::vector<std::string>& list, const char* open_config, const char* open_error) {
  // The framework must be up before an annotator can be opened; its failure has a code of its own,
  // -13, and is tested even before the arguments.
  if (sdk_init() != 0) return -13;
  if (!config || !handle) {
    fputs(null_message, stderr);
    return -1;
  }
  Cell* cell = new (std::nothrow) Cell{nullptr};
  if (!cell) return -4;
  // The annotator goes straight into the new cell. If it cannot be opened the cell is deleted and
  // the caller's handle becomes null.
  const int rc = open_codec(config, key, list, open_config, open_error, &cell->annotator);
  if (rc != 0) {
    delete cell;
    *handle = nullptr;
    return rc;
  }
  *handle = cell;
  return 0;
}

template <class Cell>
int destroy_codec(Cell* handle, const char* null_message) {
  if (!handle) {
    fputs(null_message, stderr);
    return -1;
  }
  // The annotator is closed before its cell goes, since the cell holds the pointer to it.
  if (handle->annotator) quorvex_annotator_close(&handle->annotator);
  delete handle;
  return 0;
}

// Null when the tag differs or the data cannot be fetched. The pointer leads into the response, so
// callers finish with it before they delete the response.
void* response_ext(const qvon_t* response, const char* key, uint8_t type) {
  const qvon_t* item = qvon_get_object_item(response, key);
  void* data = nullptr;
  if (qvon_get_ext_type(item) != type || qvon_get_ext_data(item, &data) != 0) return nullptr;
  return data;
}

// The whole of a regular file in memory. A pipe or device (which cannot be sized by seeking, and may block
// at open) and a file of 2 GiB or more are refused. 0, or -4 after a message.
int read_whole_file(const char* path, std::vector<uint8_t>* bytes) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the S_ISREG test below then
  // refuses it.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "Can't open %s\n", path);
    return -4;
  }
  struct stat st;
  const off_t end = (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? lseek(fd, 0, SEEK_END) : off_t(-1);
  // The limit keeps the length within int32_t, which vistra_imdecoder_read casts it to.
  if (end < 0 || end > off_t(INT32_MAX)) {
    fprintf(stderr, "%s is not a seekable file below 2 GiB\n", path);
    close(fd);
    return -4;
  }
  bytes->resize(size_t(end));
  size_t got = 0;
  while (got < bytes->size()) {
    // pread takes an explicit offset, so it does not matter that the seek above left the file
    // position at the end.
    const ssize_t n = pread(fd, bytes->data() + got, bytes->size() - got, off_t(got));
    // A read interrupted by a signal is repeated. End of file or another error leaves the loop,
    // and the length check below then reports a file that shrank or failed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got != bytes->size()) {
    fprintf(stderr, "Can't read %s\n", path);
    return -4;
  }
  return 0;
}

bool has_jpeg_extension(const char* path) {
  for (const char* ext : {".jpg", ".JPG", ".jpeg", ".JPEG"})
    if (strstr(path, ext)) return true;
  return false;
}

// Writes through a temporary file beside the target, renamed into place, so a failed write never leaves a
// cut-off picture under the caller's name.
int write_file(const char* path, const uint8_t* data, int32_t length) {
  // Beside the target means on the same file system in the usual case, which rename() needs.
  const std::string temporary = std::string(path) + ".part";
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "Can't open %s\n", path);
    return -4;
  }
  const bool written = fwrite(data, 1, size_t(length), f) == size_t(length);
  // fclose() writes out what is still buffered, so a full disk may show up only here. It runs even
  // after a short write, so the stream is closed either way.
  const bool closed = fclose(f) == 0;
  if (!written || !closed || rename(temporary.c_str(), path) != 0) {
    fprintf(stderr, "Can't write %s\n", path);
    // Removes the partial file; whatever stood under the target name before stays as it was.
    unlink(temporary.c_str());
    return -4;
  }
  return 0;
}

}  // namespace
}  // namespace vistra

using namespace vistra;

extern "C" {

int32_t vistra_imdecoder_create(const char* config, vistra_imdecoder_t** handle) {
  return create_codec(config, handle, "config and handle cannot be NULL\n", "decode_lib", kDecoders,
                      "{\"codecpar\": {\"codec_id\": 7}, \"stream_id\": 0, \"type\": 0}", "open decoder err\n");
}

// Every failure gives -4, bad arguments included. On success the image is a copy of its own,
// released with vistra_image_release.
int32_t vistra_imdecoder_decode(vistra_imdecoder_t* handle, const uint8_t* data, int32_t length,
                                vistra_image_t** image) {
  if (!handle || !handle->annotator || !data || !image || length <= 0) {
    fputs("handle ,image and buf cannot be NULL,len should be biger than 0\n", stderr);
    return -4;
  }
  // The packet views the caller's bytes; nothing is copied and nothing freed with it.
  quorvex_packet_t* packet = quorvex_packet_make(const_cast<uint8_t*>(data), length, 0, 0, 0, 0, nullptr, nullptr);
  if (!packet) return -4;
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "flags", qvon_create_int(0));
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_add_item_to_object(request, "packet", qvon_create_ext_object(kQvonPacket, packet));
  qvon_add_item_to_object(request, "stream_id", qvon_create_int(0));
  quorvex_packet_free(&packet);
  qvon_t* response = nullptr;
  const int rc = quorvex_annotator_process(handle->annotator, request, &response);
  int result = -4;
  if (rc != 0) {
    fprintf(stderr, "decoder image err, ret = %d\n", rc);
  } else if (const auto* frame = static_cast<const quorvex_frame_t*>(response_ext(response, "image", kQvonFrame))) {
    // Copies the picture while the response that carries the frame still exists; the deletes below
    // must stay after it.
    result = frame_to_image(frame, image) == 0 ? 0 : -4;
  } else {
    fputs("decoder image err, frame is null\n", stderr);
  }
  qvon_deep_delete(&request);
  qvon_deep_delete(&response);
  return result;
}

int32_t vistra_imdecoder_read(vistra_imdecoder_t* handle, const char* path, vistra_image_t** image) {
  if (!handle || !path || !image) {
    fputs("handle and image cannot be NULL\n", stderr);
    return -1;
  }
  if (!has_jpeg_extension(path)) {
    fputs("the image format is not supported\n", stderr);
    return -4;
  }
  std::vector<uint8_t> bytes;
  if (read_whole_file(path, &bytes) != 0) return -4;
  // An empty file arrives here with length 0 and is refused by the decoder's argument check.
  if (vistra_imdecoder_decode(handle, bytes.data(), int32_t(bytes.size()), image) != 0) {
    fprintf(stderr, "decoder image %s err \n", path);
    return -4;
  }
  return 0;
}

int32_t vistra_imdecoder_destroy(vistra_imdecoder_t* handle) {
  return destroy_codec(handle, "decoder handle cannot be NULL\n");
}

int32_t vistra_imencoder_create(const char* config, vistra_imencoder_t** handle) {
  return create_codec(config, handle, "handle and config cannot be NULL\n", "encode_lib", kEncoders, "{\"type\": 0}",
                      "open encoder err\n");
}

// On success the caller owns the data block and frees it with free(), as vistra_imencoder_write
// does. On failure neither output is written.
int32_t vistra_imencoder_encode(vistra_imencoder_t* handle, const vistra_image_t* image, uint8_t** data,
                                int32_t* length, int32_t quality) {
  if (!handle || !handle->annotator || !image || !data || !length) {
    fputs("handle , image and buf cannot be NULL\n", stderr);
    return -1;
  }
  // Fails for an image that image_check refuses, such as one narrower than 8 pixels, and the
  // caller gets -1.
  quorvex_frame_t* frame = image_to_frame(image);
  if (!frame) return -1;
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_add_item_to_object(request, "image", qvon_create_ext_object(kQvonFrame, frame));
  qvon_add_item_to_object(request, "quality", qvon_create_int(quality));
  qvon_t* response = nullptr;
  const int rc = quorvex_annotator_process(handle->annotator, request, &response);
  int result = -4;
  if (rc != 0) {
    fprintf(stderr, "encoder image err, ret = %d\n", rc);
  } else {
    const auto* packet = static_cast<const quorvex_packet_t*>(response_ext(response, "packet", kQvonPacket));
    // Null for a missing or empty packet and for a failed allocation alike, so all three end in
    // the message below and -4.
    uint8_t* block = (packet && packet->data && packet->size > 0) ? static_cast<uint8_t*>(malloc(size_t(packet->size)))
                                                                  : nullptr;
    if (block) {
      memcpy(block, packet->data, size_t(packet->size));
      *data = block;
      *length = packet->size;
      result = 0;
    } else {
      fputs("encoder image err, packet is null\n", stderr);
    }
  }
  qvon_deep_delete(&request);
  qvon_deep_delete(&response);
  // The frame borrows the image's memory and goes last, after the request and response that may
  // refer to it.
  image_frame_free(frame);
  return result;
}

int32_t vistra_imencoder_write(vistra_imencoder_t* handle, const vistra_image_t* image, const char* path,
                               int32_t quality) {
  if (!handle || !image || !path) {
    fputs("handle and image cannot be NULL\n", stderr);
    return -1;
  }
  uint8_t* data = nullptr;
  int32_t length = 0;
  if (vistra_imencoder_encode(handle, image, &data, &length, quality) != 0) {
    fputs("encoder image err \n", stderr);
    return -4;
  }
  // The encoded block is freed whether or not the write succeeds, and the write's code is what the
  // caller gets.
  const int rc = write_file(path, data, length);
  free(data);
  return rc;
}

int32_t vistra_imencoder_destroy(vistra_imencoder_t* handle) { return destroy_codec(handle, "handle cannot be NULL\n"); }

}  // extern "C"
