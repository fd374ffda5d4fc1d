// The pipeline's test annotators: one source built under every plug-in name the pipeline opens in tests.
// The role comes from DEVOD_KIT_ROLE:
//   1 detector: one target per 4-connected region of first-plane bytes at or above "threshold" (default 128)
//     of each request target's "image": {"confidence": region maximum / 255, "id": k, "image_id", "label":
//     "label" (default 37017), "roi": the region's box};
//   2 pelmora single-object tracker: one answer per request target, in order: the target copied whole with
//     "roi" moved to the region of its "image" that overlaps it most and "confidence" that region's maximum /
//     255 (0 and the old box when none overlaps); "option" and "image" are echoed;
//   3 zundar single-object tracker: start-up keeps the request's targets; a frame request answers each kept
//     target relocated as above ({"id", "label", "roi", "confidence"});
//   4 feature annotator: one answer per request target: {"id", "label", "confidence": 1, "feature": a
//     "dim"-bin histogram (default 8) of the first-plane bytes of its "image"}.
// Faults, from the member "kit" of the configuration (the model entry), every one optional:
//   "status": n, "startup": n   the statuses of process and start-up;
//   "open_fail": true           open gives no handle;
//   "drop_targets": true        answers carry no "targets";   "drop_id": true  answers carry no "id";
//   "targets_type": true        "targets" is a string;        "wrong_types": true  every target member has the
//                               wrong type;                   "nan": true  confidences (and features) are NaN;
//   "delay_ms": n               each process call waits n ms (at most 2000) first;
//   "log": path                 each logged line is also appended to that file (else $DEVOD_KIT_LOG).
// Every open, start-up, process and close is logged as "<name> <operation> <request>", the request in compact
// JSON with frames shown as "FRM:<format>:<w>x<h>", arrays as "ARR:<n>" and features as "FTR:<d>";
// devod_kit_log(clear) hands the log of this plug-in to tests.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvex.h"
#include "quorvex_annotator.h"
#include "../qvpi_batch.h"

#ifndef DEVOD_KIT_NAME
#define DEVOD_KIT_NAME devod_kit
#endif
#ifndef DEVOD_KIT_ROLE
#define DEVOD_KIT_ROLE 1
#endif
#define KIT_TEXT2(x) #x
#define KIT_TEXT(x) KIT_TEXT2(x)
#define KIT_JOIN2(a, b) a##b
#define KIT_JOIN(a, b) KIT_JOIN2(a, b)

namespace {

constexpr uint8_t kFeature = 1, kFrame = 4, kArea = 11, kArray = 12;
const char* const kName = KIT_TEXT(DEVOD_KIT_NAME);

struct Box {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

struct Script {
  int32_t status = 0, startup = 0;
  bool drop_targets = false, drop_id = false, targets_type = false, wrong_types = false, nan = false;
  int delay_ms = 0;
  int threshold = 128;
  int64_t label = 37017;
  int dim = 8;
  std::string log_path;
  // zundar: the targets it follows.
  struct Followed {
    int64_t id, label;
    Box roi;
  };
  std::vector<Followed> followed;
};

std::mutex g_log_mutex;
std::string g_log;

// ------------------------------------------------------------------ request log

qvon_t* summarise(const qvon_t* item) {
  if (qvon_is_object(item) || qvon_is_array(item)) {
    qvon_t* copy = qvon_is_object(item) ? qvon_create_object() : qvon_create_array();
    for (const qvon_t* c = qvon_child(item); c; c = qvon_next(c)) {
      if (qvon_is_object(item))
        qvon_add_item_to_object(copy, qvon_key(c), summarise(c));
      else
        qvon_add_item_to_array(copy, summarise(c));
    }
    return copy;
  }
  char text[96];
  void* data = nullptr;
  switch (qvon_get_ext_type(item)) {
    case kFrame:
      if (qvon_get_ext_data(item, &data) == 0 && data) {
        const auto* f = static_cast<const quorvex_frame_t*>(data);
        snprintf(text, sizeof text, "FRM:%s:%dx%d", quorvex_frame_pixfmt_to_string(f->pixel_format), f->width,
                 f->height);
        return qvon_create_string(text);
      }
      return qvon_create_string("FRM:none");
    case kArray:
      if (qvon_get_ext_data(item, &data) == 0 && data) {
        snprintf(text, sizeof text, "ARR:%llu",
                 static_cast<unsigned long long>(static_cast<const quorvex_array_t*>(data)->count));
        return qvon_create_string(text);
      }
      return qvon_create_string("ARR:none");
    case kFeature:
      if (qvon_get_ext_data(item, &data) == 0 && data) {
        snprintf(text, sizeof text, "FTR:%d", static_cast<const quorvex_feature_t*>(data)->dimension);
        return qvon_create_string(text);
      }
      return qvon_create_string("FTR:none");
    default:
      return qvon_duplicate(item, 1);
  }
}

std::string compact(const qvon_t* item) {
  if (!item) return "null";
  qvon_t* s = summarise(item);
  char* text = qvon_print(s, 0);
  std::string out = text ? text : "?";
  qvon_free_string(&text);
  qvon_deep_delete(&s);
  return out;
}

void log_line(const Script* s, const char* op, const std::string& detail) {
  const std::string line = std::string(kName) + " " + op + " " + detail + "\n";
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += line;
  const char* path = (s && !s->log_path.empty()) ? s->log_path.c_str() : getenv("DEVOD_KIT_LOG");
  if (path && path[0]) {
    if (FILE* f = fopen(path, "a")) {
      fputs(line.c_str(), f);
      fclose(f);
    }
  }
}

// ------------------------------------------------------------------ pictures

const quorvex_frame_t* frame_of(const qvon_t* item) {
  void* data = nullptr;
  if (qvon_get_ext_type(item) != kFrame || qvon_get_ext_data(item, &data) != 0) return nullptr;
  return static_cast<const quorvex_frame_t*>(data);
}

struct Region {
  Box box;
  int maximum = 0;
};

// 4-connected regions of first-plane bytes at or above the threshold, in raster order of their first pixel.
std::vector<Region> regions(const quorvex_frame_t* f, int threshold) {
  std::vector<Region> out;
  if (!f || !f->planes[0] || f->width <= 0 || f->height <= 0 || quorvex_frame_mem_type(f) != 0) return out;
  const int w = f->width, h = f->height, stride = f->strides[0] > 0 ? f->strides[0] : w;
  auto at = [&](int x, int y) { return static_cast<int>(f->planes[0][static_cast<size_t>(y) * stride + x]); };
  std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[static_cast<size_t>(y) * w + x] || at(x, y) < threshold) continue;
      int x0 = x, x1 = x, y0 = y, y1 = y, mx = 0;
      stack.assign(1, {x, y});
      seen[static_cast<size_t>(y) * w + x] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        mx = std::max(mx, at(cx, cy));
        x0 = std::min(x0, cx);
        x1 = std::max(x1, cx);
        y0 = std::min(y0, cy);
        y1 = std::max(y1, cy);
        const int nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
          uint8_t& s = seen[static_cast<size_t>(ny[k]) * w + nx[k]];
          if (s || at(nx[k], ny[k]) < threshold) continue;
          s = 1;
          stack.push_back({nx[k], ny[k]});
        }
      }
      Region r;
      r.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
      r.maximum = mx;
      out.push_back(r);
    }
  }
  return out;
}

double overlap(const Box& a, const Box& b) {
  const int x1 = std::max(a.left, b.left), y1 = std::max(a.top, b.top);
  const int x2 = std::min(a.left + a.width, b.left + b.width), y2 = std::min(a.top + a.height, b.top + b.height);
  if (x2 <= x1 || y2 <= y1) return 0.0;
  const double inter = static_cast<double>(x2 - x1) * (y2 - y1);
  return inter / (static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter);
}

// The region overlapping `old` most; false when none does.
bool relocate(const quorvex_frame_t* f, int threshold, const Box& old, Region* found) {
  double best = 0.0;
  for (const Region& r : regions(f, threshold)) {
    const double o = overlap(old, r.box);
    if (o > best) {
      best = o;
      *found = r;
    }
  }
  return best > 0.0;
}

Box box_of(const qvon_t* target) {
  Box b;
  int32_t v[4] = {0, 0, 0, 0};
  void* out = v;
  const qvon_t* roi = qvon_get_object_item(target, "roi");
  if (qvon_get_ext_type(roi) == kArea && qvon_get_ext_data(roi, &out) == 0) b = {v[0], v[1], v[2], v[3]};
  return b;
}

// ------------------------------------------------------------------ answers

qvon_t* area(const Box& b) {
  int32_t v[4] = {b.left, b.top, b.width, b.height};
  return qvon_create_ext_object(kArea, v);
}

double confidence(const Script& s, double value) { return s.nan ? NAN : value; }

void set(qvon_t* object, const char* key, qvon_t* value) {
  if (qvon_get_object_item(object, key)) qvon_delete_item_from_object(object, key);
  qvon_add_item_to_object(object, key, value);
}

// A target with the wrong kind in every member the pipeline reads.
void spoil(qvon_t* target) {
  for (const char* key : {"id", "label", "confidence", "feature"})
    if (qvon_get_object_item(target, key)) set(target, key, qvon_create_string("wrong"));
  if (qvon_get_object_item(target, "roi")) set(target, "roi", qvon_create_int(7));
}

qvon_t* target(const Script& s, int64_t id, int64_t image_id, int64_t label, const Box& box, double conf) {
  qvon_t* t = qvon_create_object();
  qvon_add_item_to_object(t, "confidence", qvon_create_double(confidence(s, conf)));
  qvon_add_item_to_object(t, "id", qvon_create_int(id));
  qvon_add_item_to_object(t, "image_id", qvon_create_int(image_id));
  qvon_add_item_to_object(t, "label", qvon_create_int(label));
  qvon_add_item_to_object(t, "roi", area(box));
  return t;
}

qvon_t* feature_of(const Script& s, const quorvex_frame_t* f) {
  const int dim = std::max(1, std::min(s.dim, 4096));
  quorvex_feature_t* feature = quorvex_feature_alloc(dim);
  if (!feature) return nullptr;
  for (int i = 0; i < dim; ++i) feature->data[i] = 0.0f;
  if (f && f->planes[0] && quorvex_frame_mem_type(f) == 0) {
    const int stride = f->strides[0] > 0 ? f->strides[0] : f->width;
    for (int y = 0; y < f->height; ++y)
      for (int x = 0; x < f->width; ++x) feature->data[f->planes[0][static_cast<size_t>(y) * stride + x] * dim / 256] += 1;
  }
  if (s.nan) feature->data[0] = NAN;
  qvon_t* item = qvon_create_ext_object(kFeature, feature);
  quorvex_feature_free(&feature);
  return item;
}

void answer_targets(Script& s, const qvon_t* request, qvon_t* targets) {
  const qvon_t* in = qvon_get_object_item(request, "targets");
  switch (DEVOD_KIT_ROLE) {
    case 1: {
      for (const qvon_t* t = qvon_child(in); t; t = qvon_next(t)) {
        const int64_t image_id = qvon_get_int(qvon_get_object_item(t, "image_id"));
        int64_t k = 0;
        for (const Region& r : regions(frame_of(qvon_get_object_item(t, "image")), s.threshold))
          qvon_add_item_to_array(targets, target(s, k++, image_id, s.label, r.box, r.maximum / 255.0));
      }
      break;
    }
    case 2: {
      for (const qvon_t* t = qvon_child(in); t; t = qvon_next(t)) {
        qvon_t* a = qvon_is_object(t) ? qvon_duplicate(t, 1) : qvon_create_object();
        Region r;
        const Box old = box_of(t);
        const bool kept = relocate(frame_of(qvon_get_object_item(t, "image")), s.threshold, old, &r);
        set(a, "roi", area(kept ? r.box : old));
        set(a, "confidence", qvon_create_double(confidence(s, kept ? r.maximum / 255.0 : 0.0)));
        if (!qvon_get_object_item(a, "id")) set(a, "id", qvon_create_int(0));
        if (!qvon_get_object_item(a, "label")) set(a, "label", qvon_create_int(s.label));
        qvon_add_item_to_array(targets, a);
      }
      break;
    }
    case 3: {
      const qvon_t* first = qvon_child(in);
      const quorvex_frame_t* f = frame_of(qvon_get_object_item(first, "image"));
      const int64_t image_id = qvon_get_int(qvon_get_object_item(first, "image_id"));
      for (Script::Followed& followed : s.followed) {
        Region r;
        const bool kept = relocate(f, s.threshold, followed.roi, &r);
        if (kept) followed.roi = r.box;
        qvon_add_item_to_array(targets, target(s, followed.id, image_id, followed.label, followed.roi,
                                               kept ? r.maximum / 255.0 : 0.0));
      }
      break;
    }
    default: {
      for (const qvon_t* t = qvon_child(in); t; t = qvon_next(t)) {
        qvon_t* a = qvon_create_object();
        qvon_add_item_to_object(a, "id", qvon_create_int(qvon_get_int(qvon_get_object_item(t, "id"))));
        qvon_add_item_to_object(a, "label", qvon_create_int(qvon_get_int(qvon_get_object_item(t, "label"))));
        qvon_add_item_to_object(a, "confidence", qvon_create_double(confidence(s, 1.0)));
        if (const quorvex_frame_t* f = frame_of(qvon_get_object_item(t, "image")))
          if (qvon_t* feature = feature_of(s, f)) qvon_add_item_to_object(a, "feature", feature);
        qvon_add_item_to_array(targets, a);
      }
      break;
    }
  }
  if (s.wrong_types)
    for (qvon_t* t = qvon_child(targets); t; t = qvon_next(t)) spoil(t);
}

qvon_t* answer(Script& s, const qvon_t* request) {
  qvon_t* response = qvon_create_object();
  if (!s.drop_id) qvpi_resp(request, response);
  if (s.drop_targets) return response;
  if (s.targets_type) {
    qvon_add_item_to_object(response, "targets", qvon_create_string("not a list"));
    return response;
  }
  qvon_t* targets = qvon_create_array();
  answer_targets(s, request, targets);
  qvon_add_item_to_object(response, "targets", targets);
  return response;
}

// ------------------------------------------------------------------ operations

bool flag(const qvon_t* object, const char* key) { return qvon_is_true(qvon_get_object_item(object, key)) == 1; }
int64_t number(const qvon_t* object, const char* key, int64_t fallback) {
  const qvon_t* v = qvon_get_object_item(object, key);
  return qvon_is_number(v) ? qvon_get_int(v) : fallback;
}

void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  const qvon_t* k = qvon_get_object_item(c, "kit");
  Script* s = nullptr;
  if (!flag(k, "open_fail")) {
    s = new Script;
    s->status = static_cast<int32_t>(number(k, "status", 0));
    s->startup = static_cast<int32_t>(number(k, "startup", 0));
    s->drop_targets = flag(k, "drop_targets");
    s->drop_id = flag(k, "drop_id");
    s->targets_type = flag(k, "targets_type");
    s->wrong_types = flag(k, "wrong_types");
    s->nan = flag(k, "nan");
    s->delay_ms = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(2000, number(k, "delay_ms", 0))));
    s->threshold = static_cast<int>(number(k, "threshold", 128));
    s->label = number(k, "label", 37017);
    s->dim = static_cast<int>(number(k, "dim", 8));
    if (const char* p = qvon_get_string(qvon_get_object_item(k, "log"))) s->log_path = p;
  }
  log_line(s, "open", config ? config : "null");
  qvon_deep_delete(&c);
  return s;
}

int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  Script& s = *static_cast<Script*>(handle);
  log_line(&s, "process", compact(request));
  if (s.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
  *response = answer_request(request, [&](const qvon_t* r) { return answer(s, r); });
  return s.status;
}

int32_t startup(void* handle, void* argument) {
  Script& s = *static_cast<Script*>(handle);
  const qvon_t* request = static_cast<const qvon_t*>(argument);
  log_line(&s, "startup", compact(request));
  if (DEVOD_KIT_ROLE == 3) {
    s.followed.clear();
    for (const qvon_t* t = qvon_child(qvon_get_object_item(request, "targets")); t; t = qvon_next(t))
      s.followed.push_back({qvon_get_int(qvon_get_object_item(t, "id")), qvon_get_int(qvon_get_object_item(t, "label")),
                            box_of(t)});
  }
  return s.startup;
}

int32_t terminate(void*, void*) { return 0; }
void close(void* handle) {
  log_line(static_cast<Script*>(handle), "close", "");
  delete static_cast<Script*>(handle);
}

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};
const quorvex_plugin_t kPlugin = {KIT_TEXT(DEVOD_KIT_NAME), QUORVEX_PLUGIN_ANNOTATOR, version, version, install,
                                  uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return kName; }
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* KIT_JOIN(register_plugin_,
                                                                                  DEVOD_KIT_NAME)() {
  return &kPlugin;
}
// The log of this plug-in since the last clearing call; the text stays valid until the next call.
extern "C" __attribute__((visibility("default"))) const char* devod_kit_log(int clear) {
  static std::string copy;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  copy = g_log;
  if (clear) g_log.clear();
  return copy.c_str();
}
