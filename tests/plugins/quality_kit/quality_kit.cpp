// The analysis modules' test annotators: one source built under every plug-in name, its role from
// QUALITY_KIT_ROLE. Every answer is computed from the request (and the kit settings), one per request target:
//   1 aligner: a fixed 106-point face template fitted into each target's "roi" box: {"id", "label",
//     "confidence": the target's confidence, "key_points": ARR of 106 float points, "occlusion": ARR of 106
//     floats, each the first-plane byte of the target's "image" under the point / 255 ("point_score": v
//     gives every point v)}. The inner lips stand "mouth_open" (default 0) of the outer lips' height apart.
//   2 head pose: {"yaw": 90 x (2 x (nose tip x - jaw start x) / jaw width - 1) from the target's
//     "key_points" (0 for the template), "pitch": 0, "roll": 0}; "yaw", "pitch", "roll" settings override.
//   3 eye state: {"left_open_score" 0.9, "left_valid_score" 0.8, "right_open_score" 0.7,
//     "right_valid_score" 0.6}; settings of those names override.
//   4 blur, 5 veskar: "blur" (4) or "quality" (5) = the mean absolute difference of horizontal neighbours of
//     the first plane inside "roi" of "image", / 255; a "score" setting overrides.
//   6 segmentor: "semantic_map": a grey frame of the image's size, 1 where the first-plane byte is at or
//     above "threshold" (default 128), else 0.
// Settings come from the member "kit" of the model entry; faults among them: "status": n (the process
// status), "open_fail", "drop_targets", "extra_target" (one answer more than asked), "points": n (key points
// per face), "no_occlusion", "nan" (key points NaN), "offset_x": dx (added to every key point's x),
// "drop_map". qkit_log(clear) gives the lines "<name> <targets> <keys of the first target>" of each process
// call ("none" for a request without "targets").
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "quorvex.h"
#include "quorvex_annotator.h"
#include "../qvpi_batch.h"

#ifndef QUALITY_KIT_NAME
#define QUALITY_KIT_NAME quality_kit
#endif
#ifndef QUALITY_KIT_ROLE
#define QUALITY_KIT_ROLE 1
#endif
#define QKIT_TEXT2(x) #x
#define QKIT_TEXT(x) QKIT_TEXT2(x)
#define QKIT_JOIN2(a, b) a##b
#define QKIT_JOIN(a, b) QKIT_JOIN2(a, b)

namespace {

constexpr uint8_t kFrame = 4, kPoint2f = 9, kArea = 11, kArray = 12;
const char* const kName = QKIT_TEXT(QUALITY_KIT_NAME);

struct Point {
  float x, y;
};

struct Settings {
  int32_t status = 0;
  bool drop_targets = false, extra_target = false, no_occlusion = false, nan = false, drop_map = false;
  int points = 106;
  double mouth_open = 0.0, offset_x = 0.0;
  bool has_point_score = false;
  double point_score = 0.0;
  qvon_t* overrides = nullptr;  // the "kit" object
  int threshold = 128;
};

std::mutex g_log_mutex;
std::string g_log;

// ------------------------------------------------------------------ the face template

// Key points of a face in its box, x and y in 0..1 of the box's width and height.
std::vector<Point> face_template(double mouth_open) {
  std::vector<Point> p(106);
  const double pi = 3.14159265358979323846;
  for (int k = 0; k <= 32; ++k) {  // jaw: from the first ear down round the chin to the second
    const double t = pi - k * pi / 32;
    p[k] = {static_cast<float>(0.5 + 0.5 * cos(t)), static_cast<float>(0.30 + 0.70 * sin(t))};
  }
  for (int k = 0; k < 5; ++k) {  // brows, upper edges
    p[33 + k] = {0.15f + 0.0625f * k, 0.22f - (k == 2 ? 0.02f : 0.0f)};
    p[38 + k] = {0.60f + 0.0625f * k, 0.22f - (k == 2 ? 0.02f : 0.0f)};
  }
  for (int k = 0; k < 4; ++k) {  // brows, lower edges
    p[64 + k] = {0.18f + 0.066f * k, 0.25f};
    p[68 + k] = {0.62f + 0.066f * k, 0.25f};
  }
  for (int k = 0; k < 4; ++k) p[43 + k] = {0.5f, 0.30f + 0.07f * k};  // nose bridge, 43 at its top
  for (int k = 0; k < 5; ++k) p[47 + k] = {0.42f + 0.04f * k, k == 2 ? 0.60f : 0.58f};  // nose base, 49 mid
  p[78] = {0.47f, 0.33f};
  p[79] = {0.53f, 0.33f};
  p[80] = {0.44f, 0.40f};
  p[81] = {0.56f, 0.40f};
  p[82] = {0.40f, 0.55f};
  p[83] = {0.60f, 0.55f};
  const Point eye[10] = {{-0.08f, 0.0f}, {-0.04f, -0.02f}, {0.04f, -0.02f}, {0.08f, 0.0f}, {0.04f, 0.02f},
                         {-0.04f, 0.02f}, {0.0f, -0.03f}, {0.0f, 0.03f}, {0.0f, 0.0f}, {0.0f, 0.005f}};
  const int first[10] = {52, 53, 54, 55, 56, 57, 72, 73, 74, 104};
  const int second[10] = {58, 59, 60, 61, 62, 63, 75, 76, 77, 105};
  for (int k = 0; k < 10; ++k) {
    p[first[k]] = {0.30f + eye[k].x, 0.35f + eye[k].y};
    p[second[k]] = {0.70f + eye[k].x, 0.35f + eye[k].y};
  }
  // Outer lips: corners 84 and 90 on the line y = 0.78, upper 85..89, lower 91..95.
  const float outer_x[12] = {0.35f, 0.40f, 0.44f, 0.50f, 0.56f, 0.60f, 0.65f, 0.60f, 0.56f, 0.50f, 0.44f, 0.40f};
  const float outer_y[12] = {0.78f, 0.75f, 0.74f, 0.73f, 0.74f, 0.75f, 0.78f, 0.82f, 0.84f, 0.85f, 0.84f, 0.82f};
  for (int k = 0; k < 12; ++k) p[84 + k] = {outer_x[k], outer_y[k]};
  // Inner lips: 96 and 100 the corners, 97/103, 98/102, 99/101 the pairs above each other, their gap
  // mouth_open times the outer pair's height, centred on the outer pair.
  p[96] = {0.38f, 0.78f};
  p[100] = {0.62f, 0.78f};
  const int upper[3] = {97, 98, 99}, lower[3] = {103, 102, 101}, outer_up[3] = {86, 87, 88}, outer_low[3] = {94, 93, 92};
  for (int k = 0; k < 3; ++k) {
    const Point a = p[outer_up[k]], b = p[outer_low[k]];
    const double mid = (a.y + b.y) / 2, half = mouth_open * (b.y - a.y) / 2;
    p[upper[k]] = {a.x, static_cast<float>(mid - half)};
    p[lower[k]] = {a.x, static_cast<float>(mid + half)};
  }
  return p;
}

// ------------------------------------------------------------------ reading the request

const quorvex_frame_t* frame_of(const qvon_t* item) {
  void* data = nullptr;
  if (qvon_get_ext_type(item) != kFrame || qvon_get_ext_data(item, &data) != 0) return nullptr;
  const auto* f = static_cast<const quorvex_frame_t*>(data);
  if (!f || !f->planes[0] || f->width <= 0 || f->height <= 0 || quorvex_frame_mem_type(f) != 0) return nullptr;
  return f;
}

struct Box {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

Box box_of(const qvon_t* target) {
  Box b;
  int32_t v[4] = {0, 0, 0, 0};
  void* out = v;
  const qvon_t* roi = qvon_get_object_item(target, "roi");
  if (qvon_get_ext_type(roi) == kArea && qvon_get_ext_data(roi, &out) == 0) b = {v[0], v[1], v[2], v[3]};
  return b;
}

std::vector<Point> points_of(const qvon_t* target) {
  std::vector<Point> out;
  void* data = nullptr;
  const qvon_t* item = qvon_get_object_item(target, "key_points");
  if (qvon_get_ext_type(item) != kArray || qvon_get_ext_data(item, &data) != 0 || !data) return out;
  const auto* array = static_cast<const quorvex_array_t*>(data);
  if (array->element_size != sizeof(Point) || !array->data) return out;
  const auto* p = static_cast<const Point*>(array->data);
  out.assign(p, p + array->count);
  return out;
}

// Bytes per pixel of the first plane of the packed formats (1 for the planar ones' luma).
int pixel_bytes(const quorvex_frame_t* f) {
  const uint32_t size = quorvex_frame_pixel_size(f->pixel_format);
  return quorvex_frame_plane_num(f->pixel_format) > 1 || size == 0 ? 1 : static_cast<int>(size);
}

uint8_t byte_at(const quorvex_frame_t* f, int x, int y) {
  x = std::max(0, std::min(f->width - 1, x));
  y = std::max(0, std::min(f->height - 1, y));
  return f->planes[0][static_cast<size_t>(y) * f->strides[0] + static_cast<size_t>(x) * pixel_bytes(f)];
}

// Mean absolute difference of horizontal neighbours inside the box, / 255.
double sharpness(const quorvex_frame_t* f, const Box& b) {
  if (!f) return 0.0;
  const int x0 = std::max(0, b.left), y0 = std::max(0, b.top);
  const int x1 = std::min(f->width, b.left + b.width), y1 = std::min(f->height, b.top + b.height);
  double sum = 0.0;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x + 1 < x1; ++x, ++n) sum += abs(byte_at(f, x + 1, y) - byte_at(f, x, y));
  return n ? sum / n / 255.0 : 0.0;
}

// ------------------------------------------------------------------ answers

double setting(const Settings& s, const char* key, double fallback) {
  const qvon_t* v = qvon_get_object_item(s.overrides, key);
  return qvon_is_number(v) ? qvon_get_double(v) : fallback;
}

qvon_t* array_item(uint8_t type, uint64_t size, uint64_t count, const void* values) {
  quorvex_array_t* array = quorvex_array_alloc(type, size, count);
  if (!array) return nullptr;
  if (count) memcpy(array->data, values, size * count);
  qvon_t* item = qvon_create_ext_object(kArray, array);
  quorvex_array_free(&array);
  return item;
}

void copy_member(const qvon_t* from, qvon_t* to, const char* key) {
  if (const qvon_t* v = qvon_get_object_item(from, key)) qvon_add_item_to_object(to, key, qvon_duplicate(v, 1));
}

qvon_t* answer_target(const Settings& s, const qvon_t* t) {
  qvon_t* a = qvon_create_object();
  copy_member(t, a, "id");
  copy_member(t, a, "label");
  const quorvex_frame_t* image = frame_of(qvon_get_object_item(t, "image"));
  switch (QUALITY_KIT_ROLE) {
    case 1: {
      copy_member(t, a, "confidence");
      const Box b = box_of(t);
      const std::vector<Point> unit = face_template(s.mouth_open);
      std::vector<Point> pts;
      std::vector<float> scores;
      for (int k = 0; k < s.points; ++k) {
        const Point u = unit[static_cast<size_t>(k % 106)];
        Point p{static_cast<float>(b.left + u.x * b.width + s.offset_x), static_cast<float>(b.top + u.y * b.height)};
        if (s.nan) p = {NAN, NAN};
        pts.push_back(p);
        if (s.has_point_score)
          scores.push_back(static_cast<float>(s.point_score));
        else
          scores.push_back(image ? byte_at(image, static_cast<int>(p.x), static_cast<int>(p.y)) / 255.0f : 0.0f);
      }
      qvon_add_item_to_object(a, "key_points", array_item(kPoint2f, sizeof(Point), pts.size(), pts.data()));
      if (!s.no_occlusion)
        qvon_add_item_to_object(a, "occlusion", array_item(0, sizeof(float), scores.size(), scores.data()));
      break;
    }
    case 2: {
      const std::vector<Point> p = points_of(t);
      double yaw = 0.0;
      if (p.size() >= 106 && p[32].x != p[0].x) yaw = 90.0 * (2.0 * (p[46].x - p[0].x) / (p[32].x - p[0].x) - 1.0);
      qvon_add_item_to_object(a, "yaw", qvon_create_double(setting(s, "yaw", yaw)));
      qvon_add_item_to_object(a, "pitch", qvon_create_double(setting(s, "pitch", 0.0)));
      qvon_add_item_to_object(a, "roll", qvon_create_double(setting(s, "roll", 0.0)));
      break;
    }
    case 3: {
      const char* keys[4] = {"left_open_score", "left_valid_score", "right_open_score", "right_valid_score"};
      const double defaults[4] = {0.9, 0.8, 0.7, 0.6};
      for (int k = 0; k < 4; ++k) qvon_add_item_to_object(a, keys[k], qvon_create_double(setting(s, keys[k], defaults[k])));
      break;
    }
    case 4:
    case 5:
      qvon_add_item_to_object(a, QUALITY_KIT_ROLE == 4 ? "blur" : "quality",
                              qvon_create_double(setting(s, "score", sharpness(image, box_of(t)))));
      break;
    default: {
      if (!image || s.drop_map) break;
      const int32_t zero[4] = {0, 0, 0, 0};
      quorvex_frame_t* map = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, image->width, image->height, zero, 0);
      if (!map) break;
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
          map->planes[0][static_cast<size_t>(y) * map->strides[0] + x] = byte_at(image, x, y) >= s.threshold ? 1 : 0;
      qvon_add_item_to_object(a, "semantic_map", qvon_create_ext_object(kFrame, map));
      quorvex_frame_free(&map);
      break;
    }
  }
  return a;
}

void log_request(const qvon_t* request) {
  const qvon_t* targets = qvon_get_object_item(request, "targets");
  std::string line = std::string(kName) + " ";
  if (!qvon_is_array(targets)) {
    line += "none";
  } else {
    line += std::to_string(qvon_array_size(targets));
    std::vector<std::string> keys;
    for (const qvon_t* c = qvon_child(qvon_child(targets)); c; c = qvon_next(c)) keys.push_back(qvon_key(c));
    std::sort(keys.begin(), keys.end());
    for (const std::string& k : keys) line += " " + k;
  }
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += line + "\n";
}

qvon_t* answer(const Settings& s, const qvon_t* request) {
  log_request(request);
  qvon_t* response = qvon_create_object();
  qvpi_resp(request, response);
  if (s.drop_targets) return response;
  qvon_t* targets = qvon_create_array();
  const qvon_t* in = qvon_get_object_item(request, "targets");
  for (const qvon_t* t = qvon_child(in); t; t = qvon_next(t)) qvon_add_item_to_array(targets, answer_target(s, t));
  if (s.extra_target && qvon_child(in)) qvon_add_item_to_array(targets, answer_target(s, qvon_child(in)));
  qvon_add_item_to_object(response, "targets", targets);
  return response;
}

// ------------------------------------------------------------------ operations

bool flag(const qvon_t* object, const char* key) { return qvon_is_true(qvon_get_object_item(object, key)) == 1; }

void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  qvon_t* k = qvon_get_object_item(c, "kit");
  Settings* s = nullptr;
  if (!flag(k, "open_fail")) {
    s = new Settings;
    s->overrides = k ? qvon_duplicate(k, 1) : nullptr;
    s->status = static_cast<int32_t>(setting(*s, "status", 0));
    s->drop_targets = flag(k, "drop_targets");
    s->extra_target = flag(k, "extra_target");
    s->no_occlusion = flag(k, "no_occlusion");
    s->nan = flag(k, "nan");
    s->drop_map = flag(k, "drop_map");
    s->points = std::max(0, std::min(1000, static_cast<int>(setting(*s, "points", 106))));
    s->mouth_open = setting(*s, "mouth_open", 0.0);
    s->offset_x = setting(*s, "offset_x", 0.0);
    s->has_point_score = qvon_is_number(qvon_get_object_item(k, "point_score")) == 1;
    s->point_score = setting(*s, "point_score", 0.0);
    s->threshold = static_cast<int>(setting(*s, "threshold", 128));
  }
  qvon_deep_delete(&c);
  return s;
}

int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  const Settings& s = *static_cast<Settings*>(handle);
  *response = answer_request(request, [&](const qvon_t* r) { return answer(s, r); });
  return s.status;
}

int32_t startup(void*, void*) { return 0; }
int32_t terminate(void*, void*) { return 0; }
void close(void* handle) {
  auto* s = static_cast<Settings*>(handle);
  if (s) qvon_deep_delete(&s->overrides);
  delete s;
}

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};
const quorvex_plugin_t kPlugin = {QKIT_TEXT(QUALITY_KIT_NAME), QUORVEX_PLUGIN_ANNOTATOR, version, version, install,
                                  uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return kName; }
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* QKIT_JOIN(register_plugin_,
                                                                                   QUALITY_KIT_NAME)() {
  return &kPlugin;
}
// The process lines of this plug-in since the last clearing call; valid until the next call.
extern "C" __attribute__((visibility("default"))) const char* qkit_log(int clear) {
  static std::string copy;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  copy = g_log;
  if (clear) g_log.clear();
  return copy.c_str();
}
