// Whole-file reader for the aspect configuration and the model containers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core_internal.h"

// Reads a file in one go into the caller's buffer or a malloc'd one, or reports just its length
// when buffer is null; an empty file is refused as malformed.
extern "C" int load_whole_file(const char* path, uint8_t** buffer, size_t* size) {
  if (!path || (!buffer && !size)) return QUORVEX_E_INVALID_ARG;
  FILE* f = fopen(path, "rb");
  if (!f) {
    QVC_LOG(4, "Can not find %s!\n", path);
    return QUORVEX_E_FILE_NOT_FOUND;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length <= 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return QUORVEX_E_MALFORMED_FILE;
  }
  if (!buffer || !*buffer) {
    if (!buffer) {
      *size = (size_t)length;
      fclose(f);
      return QUORVEX_OK;
    }
  }
  uint8_t* target = nullptr;
  // With a capacity of 10 and a 24-byte file, a new block is allocated and *buffer redirected to
  // it; the old block stays the caller's to free.
  if (*buffer && size && *size >= (size_t)length) {
    target = *buffer;
  } else {
    target = static_cast<uint8_t*>(malloc((size_t)length));
    if (!target) {
      fclose(f);
      QVC_LOG(4, "Can not load %s!\n", path);
      return QUORVEX_E_OUT_OF_MEMORY;
    }
  }
  memset(target, 0, (size_t)length);
  const size_t got = fread(target, 1, (size_t)length, f);
  fclose(f);
  if (size) *size = got;
  *buffer = target;
  return QUORVEX_OK;
}
