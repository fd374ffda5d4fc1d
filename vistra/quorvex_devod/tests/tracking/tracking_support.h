// Shared by the tracking suites: scripted in-process annotators that record what they are sent, and
// configurations and frames for them.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "quorvex.h"
#include "scenetrack/memory_annotator.h"
#include "utils/qvon_value.h"

namespace devodtest {

// An in-process annotator answering from a queue (the last answer repeats when the queue runs dry) and
// keeping every request it receives as compact JSON.
struct Scripted {
  struct Answer {
    int32_t status = 0;
    std::string json;  // response text; "" for no response; frames and areas are added by `fill`
    std::vector<scenetrack::Target> targets;
    bool with_targets = true;
  };
  std::deque<Answer> answers;
  std::vector<std::string> requests;
  std::vector<std::string> startups;
  int32_t startup_status = 0;
};

// A copy in which extension objects read "FRM" (frames), "ROI:l,t,w,h" (areas) or "EXT:<type>".
inline qvon_t* summarise(const qvon_t* item) {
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
  if (!qvon_is_ext_object(item)) return qvon_duplicate(item, 1);
  const uint8_t type = qvon_get_ext_type(item);
  if (type == 4) return qvon_create_string("FRM");
  if (type == 11) {
    int32_t v[4] = {0, 0, 0, 0};
    void* out = v;
    qvon_get_ext_data(item, &out);
    return qvon_create_string(("ROI:" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                               std::to_string(v[2]) + "," + std::to_string(v[3])).c_str());
  }
  return qvon_create_string(("EXT:" + std::to_string(type)).c_str());
}

inline std::string compact(const qvon_t* item) {
  if (!item) return "null";
  qvon_t* s = summarise(item);
  char* text = qvon_print(s, 0);
  std::string out = text ? text : "";
  qvon_free_string(&text);
  qvon_deep_delete(&s);
  return out;
}

inline std::shared_ptr<Scripted> install_scripted(const std::string& name) {
  auto s = std::make_shared<Scripted>();
  scenetrack::MemoryAnnotator b;
  b.process = [s](const qvon_t* request, qvon_t** response) -> int32_t {
    s->requests.push_back(compact(request));
    if (s->answers.empty()) return 0;
    const Scripted::Answer a = s->answers.front();
    if (s->answers.size() > 1) s->answers.pop_front();
    if (!a.json.empty()) {
      *response = qvon_parse(a.json.c_str());
    } else if (a.with_targets) {
      *response = scenetrack::targets_response(request, a.targets);
    }
    return a.status;
  };
  b.startup = [s](const qvon_t* request) -> int32_t {
    s->startups.push_back(compact(request));
    return s->startup_status;
  };
  EXPECT_TRUE(scenetrack::install_memory_annotator(name, b));
  return s;
}

inline Scripted::Answer boxes(std::vector<scenetrack::Target> targets, int32_t status = 0) {
  Scripted::Answer a;
  a.targets = std::move(targets);
  a.status = status;
  return a;
}

inline scenetrack::Target face(int64_t id, int32_t l, int32_t t, int32_t w, int32_t h, double c,
                               int64_t label = 37017) {
  return {id, label, {l, t, w, h}, c};
}

inline std::string memory_entry(const std::string& plugin) {
  return "{\"plugin\": \"" + plugin + "\", \"plugin_lib\": \"memory\", \"model\": \"m\"}";
}

inline Quorvex::Frame gray_frame(int32_t w = 64, int32_t h = 64) {
  Quorvex::Frame f = Quorvex::Frame::Alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, w, h);
  quorvex_frame_reset(f.get(), 0);
  return f;
}

// Paints a rectangle of one grey value (clipped to the frame).
inline void paint(const Quorvex::Frame& f, int32_t l, int32_t t, int32_t w, int32_t h, uint8_t value) {
  for (int32_t y = std::max(0, t); y < std::min(f->height, t + h); ++y)
    for (int32_t x = std::max(0, l); x < std::min(f->width, l + w); ++x)
      f->planes[0][static_cast<size_t>(y) * f->strides[0] + x] = value;
}

}  // namespace devodtest
