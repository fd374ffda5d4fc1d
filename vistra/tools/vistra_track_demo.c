/* vistra-track-demo --model <container> --frames <folder of 16-bit frames>
 * Runs the facade's tracker with the detector plug-in over a folder of 16-bit thermal frames (binary PGM,
 * centi-kelvin samples, taken in name order): each frame becomes an 8-bit picture of the 20 °C .. 40 °C window
 * (what the synthetic model containers respond to; a histogram-equalised picture spreads the background over
 * the whole grey range), is tracked, and every tracked face gets a temperature estimate from the raw frame.
 * Prints per frame: "frame <n> tracks <count>", then "  track <id> box <left>,<top>,<right>,<bottom>
 * temperature <°C>" per target and "  ended <id>" per ended track. */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pyro_cli.h"
#include "vistra.h"

typedef struct {
  int32_t width;
  int32_t height;
  uint16_t* raw;
} frame16_t;

static const char kUsage[] =
    "usage: vistra-track-demo --model <container> --frames <folder of 16-bit PGM frames>\n"
    "Tracks the faces of each frame (binary PGM, centi-kelvin samples, in name order) with the facade's\n"
    "tracker and the detector plug-in, and prints each frame's tracks with their boxes and temperatures.\n";

static int usage(void) {
  fputs(kUsage, stderr);
  return 2;
}

/* The next header number of a PGM, past white space and comments; -1 when there is none. */
static long header_number(FILE* f) {
  int c = fgetc(f);
  while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = fgetc(f);
    c = fgetc(f);
  }
  long v = 0;
  int digits = 0;
  while (c >= '0' && c <= '9' && digits < 9) {
    v = v * 10 + (c - '0');
    ++digits;
    c = fgetc(f);
  }
  return digits ? v : -1;
}

/* 0 with the frame read, -1 for a file that is no 16-bit binary PGM of a sensible size. */
static int read_pgm16(const char* path, frame16_t* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  char magic[2];
  int ok = fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && magic[1] == '5';
  const long w = ok ? header_number(f) : -1, h = ok ? header_number(f) : -1, maxval = ok ? header_number(f) : -1;
  ok = ok && w >= 8 && h >= 8 && w <= 16384 && h <= 16384 && maxval > 255 && maxval <= 65535;
  uint8_t* bytes = ok ? malloc((size_t)w * (size_t)h * 2) : NULL;
  ok = ok && bytes && fread(bytes, 2, (size_t)w * (size_t)h, f) == (size_t)w * (size_t)h;
  fclose(f);
  out->raw = ok ? malloc((size_t)w * (size_t)h * sizeof(uint16_t)) : NULL;
  if (!out->raw) {
    free(bytes);
    return -1;
  }
  for (size_t i = 0; i < (size_t)w * (size_t)h; ++i) out->raw[i] = (uint16_t)(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  free(bytes);
  out->width = (int32_t)w;
  out->height = (int32_t)h;
  return 0;
}

/* The 20 °C .. 40 °C window on 0 .. 255, clamped. */
static int window_picture(const frame16_t* frame, vistra_image_t** out) {
  vistra_image_t* image = NULL;
  const int rc = vistra_image_allocate(frame->width, frame->height, frame->width, VISTRA_PIXEL_GREY, &image);
  if (rc != 0) return rc;
  for (int32_t y = 0; y < frame->height; ++y) {
    for (int32_t x = 0; x < frame->width; ++x) {
      const double milli = frame->raw[(size_t)y * (size_t)frame->width + (size_t)x] * 10.0 - 273150.0;
      const double grey = (milli - 20000.0) * 255.0 / 20000.0 + 0.5;
      image->data[(size_t)y * (size_t)image->stride + (size_t)x] =
          (uint8_t)(grey < 0 ? 0 : grey > 255 ? 255 : grey);
    }
  }
  *out = image;
  return 0;
}

static int by_name(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

/* The ".pgm" names of the folder in name order; the count through `count`. */
static char** frame_names(const char* folder, size_t* count) {
  DIR* dir = opendir(folder);
  if (!dir) return NULL;
  char** names = NULL;
  size_t n = 0, room = 0;
  for (struct dirent* e = readdir(dir); e; e = readdir(dir)) {
    const size_t len = strlen(e->d_name);
    if (len < 5 || strcmp(e->d_name + len - 4, ".pgm") != 0) continue;
    if (n == room) {
      room = room ? room * 2 : 64;
      char** grown = realloc(names, room * sizeof(char*));
      if (!grown) break;
      names = grown;
    }
    names[n] = strdup(e->d_name);
    if (names[n]) ++n;
  }
  closedir(dir);
  if (names) qsort(names, n, sizeof(char*), by_name);
  *count = n;
  return names;
}

/* The tracker's configuration with the model path as a JSON string. */
static char* tracker_config(const char* model) {
  const char* head = "{\"drovak\": \"";
  const char* tail = "\", \"param\": {\"min_face_size\": 16, \"max_face_size\": 200}}";
  char* text = malloc(strlen(head) + 6 * strlen(model) + strlen(tail) + 1);
  if (!text) return NULL;
  char* p = text + sprintf(text, "%s", head);
  for (const unsigned char* s = (const unsigned char*)model; *s; ++s) {
    if (*s == '"' || *s == '\\') p += sprintf(p, "\\%c", *s);
    else if (*s < 0x20) p += sprintf(p, "\\u%04x", *s);
    else *p++ = (char)*s;
  }
  strcpy(p, tail);
  return text;
}

int main(int argc, char** argv) {
  const char* model = NULL;
  const char* folder = NULL;
  if (pyro_cli_answer(argc, argv, "vistra-track-demo", kUsage)) return 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--model") == 0 && i + 1 < argc) model = argv[++i];
    else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) folder = argv[++i];
    else return usage();
  }
  if (!model || !folder) return usage();
  size_t count = 0;
  char** names = frame_names(folder, &count);
  if (!names || count == 0) {
    fprintf(stderr, "vistra-track-demo: no .pgm frames in %s\n", folder);
    free(names);
    return 1;
  }
  char* config = tracker_config(model);
  vistra_tracker_t* tracker = NULL;
  vistra_temperature_t* temperature = NULL;
  int rc = config ? vistra_tracker_create(config, &tracker) : -4;
  free(config);
  if (rc != 0) {
    fprintf(stderr, "vistra-track-demo: tracker not created (%d)\n", rc);
    return 1;
  }
  /* The frames hold centi-kelvin: alpha and beta turn them into degrees Celsius. */
  rc = vistra_temperature_create("{\"alpha\": 0.01, \"beta\": -273.15}", &temperature);
  if (rc != 0) {
    fprintf(stderr, "vistra-track-demo: temperature pipeline not created (%d)\n", rc);
    vistra_tracker_destroy(tracker);
    return 1;
  }
  int status = 0;
  for (size_t k = 0; k < count && status == 0; ++k) {
    char path[4096];
    frame16_t frame = {0, 0, NULL};
    if (snprintf(path, sizeof path, "%s/%s", folder, names[k]) >= (int)sizeof path || read_pgm16(path, &frame) != 0) {
      fprintf(stderr, "vistra-track-demo: %s/%s is no 16-bit PGM frame\n", folder, names[k]);
      status = 1;
      break;
    }
    vistra_image_t* grey = NULL;
    vistra_target_t* targets = NULL;
    vistra_track_end_t* ended = NULL;
    float* temps = NULL;
    int32_t n = 0, m = 0, t = 0;
    rc = window_picture(&frame, &grey);
    if (rc == 0) rc = vistra_tracker_track(tracker, grey, &targets, &n, &ended, &m);
    if (rc == 0)
      rc = vistra_temperature_estimate(temperature, frame.raw, 0, frame.width, frame.height, frame.width, targets, n,
                                       ended, m, &temps, &t);
    if (rc != 0 || t != n) {
      fprintf(stderr, "vistra-track-demo: frame %zu failed (%d)\n", k, rc);
      status = 1;
    } else {
      printf("frame %zu tracks %d\n", k, n);
      for (int32_t i = 0; i < n; ++i)
        printf("  track %d box %d,%d,%d,%d temperature %.2f\n", targets[i].track_id, targets[i].left, targets[i].top,
               targets[i].right, targets[i].bottom, temps[i]);
      for (int32_t i = 0; i < m; ++i) printf("  ended %d\n", ended[i].track_id);
    }
    vistra_temperature_release_result(temps);
    vistra_tracker_release_result(NULL, targets, ended);
    vistra_image_release(grey);
    free(frame.raw);
  }
  for (size_t k = 0; k < count; ++k) free(names[k]);
  free(names);
  vistra_temperature_destory(temperature);
  vistra_tracker_destroy(tracker);
  return status;
}
