// The analysis modules' test annotators: one source built under every plug-in name those modules open in
// tests. Every answer follows from the request alone. The role comes from ANALYSIS_KIT_ROLE:
//   1 feature: per target {"id": id + "id_offset", "label", "confidence": 0.5, "feature": [image width,
//     image height, key-point count, first key point's x]};
//   2 liveness ("liveness", "live2i", "live3d"): per target {"mapped_score"}: for a single target its image
//     width / 1000 + its key-point count; for a pair {"item_a", "item_b"} a's image width / 1000 + b's image
//     width / 1e6 + b's first key point's x;
//   3 matcher: per target {"matches": each face paired with the first body whose box holds the face's centre};
//   4 action (a batch): per item {"id", "scores": [0, number of its rects that are not {-1, -1, -1, -1}]};
//   5 attribute: per target {"id", "label", "attribute": {<"group", default "size">: {"wide": box width,
//     "tall": box height}}} with the box from "roi", else the image's size; a "groups" object (group name to
//     {item name: score}) is answered instead, unchanged; "echo": true adds the group "target" {"label", "left",
//     "top" of "roi", "points": key-point count, "first_x"}; settings missing from the model entry are read from
//     the member "kit" of the model package's "parameters.json";
//   6 landmark: per target {"id", "label", "key_points": the box's four corners, each {"x", "y",
//     "confidence": 1, "visibility": the target's "image_id"}};
//   7 plate detection: per vehicle image, "plates" (default 1) plates: {"id", "image_id", "image": the vehicle
//     image, "roi": the box of its first-plane bytes at or above 128} (no plate without such bytes);
//   8 plate corners: per target {"id", "image_id", "image", "key_points": the box's corners clockwise from
//     top-left, the right ones moved down by "skew"; "points" (default 4) of them; "image_id" + "vehicle_offset"};
//   9 text detection: per target {"id", "image_id", "image"};
//  10 text recognition: per target {"image_id", "textline": [{"content": "<width>x<height>" of its image,
//     "score": 0.9}] and, with "lines": 2, a second line {"content": "-2", "score": 0.8}};
//  11 counter: {"targets": [{"sum": the first plane's bytes at or above 128, "heatmap": a 1 x 1 tensor}]}.
// Faults, from the member "kit" of the model entry: "status": n (the process status), "open_fail": true,
// "drop_targets": true (no "targets"), "count_delta": n (drops the last -n targets, or repeats the last n
// times), "not_array": true (a batch answered by one object). analysis_kit_calls(clear) counts process calls.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "quorvex.h"
#include "quorvex_annotator.h"
#include "quorvex_model.h"
#include "../qvpi_batch.h"

#ifndef ANALYSIS_KIT_NAME
#define ANALYSIS_KIT_NAME analysis_kit
#endif
#define AK_TEXT2(x) #x
#define AK_TEXT(x) AK_TEXT2(x)
#define AK_JOIN2(a, b) a##b
#define AK_JOIN(a, b) AK_JOIN2(a, b)

namespace {

constexpr uint8_t kFeature = 1, kFrame = 4, kTensor = 5, kArea = 11, kArray = 12;
constexpr int64_t kFace = 37017, kBody = 221488;

struct Script {
  int32_t status = 0;
  bool drop_targets = false, not_array = false, echo = false;
  int64_t count_delta = 0, id_offset = 0, vehicle_offset = 0, plates = 1, skew = 0, points = 4, lines = 1;
  std::string group = "size";
  qvon_t* groups = nullptr;  // owned copy of the "groups" setting
  ~Script() { qvon_deep_delete(&groups); }
};

std::atomic<int> g_calls{0};

struct Box {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

const quorvex_frame_t* frame_of(const qvon_t* item) {
  void* data = nullptr;
  if (qvon_get_ext_type(item) != kFrame || qvon_get_ext_data(item, &data) != 0) return nullptr;
  return static_cast<const quorvex_frame_t*>(data);
}

bool box_of(const qvon_t* target, Box* b) {
  int32_t v[4] = {0, 0, 0, 0};
  void* out = v;
  const qvon_t* roi = qvon_get_object_item(target, "roi");
  if (qvon_get_ext_type(roi) != kArea || qvon_get_ext_data(roi, &out) != 0) return false;
  *b = {v[0], v[1], v[2], v[3]};
  return true;
}

// Key points of an ARR of float points: the count and the first x.
int point_count(const qvon_t* target, float* first_x) {
  void* data = nullptr;
  *first_x = 0;
  const qvon_t* k = qvon_get_object_item(target, "key_points");
  if (qvon_get_ext_type(k) != kArray || qvon_get_ext_data(k, &data) != 0 || !data) return 0;
  const auto* a = static_cast<const quorvex_array_t*>(data);
  if (a->count > 0 && a->data) *first_x = static_cast<const float*>(a->data)[0];
  return static_cast<int>(a->count);
}

int image_width(const qvon_t* t) {
  const quorvex_frame_t* f = frame_of(qvon_get_object_item(t, "image"));
  return f ? f->width : 0;
}

int64_t get_int(const qvon_t* o, const char* key) { return qvon_get_int(qvon_get_object_item(o, key)); }

void copy_member(qvon_t* to, const qvon_t* from, const char* key) {
  if (const qvon_t* v = qvon_get_object_item(from, key)) qvon_add_item_to_object(to, key, qvon_duplicate(v, 1));
}

qvon_t* area(const Box& b) {
  int32_t v[4] = {b.left, b.top, b.width, b.height};
  return qvon_create_ext_object(kArea, v);
}

// The box of first-plane bytes at or above 128; false when there are none.
bool bright_box(const quorvex_frame_t* f, Box* box) {
  if (!f || !f->planes[0] || quorvex_frame_mem_type(f) != 0) return false;
  const int stride = f->strides[0] > 0 ? f->strides[0] : f->width;
  int x0 = f->width, y0 = f->height, x1 = -1, y1 = -1;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x)
      if (f->planes[0][static_cast<size_t>(y) * stride + x] >= 128) {
        x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1, y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
      }
  if (x1 < 0) return false;
  *box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return true;
}

int64_t bright_count(const quorvex_frame_t* f) {
  if (!f || !f->planes[0] || quorvex_frame_mem_type(f) != 0) return 0;
  const int stride = f->strides[0] > 0 ? f->strides[0] : f->width;
  int64_t n = 0;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) n += f->planes[0][static_cast<size_t>(y) * stride + x] >= 128;
  return n;
}

qvon_t* point(double x, double y) {
  qvon_t* p = qvon_create_object();
  qvon_add_item_to_object(p, "x", qvon_create_double(x));
  qvon_add_item_to_object(p, "y", qvon_create_double(y));
  return p;
}

qvon_t* feature(const qvon_t* t) {
  const quorvex_frame_t* f = frame_of(qvon_get_object_item(t, "image"));
  quorvex_feature_t* v = quorvex_feature_alloc(4);
  float first_x = 0;
  const int n = point_count(t, &first_x);
  v->data[0] = f ? static_cast<float>(f->width) : 0;
  v->data[1] = f ? static_cast<float>(f->height) : 0;
  v->data[2] = static_cast<float>(n);
  v->data[3] = first_x;
  qvon_t* item = qvon_create_ext_object(kFeature, v);
  quorvex_feature_free(&v);
  return item;
}

bool rect_used(const qvon_t* r) {
  int32_t v[4] = {0, 0, 0, 0};
  void* out = v;
  if (qvon_get_ext_type(r) != kArea || qvon_get_ext_data(r, &out) != 0) return false;
  return !(v[0] == -1 && v[1] == -1 && v[2] == -1 && v[3] == -1);
}

void answer_one(const Script& s, const qvon_t* t, qvon_t* targets) {
  const int role = ANALYSIS_KIT_ROLE;
  qvon_t* a = qvon_create_object();
  Box b;
  switch (role) {
    case 1:
      qvon_add_item_to_object(a, "id", qvon_create_int(get_int(t, "id") + s.id_offset));
      copy_member(a, t, "label");
      qvon_add_item_to_object(a, "confidence", qvon_create_double(0.5));
      qvon_add_item_to_object(a, "feature", feature(t));
      break;
    case 2: {
      float first_x = 0;
      double score;
      if (const qvon_t* item_a = qvon_get_object_item(t, "item_a")) {
        const qvon_t* item_b = qvon_get_object_item(t, "item_b");
        point_count(item_b, &first_x);
        score = image_width(item_a) / 1000.0 + image_width(item_b) / 1e6 + first_x;
      } else {
        score = image_width(t) / 1000.0 + point_count(t, &first_x);
      }
      qvon_add_item_to_object(a, "mapped_score", qvon_create_double(score));
      break;
    }
    case 3: {
      qvon_t* matches = qvon_create_array();
      const qvon_t* bodies = qvon_get_object_item(t, "bodies");
      for (const qvon_t* f = qvon_child(qvon_get_object_item(t, "faces")); f; f = qvon_next(f)) {
        Box fb;
        if (!box_of(f, &fb)) continue;
        const int cx = fb.left + fb.width / 2, cy = fb.top + fb.height / 2;
        for (const qvon_t* body = qvon_child(bodies); body; body = qvon_next(body)) {
          Box bb;
          if (!box_of(body, &bb) || cx < bb.left || cy < bb.top || cx >= bb.left + bb.width || cy >= bb.top + bb.height)
            continue;
          qvon_t* m = qvon_create_object();
          qvon_add_item_to_object(m, "face_id", qvon_create_int(get_int(f, "id")));
          qvon_add_item_to_object(m, "body_id", qvon_create_int(get_int(body, "id")));
          qvon_add_item_to_array(matches, m);
          break;
        }
      }
      qvon_add_item_to_object(a, "matches", matches);
      break;
    }
    case 5: {
      copy_member(a, t, "id");
      copy_member(a, t, "label");
      if (!box_of(t, &b)) {
        const quorvex_frame_t* f = frame_of(qvon_get_object_item(t, "image"));
        b.width = f ? f->width : 0;
        b.height = f ? f->height : 0;
      }
      qvon_t* attribute = s.groups ? qvon_duplicate(s.groups, 1) : qvon_create_object();
      if (!s.groups) {
        qvon_t* items = qvon_create_object();
        qvon_add_item_to_object(items, "wide", qvon_create_double(b.width));
        qvon_add_item_to_object(items, "tall", qvon_create_double(b.height));
        qvon_add_item_to_object(attribute, s.group.c_str(), items);
      }
      if (s.echo) {
        float first_x = 0;
        const int points = point_count(t, &first_x);
        qvon_t* items = qvon_create_object();
        qvon_add_item_to_object(items, "label", qvon_create_double(double(get_int(t, "label"))));
        qvon_add_item_to_object(items, "left", qvon_create_double(b.left));
        qvon_add_item_to_object(items, "top", qvon_create_double(b.top));
        qvon_add_item_to_object(items, "points", qvon_create_double(points));
        qvon_add_item_to_object(items, "first_x", qvon_create_double(first_x));
        qvon_add_item_to_object(attribute, "target", items);
      }
      qvon_add_item_to_object(a, "attribute", attribute);
      break;
    }
    case 6: {
      copy_member(a, t, "id");
      copy_member(a, t, "label");
      box_of(t, &b);
      qvon_t* points = qvon_create_array();
      const double xs[4] = {double(b.left), double(b.left + b.width), double(b.left + b.width), double(b.left)};
      const double ys[4] = {double(b.top), double(b.top), double(b.top + b.height), double(b.top + b.height)};
      for (int i = 0; i < 4; ++i) {
        qvon_t* p = point(xs[i], ys[i]);
        qvon_add_item_to_object(p, "confidence", qvon_create_double(1.0));
        qvon_add_item_to_object(p, "visibility", qvon_create_double(static_cast<double>(get_int(t, "image_id"))));
        qvon_add_item_to_array(points, p);
      }
      qvon_add_item_to_object(a, "key_points", points);
      break;
    }
    case 7: {
      qvon_deep_delete(&a);
      if (!bright_box(frame_of(qvon_get_object_item(t, "image")), &b)) return;
      for (int64_t k = 0; k < s.plates; ++k) {
        qvon_t* plate = qvon_create_object();
        copy_member(plate, t, "id");
        copy_member(plate, t, "image_id");
        copy_member(plate, t, "image");
        qvon_add_item_to_object(plate, "roi", area(b));
        qvon_add_item_to_array(targets, plate);
      }
      return;
    }
    case 8: {
      copy_member(a, t, "id");
      qvon_add_item_to_object(a, "image_id", qvon_create_int(get_int(t, "image_id") + s.vehicle_offset));
      copy_member(a, t, "image");
      box_of(t, &b);
      const double r = b.left + b.width, d = b.top + b.height;
      qvon_t* corners[4] = {point(b.left, b.top), point(r, b.top + s.skew), point(r, d + s.skew), point(b.left, d)};
      qvon_t* points = qvon_create_array();
      for (int i = 0; i < 4; ++i) {
        if (i < s.points)
          qvon_add_item_to_array(points, corners[i]);
        else
          qvon_deep_delete(&corners[i]);
      }
      qvon_add_item_to_object(a, "key_points", points);
      break;
    }
    case 9:
      copy_member(a, t, "id");
      copy_member(a, t, "image_id");
      copy_member(a, t, "image");
      break;
    case 10: {
      copy_member(a, t, "image_id");
      const quorvex_frame_t* f = frame_of(qvon_get_object_item(t, "image"));
      char text[48];
      snprintf(text, sizeof text, "%dx%d", f ? f->width : 0, f ? f->height : 0);
      qvon_t* lines = qvon_create_array();
      qvon_t* line = qvon_create_object();
      qvon_add_item_to_object(line, "content", qvon_create_string(text));
      qvon_add_item_to_object(line, "score", qvon_create_double(0.9));
      qvon_add_item_to_array(lines, line);
      if (s.lines > 1) {
        line = qvon_create_object();
        qvon_add_item_to_object(line, "content", qvon_create_string("-2"));
        qvon_add_item_to_object(line, "score", qvon_create_double(0.8));
        qvon_add_item_to_array(lines, line);
      }
      qvon_add_item_to_object(a, "textline", lines);
      break;
    }
    case 11: {
      qvon_add_item_to_object(a, "sum",
                              qvon_create_double(double(bright_count(frame_of(qvon_get_object_item(t, "image"))))));
      quorvex_tensor_shape_t shape;
      const uint64_t extents[4] = {1, 1, 1, 1};
      quorvex_tensor_generate_contiguous_shape(&shape, QUORVEX_DT_FLOAT32, 4, extents);
      quorvex_tensor_t* tensor = quorvex_tensor_alloc("density", &shape, 0);
      if (tensor) {
        *static_cast<float*>(tensor->data) = 0.25f;
        qvon_add_item_to_object(a, "heatmap", qvon_create_ext_object(kTensor, tensor));
        quorvex_tensor_free(&tensor);
      }
      break;
    }
    default:
      break;
  }
  qvon_add_item_to_array(targets, a);
}

// Drops the last -delta targets, or repeats the last one delta times.
void skew_count(qvon_t* targets, int64_t delta) {
  for (; delta < 0 && qvon_array_size(targets) > 0; ++delta) qvon_delete_item_from_array(targets, qvon_array_size(targets) - 1);
  for (; delta > 0 && qvon_array_size(targets) > 0; --delta)
    qvon_add_item_to_array(targets, qvon_duplicate(qvon_get_array_item(targets, qvon_array_size(targets) - 1), 1));
}

qvon_t* answer(const Script& s, const qvon_t* request) {
  qvon_t* response = qvon_create_object();
  qvpi_resp(request, response);
  if (s.drop_targets) return response;
  qvon_t* targets = qvon_create_array();
  for (const qvon_t* t = qvon_child(qvon_get_object_item(request, "targets")); t; t = qvon_next(t)) answer_one(s, t, targets);
  skew_count(targets, s.count_delta);
  qvon_add_item_to_object(response, "targets", targets);
  return response;
}

// The action model takes a batch of clip items and answers one object per item.
qvon_t* answer_action(const Script& s, const qvon_t* request) {
  qvon_t* all = qvon_create_array();
  for (const qvon_t* item = qvon_child(request); item; item = qvon_next(item)) {
    int used = 0;
    for (const qvon_t* r = qvon_child(qvon_get_object_item(item, "rects")); r; r = qvon_next(r)) used += rect_used(r);
    qvon_t* a = qvon_create_object();
    copy_member(a, item, "id");
    qvon_t* scores = qvon_create_array();
    qvon_add_item_to_array(scores, qvon_create_double(0.0));
    qvon_add_item_to_array(scores, qvon_create_double(used));
    qvon_add_item_to_object(a, "scores", scores);
    qvon_add_item_to_array(all, a);
  }
  skew_count(all, s.count_delta);
  if (!s.not_array) return all;
  qvon_t* one = qvon_create_object();
  qvon_add_item_to_object(one, "items", all);
  return one;
}

int64_t number(const qvon_t* object, const char* key, int64_t fallback) {
  const qvon_t* v = qvon_get_object_item(object, key);
  return qvon_is_number(v) ? qvon_get_int(v) : fallback;
}
bool flag(const qvon_t* object, const char* key) { return qvon_is_true(qvon_get_object_item(object, key)) == 1; }

// The "kit" member of the package's "parameters.json", parsed (null when there is none).
qvon_t* package_parameters(const qvon_t* entry) {
  const char* path = qvon_get_string(qvon_get_object_item(entry, "model"));
  quorvex_model_t* model = nullptr;
  if (!path || quorvex_model_load(path, &model) != 0 || !model) return nullptr;
  uint64_t size = quorvex_model_file_size(model, "parameters.json");
  std::string text(static_cast<size_t>(size), '\0');
  const bool read = size > 0 && quorvex_model_get_file(model, "parameters.json", &text[0], &size) == 0;
  quorvex_model_unload(&model);
  if (!read) return nullptr;
  text.resize(static_cast<size_t>(size));
  return qvon_parse(text.c_str());
}

void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  const qvon_t* k = qvon_get_object_item(c, "kit");
  qvon_t* parameters = nullptr;
  if (!k && ANALYSIS_KIT_ROLE == 5) {
    parameters = package_parameters(c);
    k = qvon_get_object_item(parameters, "kit");
  }
  Script* s = nullptr;
  if (!flag(k, "open_fail")) {
    s = new Script;
    s->status = static_cast<int32_t>(number(k, "status", 0));
    s->drop_targets = flag(k, "drop_targets");
    s->echo = flag(k, "echo");
    s->not_array = flag(k, "not_array");
    s->count_delta = number(k, "count_delta", 0);
    s->id_offset = number(k, "id_offset", 0);
    s->plates = number(k, "plates", 1);
    s->skew = number(k, "skew", 0);
    s->vehicle_offset = number(k, "vehicle_offset", 0);
    s->points = number(k, "points", 4);
    s->lines = number(k, "lines", 1);
    if (const char* g = qvon_get_string(qvon_get_object_item(k, "group"))) s->group = g;
    if (const qvon_t* g = qvon_get_object_item(k, "groups")) s->groups = qvon_duplicate(g, 1);
  }
  qvon_deep_delete(&parameters);
  qvon_deep_delete(&c);
  return s;
}

int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  const Script& s = *static_cast<Script*>(handle);
  ++g_calls;
  if (ANALYSIS_KIT_ROLE == 4)
    *response = answer_action(s, request);
  else
    *response = answer_request(request, [&](const qvon_t* r) { return answer(s, r); });
  return s.status;
}

int32_t startup(void*, void*) { return 0; }
int32_t terminate(void*, void*) { return 0; }
void close(void* handle) { delete static_cast<Script*>(handle); }

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};
const quorvex_plugin_t kPlugin = {AK_TEXT(ANALYSIS_KIT_NAME), QUORVEX_PLUGIN_ANNOTATOR, version, version, install,
                                  uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return AK_TEXT(ANALYSIS_KIT_NAME); }
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* AK_JOIN(register_plugin_,
                                                                                 ANALYSIS_KIT_NAME)() {
  return &kPlugin;
}
// Process calls of this plug-in since the last clearing call.
extern "C" __attribute__((visibility("default"))) int analysis_kit_calls(int clear) {
  return clear ? g_calls.exchange(0) : g_calls.load();
}
