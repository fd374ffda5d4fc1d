// The 12-bit IJG build keeps its own jpeglib.h (renamed symbols); this file alone sees it. Library errors leave
// through longjmp, so the functions that call into the library hold nothing that needs a destructor.
#include "jpeg12/jpeg12.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

// Sample type and library structures depend on this setting, so 8-bit headers would not fit the
// code below.
static_assert(BITS_IN_JSAMPLE == 12, "the 12-bit IJG headers must come first on this file's include path");

namespace brx {
namespace Jpeg12 {
namespace {

// `mgr` has to stay the first member: the library only knows its address, and the handlers cast
// that back to ErrorJump. FixedDest and MemSource rely on the same layout.
struct ErrorJump {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  int warnings;
};

// The library requires that error_exit does not return; the jump lands in the setjmp of encodeRows
// or decodeRows.
void onError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); }

// Corrupt-data warnings (level -1) fail a decode; trace messages are ignored. Nothing is printed.
void onMessage(j_common_ptr c, int level) {
  if (level < 0) ++reinterpret_cast<ErrorJump*>(c->err)->warnings;
}

void installErrors(ErrorJump& e) {
  // Fills in all default handlers, so the two replacements have to follow it.
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = onError;
  e.mgr.emit_message = onMessage;
  e.warnings = 0;
}

// Fixed destination: once full, the rest of the stream goes to a scratch block and the overflow is remembered.
struct FixedDest {
  jpeg_destination_mgr mgr;
  uint8_t* out;
  size_t capacity;
  bool overflow;
  JOCTET scratch[4096];
};

void destInit(j_compress_ptr c) {
  FixedDest* d = reinterpret_cast<FixedDest*>(c->dest);
  d->mgr.next_output_byte = d->out;
  d->mgr.free_in_buffer = d->capacity;
}
// The library calls this when the buffer is full. Returning TRUE lets compression run on into the
// scratch block, which is reused as often as needed, so nothing is written beyond `capacity`.
boolean destEmpty(j_compress_ptr c) {
  FixedDest* d = reinterpret_cast<FixedDest*>(c->dest);
  d->overflow = true;
  d->mgr.next_output_byte = d->scratch;
  d->mgr.free_in_buffer = sizeof d->scratch;
  return TRUE;
}
void destTerm(j_compress_ptr) {}

struct MemSource {
  jpeg_source_mgr mgr;
  bool ranOut;
};
const JOCTET kEoi[2] = {0xFF, JPEG_EOI};

void srcInit(j_decompress_ptr) {}
// The whole stream is supplied at the start, so a request for more means that it has ended.
boolean srcFill(j_decompress_ptr c) {
  MemSource* s = reinterpret_cast<MemSource*>(c->src);
  s->ranOut = true;  // a truncated stream: end it with an EOI marker and fail afterwards
  s->mgr.next_input_byte = kEoi;
  s->mgr.bytes_in_buffer = 2;
  return TRUE;
}
void srcSkip(j_decompress_ptr c, long n) {
  MemSource* s = reinterpret_cast<MemSource*>(c->src);
  if (n <= 0) return;
  // A skip beyond the end goes through srcFill and so marks the stream as truncated. With 4 bytes
  // left and 10 to skip, n drops to 6, then 4, then 2, and the last marker is consumed.
  while (size_t(n) > s->mgr.bytes_in_buffer) {
    n -= long(s->mgr.bytes_in_buffer);
    srcFill(c);
  }
  s->mgr.next_input_byte += n;
  s->mgr.bytes_in_buffer -= size_t(n);
}
void srcTerm(j_decompress_ptr) {}

size_t encodeRows(jpeg_compress_struct& c, ErrorJump& e, FixedDest& d, const uint16_t* samples, uint32_t w,
                  uint32_t h, int quality) {
  // The structures live in the caller's frame, so they keep their values after the jump and can
  // still be destroyed here.
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&c);
    return 0;
  }
  jpeg_create_compress(&c);
  c.dest = &d.mgr;
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // Chooses defaults from in_color_space, so the input description must be set before it and the
  // changes to the defaults after it.
  jpeg_set_defaults(&c);
  c.data_precision = 12;
  jpeg_set_quality(&c, quality, FALSE);
  jpeg_start_compress(&c, TRUE);
  JSAMPLE row[2048];
  while (c.next_scanline < c.image_height) {
    const uint16_t* src = samples + size_t(c.next_scanline) * w;
    // Only the low 12 bits are coded: 0x1234 is stored as 0x234.
    for (uint32_t x = 0; x < w; ++x) row[x] = JSAMPLE(src[x] & 0x0FFF);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  // Valid only after finishing, which writes out the remaining bytes. Capacity 1000 with 400 free
  // gives 600. After an overflow the free count belongs to the scratch block, so 0 is returned
  // instead.
  const size_t length = d.capacity - d.mgr.free_in_buffer;
  jpeg_destroy_compress(&c);
  return d.overflow ? 0 : length;
}

bool decodeRows(jpeg_decompress_struct& c, ErrorJump& e, MemSource& s, uint32_t w, uint32_t h, uint16_t* out) {
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_create_decompress(&c);
  c.src = &s.mgr;
  // Size, component count and precision must match exactly; a mismatch is refused before `out` is
  // touched.
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK || s.ranOut || c.image_width != w || c.image_height != h ||
      c.num_components != 1 || c.data_precision != 12) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  c.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&c);
  if (c.output_width != w || c.output_height != h || c.output_components != 1) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  JSAMPLE row[2048];
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[1] = {row};
    // Read before the call, because reading a line advances output_scanline.
    const JDIMENSION y = c.output_scanline;
    if (jpeg_read_scanlines(&c, rows, 1) != 1) break;
    uint16_t* dst = out + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) dst[x] = uint16_t(row[x]);
  }
  const bool complete = c.output_scanline == c.output_height;
  // Finishing with lines still unread is a library error, so an incomplete picture is only
  // destroyed.
  if (complete) jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  // A false result can still leave decoded rows in `out`, so callers must go by the return value.
  return complete && !s.ranOut && e.warnings == 0;
}

}  // namespace

size_t encode(const uint16_t* samples, uint32_t w, uint32_t h, int quality, uint8_t* out, size_t capacity) {
  // The width limit is the size of the row buffer in encodeRows. A result of 0 covers bad
  // arguments, library errors and a buffer that is too small.
  if (!samples || !out || w == 0 || h == 0 || w > 2048 || h > 65500 || capacity == 0) return 0;
  jpeg_compress_struct c;
  ErrorJump e;
  installErrors(e);
  c.err = &e.mgr;
  FixedDest d;
  d.mgr.init_destination = destInit;
  d.mgr.empty_output_buffer = destEmpty;
  d.mgr.term_destination = destTerm;
  d.out = out;
  d.capacity = capacity;
  d.overflow = false;
  return encodeRows(c, e, d, samples, w, h, quality);
}

bool decode(const uint8_t* data, size_t size, uint32_t w, uint32_t h, uint16_t* out) {
  // decodeRows has a row buffer of 2048 samples as well, so wider pictures are refused here.
  if (!data || !out || size == 0 || w == 0 || h == 0 || w > 2048 || h > 65500) return false;
  jpeg_decompress_struct c;
  ErrorJump e;
  installErrors(e);
  c.err = &e.mgr;
  MemSource s;
  s.mgr.init_source = srcInit;
  s.mgr.fill_input_buffer = srcFill;
  s.mgr.skip_input_data = srcSkip;
  s.mgr.resync_to_restart = jpeg_resync_to_restart;
  s.mgr.term_source = srcTerm;
  s.mgr.next_input_byte = data;
  s.mgr.bytes_in_buffer = size;
  s.ranOut = false;
  return decodeRows(c, e, s, w, h, out);
}

}  // namespace Jpeg12
}  // namespace brx
