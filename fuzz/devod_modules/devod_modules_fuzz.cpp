// The analysis modules (features, liveness, matcher, action, attributes, body landmarks, car plates,
// counter) through their C functions, every annotator answer decoded from the fuzz input: statuses, missing
// answers, members of any kind and depth, extreme numbers, long and broken texts, frames of odd sizes and
// formats, tensors and features. Aborts when a result breaks its record's contract: a name or text without
// its terminating NUL or cut inside a character, a car plate list that is not one record per vehicle, a
// liveness score written past the faces.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <string>

#include "api/devod_api_c.h"
#include "quorvex.h"
#include "quorvex_annotator.h"
#include "scenetrack/memory_annotator.h"
#include "../fuzz_reader.h"

namespace {

// One cursor serves both sides of a run: run_one takes its operations and arguments from it, and
// reply takes the annotator answers from it while a module call is in progress. The meaning of a
// byte therefore depends on the order of reads, and adding or removing a read shifts what saved
// inputs do.
FuzzReader g_in;

// make_object draws member names from this list, and make_member gives several of them a special
// shape by exact spelling, so a key renamed here has to be renamed there as well. The last key is
// not plain ASCII.
const char* const kKeys[] = {"targets",  "id",      "label",      "confidence", "feature", "mapped_score",
                             "matches",  "face_id", "body_id",    "scores",     "attribute", "key_points",
                             "x",        "y",       "visibility", "image",      "image_id",  "textline",
                             "content",  "score",   "sum",        "heatmap",    "roi",       "g\xC3\xA9"};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Bytes below 12 pick a listed value; the others give an ordinary number of either sign, from
// -197.2 for byte 12 to 215.9 for byte 255. The bound has to match the table's length.
double pick_double(uint8_t b) {
  const double values[] = {0.0, 1.0, -1.0, 0.5, 4.99, 5.0, 1e30, -1e30, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 2147483648.0, 1e-30};
  return b < 12 ? values[b] : (b - 128) * 1.7;
}

// Bytes from 12 up give 0 to 15, so small ids and indexes are common and the extremes stay rare.
// 1420, 37017 and 221488 are also labels that make_boxes hands out.
int64_t pick_int(uint8_t b) {
  const int64_t values[] = {0, 1, 2, 3, -1, 1420, 37017, 221488, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
  return b < 12 ? values[b] : b % 16;
}

std::string pick_text(uint8_t b) {
  switch (b % 5) {
    case 0: return "";
    case 1: return "AB12";
    case 2: return std::string(40, 'Z');
    // 29 bytes followed by two three-byte characters, 35 bytes in all: a plain byte cut to 31
    // would keep only two bytes of the first character, which check_text would catch.
    case 3: return std::string(29, 'x') + "\xE4\xBA\xAC\xE6\xB4\xA5";
    default: return std::string(130, 'q') + "\xC3";  // ends inside a character
  }
}

// Width runs from 0 to 69 and height from 0 to 49, so empty and odd-sized frames occur. A frame
// that can't be allocated becomes a null item, never a null pointer.
qvon_t* make_frame() {
  const int32_t w = g_in.byte() % 70, h = g_in.byte() % 50;
  const uint32_t format = (g_in.byte() & 1) ? QUORVEX_PIX_FMT_BGR24 : QUORVEX_PIX_FMT_GRAY;
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* f = quorvex_frame_alloc(QUORVEX_MEM_HOST, format, w, h, strides, 0);
  if (!f) return qvon_create_null();
  quorvex_frame_reset(f, g_in.byte());
  qvon_t* item = qvon_create_ext_object(4, f);
  // The local frame is given up before the item is returned, so the item must not depend on this
  // handle.
  quorvex_frame_free(&f);
  return item;
}

// Declared early because the builders call one another: make_value to make_object to make_member
// and back.
qvon_t* make_value(const qvon_t* image, int depth);

// Plausible members are numbers from 0 to 89. Otherwise make_value starts at depth 5, where an
// array is still possible but its elements, at depth 6, are plain integers.
qvon_t* number_pair(const char* a, const char* b, bool plausible) {
  qvon_t* o = qvon_create_object();
  for (const char* key : {a, b})
    qvon_add_item_to_object(o, key, plausible ? qvon_create_double(g_in.byte() % 90) : make_value(nullptr, 5));
  return o;
}

// Most of the time the shape the modules look for under a key, so that the deeper steps are reached too.
qvon_t* make_member(const char* key, const qvon_t* image, int depth) {
  // One byte value in four skips the shapes below, so the modules also meet the wrong type under a
  // known key.
  if (!(g_in.byte() & 3)) return make_value(image, depth);
  const std::string k = key;
  const bool plausible = g_in.byte() & 1;
  if (k == "key_points" || k == "textline" || k == "matches" || k == "scores") {
    qvon_t* a = qvon_create_array();
    // The extra byte is read for key_points only; when it is odd the list has exactly four points,
    // which the corner case below needs. Otherwise the length is 0 to 4.
    const int n = k == "key_points" && (g_in.byte() & 1) ? 4 : g_in.byte() % 5;
    for (int i = 0; i < n; ++i) {
      if (k == "key_points") {
        qvon_t* p = number_pair("x", "y", plausible);
        // Corners clockwise from top-left, at least five apart when plausible.
        if (plausible && n == 4) {
          qvon_deep_delete(&p);
          p = qvon_create_object();
          // Corner 0 has x and y in 0 to 4, corner 1 has x in 10 to 69 and y in 0 to 4, corner 2
          // has x in 10 to 69 and y in 10 to 39, and corner 3 has x in 0 to 4 and y in 10 to 39.
          // Near and far sides are thus at least 6 apart.
          const double x = (i == 1 || i == 2) ? 10 + g_in.byte() % 60 : g_in.byte() % 5;
          const double y = (i >= 2) ? 10 + g_in.byte() % 30 : g_in.byte() % 5;
          qvon_add_item_to_object(p, "x", qvon_create_double(x));
          qvon_add_item_to_object(p, "y", qvon_create_double(y));
        }
        qvon_add_item_to_array(a, p);
      } else if (k == "textline") {
        qvon_t* line = qvon_create_object();
        qvon_add_item_to_object(line, "content", qvon_create_string(pick_text(g_in.byte()).c_str()));
        qvon_add_item_to_object(line, "score", qvon_create_double(pick_double(g_in.byte())));
        qvon_add_item_to_array(a, line);
      } else if (k == "matches") {
        qvon_add_item_to_array(a, number_pair("face_id", "body_id", plausible));
      } else {
        qvon_add_item_to_array(a, qvon_create_double(pick_double(g_in.byte())));
      }
    }
    return a;
  }
  if (k == "attribute") {
    qvon_t* groups = qvon_create_object();
    const int n = g_in.byte() % 4;
    for (int i = 0; i < n; ++i) {
      // The index at the end keeps sibling names distinct even when the same text is picked twice;
      // an empty text gives "0", "1" and so on.
      const std::string name = pick_text(g_in.byte()) + std::to_string(i);
      qvon_t* items = qvon_create_object();
      const int m = g_in.byte() % 4;
      for (int j = 0; j < m; ++j)
        qvon_add_item_to_object(items, (pick_text(g_in.byte()) + std::to_string(j)).c_str(),
                                qvon_create_double(pick_double(g_in.byte())));
      qvon_add_item_to_object(groups, name.c_str(), items);
    }
    return groups;
  }
  // Echoing the request's image gives the next step a frame it can work on; without one, the
  // member falls through to an arbitrary value.
  if (k == "image" && image) return qvon_duplicate(image, 1);
  return make_value(image, depth);
}

qvon_t* make_object(const qvon_t* image, int depth) {
  qvon_t* o = qvon_create_object();
  const int n = g_in.byte() % 7;
  for (int i = 0; i < n && !g_in.done(); ++i) {
    const char* key = kKeys[g_in.byte() % kKeyCount];
    // A key drawn twice is skipped, which keeps names unique but uses up a turn, so the object may
    // hold fewer than n members.
    if (qvon_get_object_item(o, key)) continue;
    qvon_add_item_to_object(o, key, make_member(key, image, depth + 1));
  }
  return o;
}

qvon_t* make_value(const qvon_t* image, int depth) {
  const uint8_t kind = g_in.byte();
  // Ends the nesting: below depth 5 only an integer is made, from the kind byte already read.
  if (depth > 5) return qvon_create_int(pick_int(kind));
  switch (kind % 12) {
    case 0: return qvon_create_int(pick_int(g_in.byte()));
    case 1: return qvon_create_double(pick_double(g_in.byte()));
    case 2: return qvon_create_string(pick_text(g_in.byte()).c_str());
    case 3: return qvon_create_null();
    case 4:
    case 5: {
      qvon_t* a = qvon_create_array();
      const int n = g_in.byte() % 6;
      for (int i = 0; i < n && !g_in.done(); ++i) qvon_add_item_to_array(a, make_value(image, depth + 1));
      return a;
    }
    case 6:
    case 7:
    case 8: return make_object(image, depth);
    case 9: return image && (g_in.byte() & 1) ? qvon_duplicate(image, 1) : make_frame();
    case 10: {
      int32_t roi[4];
      // The cast narrows the 64-bit extremes: INT64_MAX becomes -1 and INT64_MIN becomes 0, while
      // the 32-bit limits pass unchanged.
      for (int32_t& v : roi) v = static_cast<int32_t>(pick_int(g_in.byte()));
      return qvon_create_ext_object(11, roi);
    }
    default: {
      if (g_in.byte() & 1) {
        quorvex_feature_t* f = quorvex_feature_alloc(1 + g_in.byte() % 4);
        for (int i = 0; i < f->dimension; ++i) f->data[i] = static_cast<float>(pick_double(g_in.byte()));
        qvon_t* item = qvon_create_ext_object(1, f);
        quorvex_feature_free(&f);
        return item;
      }
      quorvex_tensor_shape_t shape;
      // Only the last extent varies, from 1 to 3, so the tensor stays tiny whatever the input.
      const uint64_t extents[4] = {1, 1, 1, 1 + g_in.byte() % 3u};
      quorvex_tensor_generate_contiguous_shape(&shape, QUORVEX_DT_FLOAT32, 4, extents);
      quorvex_tensor_t* t = quorvex_tensor_alloc("d", &shape, 0);
      if (!t) return qvon_create_null();
      qvon_t* item = qvon_create_ext_object(5, t);
      quorvex_tensor_free(&t);
      return item;
    }
  }
}

// The image of the request's first target (or of a batch's first item's first frame), for answers to echo.
const qvon_t* request_image(const qvon_t* request) {
  const qvon_t* first = qvon_is_array(request) ? qvon_child(request) : request;
  const qvon_t* target = qvon_child(qvon_get_object_item(first, "targets"));
  if (const qvon_t* image = qvon_get_object_item(target, "image")) return image;
  // Reached when the first target carries no image. Either way the result points into the request,
  // so answers take duplicates of it and never free it.
  return qvon_child(qvon_get_object_item(first, "frames"));
}

// One answer: usually {"id", "targets": [as many objects as the request had targets, give or take]}.
qvon_t* make_answer(const qvon_t* request) {
  const qvon_t* image = request_image(request);
  // This byte splits the answers into bands: below 10 none; up to 199 an array if the request is a
  // batch; for a single request, up to 39 a loose object; then up to 59 a "targets" of any type;
  // and from 60 a proper target list.
  const uint8_t shape = g_in.byte();
  if (shape < 10) return nullptr;
  if (qvon_is_array(request) && shape < 200) {
    qvon_t* all = qvon_create_array();
    // One fewer, the same or one more than was asked: a batch of 3 gets 2, 3 or 4 answers. An
    // empty batch can give -1, which simply skips the loop.
    const int n = qvon_array_size(request) + (g_in.byte() % 3) - 1;
    for (int i = 0; i < n && !g_in.done(); ++i) {
      qvon_t* item = make_object(image, 1);
      // An id that make_object happened to draw is kept, so answers with wrong or mistyped ids
      // occur beside those numbered in order.
      if (!qvon_get_object_item(item, "id")) qvon_add_item_to_object(item, "id", qvon_create_int(i));
      qvon_add_item_to_array(all, item);
    }
    return all;
  }
  if (shape < 40) return make_object(image, 0);
  qvon_t* r = qvon_create_object();
  qvpi_resp(qvon_is_array(request) ? qvon_child(request) : request, r);
  if (shape < 60) {
    qvon_add_item_to_object(r, "targets", make_value(image, 1));
    return r;
  }
  qvon_t* targets = qvon_create_array();
  const int asked = qvon_array_size(qvon_get_object_item(request, "targets"));
  // Up to 229 the count matches the request; from 230 it is off by one at most, to try answers
  // that don't line up with the targets.
  const int n = shape < 230 ? asked : asked + (g_in.byte() % 3) - 1;
  for (int i = 0; i < n && !g_in.done(); ++i) {
    qvon_t* t = make_object(image, 1);
    // Now and then the request's own target again, so that the chains go on.
    if ((g_in.byte() & 3) == 0) {
      qvon_deep_delete(&t);
      t = qvon_duplicate(qvon_get_array_item(qvon_get_object_item(request, "targets"), i), 1);
      // There may be no target at this index, for instance when one more answer than asked is
      // being made; an empty object then takes its place.
      if (!t) t = qvon_create_object();
    }
    qvon_add_item_to_array(targets, t);
  }
  qvon_add_item_to_object(r, "targets", targets);
  return r;
}

// Stands behind each name in kPlugins, so it can't tell which module is asking. Statuses 250 to
// 255 become -2 to 3, with 252 giving success again; the answer is set even with a failing status,
// a mix the modules have to cope with.
int32_t reply(const qvon_t* request, qvon_t** response) {
  const uint8_t status = g_in.byte();
  *response = make_answer(request);
  return status >= 250 ? status - 252 : 0;
}

int quiet(quorvex_log_meta_t, const char*, va_list) { return 0; }

// set_up registers these names and config writes a model entry for each; the module sections in
// config refer to them by the same spelling, so a new annotator has to be added in both places.
const char* const kPlugins[] = {"fz_feature", "live2i", "fz_matcher", "fz_action", "fz_attribute", "fz_landmark",
                                "fz_plate_detect", "fz_plate_points", "fz_text_detect", "fz_text_recog",
                                "fz_counter"};

// Has to run before the handle is created, since the configuration names annotators that are
// registered here.
bool set_up() {
  quorvex_init("devod-modules-fuzz");
  quorvex_log_set_callback(quiet, nullptr);
  scenetrack::MemoryAnnotator b;
  b.process = reply;
  for (const char* name : kPlugins) scenetrack::install_memory_annotator(name, b);
  return true;
}

std::string config() {
  std::string models;
  for (const char* name : kPlugins)
    models += std::string(models.empty() ? "" : ", ") + "\"" + name + "\": {\"plugin\": \"" + name +
              "\", \"plugin_lib\": \"memory\", \"model\": \"m\"}";
  return R"({"modules": {"face_feature": {"module": "fz_feature"}, "body_feature": {"module": "fz_feature"},
             "liveness": {"module": "live2i"}, "matcher": {"module": "fz_matcher"},
             "action": {"module": "fz_action", "frame_rate": 2},
             "classifier": ["fz_attribute", "fz_feature"], "face_attribute": ["fz_attribute"],
             "body_landmark": {"module": "fz_landmark"},
             "carplate": {"carplate_detection": "fz_plate_detect", "carplate_keypoint": "fz_plate_points",
                          "text_detection": "fz_text_detect", "text_recognition": "fz_text_recog"},
             "counter": {"module": "fz_counter"}}, "models": {)" +
         models + "}}";
}

// NUL-terminated within the field and not cut inside a UTF-8 character.
void check_text(const char* field, size_t size) {
  const void* end = memchr(field, '\0', size);
  if (!end) abort();
  const size_t n = static_cast<const char*>(end) - field;
  // Steps back over continuation bytes (10xxxxxx), so that field[i - 1] is the byte that opens the
  // last character.
  size_t i = n;
  while (i > 0 && (static_cast<unsigned char>(field[i - 1]) & 0xC0) == 0x80) --i;
  if (i == 0) return;
  const unsigned char lead = static_cast<unsigned char>(field[i - 1]);
  // The length the lead byte promises. In a 32-byte field holding 29 letters and then E4 BA, n is
  // 31 and i stops at 30: three bytes are needed, two are there, and the check aborts. Had the
  // whole character been dropped, n would be 29 and the field not full.
  const size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A cut text ends with a whole character; a text that was never cut is passed on as the annotator gave it.
  if (n == size - 1 && n - (i - 1) < need) abort();
}

// Up to four boxes, with ids from 0 to 3 that may repeat. Corners run from -40 to 215 against a 96
// by 64 frame, so boxes may lie partly or wholly outside, have no area, or have a width of
// INT32_MAX that overflows a 32-bit left + width.
devod_detect_result_list_t make_boxes() {
  devod_detect_result_list_t list;
  const int n = g_in.byte() % 5;
  const uint32_t labels[] = {37017, 221488, 1420, 7};
  for (int i = 0; i < n; ++i) {
    devod_detect_result_t t;
    t.id = g_in.byte() % 4;
    t.label = labels[g_in.byte() % 4];
    t.left = static_cast<int32_t>(g_in.byte()) - 40;
    t.top = static_cast<int32_t>(g_in.byte()) - 40;
    t.width = (g_in.byte() == 255) ? INT32_MAX : g_in.byte() % 90;
    t.height = g_in.byte() % 90;
    t.confidence = 0.5f;
    list.push_back(t);
  }
  return list;
}

// Ids follow the position in the list. Each face has one to three points, with coordinates up to
// 255 that may lie outside the frame.
devod_align_result_list_t make_faces(int n) {
  devod_align_result_list_t list;
  for (int i = 0; i < n; ++i) {
    Quorvex::Diviz::align_result_t a;
    a.id = static_cast<uint32_t>(i);
    const int points = 1 + g_in.byte() % 3;
    for (int k = 0; k < points; ++k) a.points.push_back({float(g_in.byte()), float(g_in.byte())});
    list.push_back(a);
  }
  return list;
}

// One operation on the shared handle. Most statuses are ignored, since a failing call is an
// expected outcome here; each list handed out is released before the next step.
void run_one(devod_handle_t h, const quorvex_frame_t* frame, uint8_t op) {
  switch (op % 10) {
    case 0: {
      devod_align_result_list_t faces = make_faces(g_in.byte() % 4);
      devod_feature_result_list_t* out = nullptr;
      devod_face_feature_process(h, frame, &faces, &out);
      devod_release_feature_result_list(out);
      devod_remap_score_t* remap = nullptr;
      devod_feature_get_remap(h, &remap);
      devod_release_remap_score(remap);
      break;
    }
    case 1: {
      devod_detect_result_list_t boxes = make_boxes();
      devod_feature_result_list_t* out = nullptr;
      devod_body_feature_process(h, frame, &boxes, &out);
      devod_release_feature_result_list(out);
      break;
    }
    case 2: {
      const int n = g_in.byte() % 4;
      devod_align_result_list_t one = make_faces(n), two = make_faces((g_in.byte() & 1) ? n : 0);
      float scores[5] = {0, 0, 0, 0, 0};
      const float canary = 12345.0f;
      // n is at most 3, so at least two of the five slots lie past the faces and must still hold
      // the marker after the call.
      for (float& s : scores) s = canary;
      devod_face_liveness_process(h, frame, frame, &one, &two, scores);
      for (int i = n; i < 5; ++i)
        if (scores[i] != canary) abort();
      break;
    }
    case 3: {
      devod_detect_result_list_t boxes = make_boxes();
      devod_matcher_result_list_t* out = nullptr;
      devod_matcher_process(h, frame, &boxes, &out);
      devod_release_matcher_result_list(out);
      break;
    }
    case 4: {
      devod_detect_result_list_t boxes = make_boxes();
      devod_action_push(h, frame, &boxes);
      // Popping only some of the time lets pushed frames pile up over several steps, so the pop
      // meets queues of different lengths.
      if (g_in.byte() & 1) {
        devod_action_result_list_t* out = nullptr;
        devod_action_pop(h, (g_in.byte() & 1) ? -1 : g_in.byte() % 4, &out);
        devod_release_action_result_list(out);
      }
      if (g_in.byte() == 255) devod_action_reset(h);
      break;
    }
    case 5:
    case 6: {
      devod_attribute_result_list_t* out = nullptr;
      if (op % 10 == 5) {
        devod_detect_result_list_t boxes = make_boxes();
        devod_classifier_process(h, frame, &boxes, &out);
      } else {
        devod_align_result_list_t faces = make_faces(g_in.byte() % 3);
        devod_face_attribute_process(h, frame, &faces, &out);
      }
      // The list is walked whatever the call returned, so both calls have to leave one in out, if
      // only an empty one.
      for (const auto& r : *out)
        for (const auto& g : r.groups) {
          check_text(g.name, sizeof g.name);
          // An empty group has no item for best to point at, so the index is checked only when
          // there are items.
          if (g.items.count && g.best >= g.items.count) abort();
          for (const auto& item : g.items) check_text(item.name, sizeof item.name);
        }
      devod_release_attribute_result_list(out);
      break;
    }
    case 7: {
      devod_detect_result_list_t boxes = make_boxes();
      devod_body_landmark_result_list_t* out = nullptr;
      devod_body_landmark_process(h, frame, &boxes, &out);
      devod_release_body_landmark_result_list(out);
      break;
    }
    case 8: {
      devod_detect_result_list_t boxes = make_boxes();
      uint32_t vehicles = 0;
      // Only boxes labelled 1420 count: labels 1420, 7, 1420 must give two records when the call
      // succeeds, even if no plate was found.
      for (const auto& b : boxes) vehicles += b.label == 1420;
      devod_carplate_result_list_t* out = nullptr;
      if (devod_carplate_process(h, frame, &boxes, &out) == 0 && out->count != vehicles) abort();
      for (const auto& r : *out)
        for (const auto& p : r.plates) check_text(p.text, sizeof p.text);
      devod_release_carplate_result_list(out);
      break;
    }
    default: {
      float count = 0;
      quorvex_tensor_t* density = nullptr;
      devod_counter_process(h, frame, &count, &density);
      // The density tensor is handed over to the caller, so it is freed here.
      quorvex_tensor_free(&density);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  static devod_handle_t handle = nullptr;
  // Created once and kept for later inputs, as building the modules for each input would be slow.
  // It has to come after ready, because the annotators must be registered first.
  static const int created = ready ? devod_handle_create(config().c_str(), 0, nullptr, &handle) : -1;
  if (created != 0) abort();
  if (size < 1) return 0;
  // Must come before anything reads bytes, or the run would continue from the previous input's
  // cursor.
  g_in = FuzzReader{data, size, 0};
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 96, 64, strides, 0);
  // Marks every seventh byte of the 96 * 64, with the value wrapped to eight bits: i = 14 gives
  // 434, stored as 178. The picture is the same in each run, so only the input varies.
  for (int i = 0; i < 96 * 64; i += 7) frame->planes[0][i] = static_cast<uint8_t>(i * 31);
  // The handle outlives the input, so frames pushed by an earlier one are cleared here; otherwise
  // a failure might not repeat from its input alone.
  devod_action_reset(handle);
  // At most 24 operations, which bounds the time one long input can take.
  for (int step = 0; step < 24 && !g_in.done(); ++step) run_one(handle, frame, g_in.byte());
  quorvex_frame_free(&frame);
  return 0;
}
