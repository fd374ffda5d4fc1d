// Quality of detected targets: faces through the pipeline's face-quality module, vehicles through an optional
// classifier pipeline or their share of the image, and bodies, non-motor vehicles and cyclists by the
// geometry of their boxes.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "analysis_helpers.h"
#include "api/devod_api.h"
#include "config.h"
#include "image_internal.h"
#include "labels.h"
#include "sdk_init.h"

using namespace vistra;
using Quorvex::Diviz::CDevod;

namespace {

// Scores detected targets, each class by its own method, and returns the results in one array.
// Creation reads the mode flags and builds a pipeline only for faces and vehicles, the modes that
// may need one. Detection runs the enabled methods in a fixed order, with shapes first, then
// faces, then vehicles, so results do not follow the input order and are matched by class and
// track id. They gather in a Results object, which owns the key point arrays until the caller's
// array takes them over. A face failure ends the call, while a failed vehicle classification only
// drops the vehicles.
enum Mode : uint32_t { kFaceMode = 1, kBodyMode = 2, kNonMotorMode = 4, kVehicleMode = 8, kCyclistMode = 16 };
// Class numbers are not mode bits: a cyclist is class 3 but mode 16, so the two enums must not be
// mixed.
enum TargetClass : int32_t { kFace = 1, kBody = 2, kCyclist = 3, kVehicle = 4, kNonMotor = 5 };

constexpr int kFullSoftMode = 511;

}  // namespace

struct vistra_quality {
  devod_handle_t faces = nullptr;
  std::unique_ptr<CDevod> vehicles;
  // Set only after the classifier has been initialised. While it is false, the vehicles object may
  // exist but must not be asked to classify.
  bool vehicle_models = false;
  // When true, the sharpness reported by the face module is overwritten by the facade's own
  // measure.
  bool own_sharpness = false;
  uint32_t modes = 0;

  // Also runs on a handle whose creation stopped halfway, hence the null tests.
  ~vistra_quality() {
    if (faces) devod_handle_release(faces);
    if (vehicles) vehicles->Release();
  }
};

namespace {

// Results under construction; the key point arrays are owned here until they are handed out.
struct Results {
  // Whoever copies the items out must clear this vector afterwards, or the destructor frees key
  // point arrays that the copy still points to.
  std::vector<vistra_quality_result_t> items;
  ~Results() {
    for (vistra_quality_result_t& r : items) free(r.key_points);
  }
};

// Without a "param" object the default is face mode. With one, only the flags that are JSON true
// count: {"body_mode": true} gives 2 with faces off, and a param with no true flag gives 0, which
// creation refuses.
uint32_t mode_flags(const rapidjson::Document& doc) {
  if (!doc.IsObject()) return kFaceMode;
  auto param = doc.FindMember("param");
  if (param == doc.MemberEnd() || !param->value.IsObject()) return kFaceMode;
  static const struct {
    const char* key;
    uint32_t flag;
  } kFlags[] = {{"face_mode", kFaceMode},
                {"body_mode", kBodyMode},
                {"nonm_mode", kNonMotorMode},
                {"vehi_mode", kVehicleMode},
                {"cyclist_mode", kCyclistMode}};
  uint32_t modes = 0;
  for (const auto& f : kFlags) {
    auto member = param->value.FindMember(f.key);
    if (member != param->value.MemberEnd() && member->value.IsTrue()) modes |= f.flag;
  }
  return modes;
}

// The face-quality pipeline over the aligner, head-pose and optional blur models. 0 or -1.
int face_quality_config(const ListMap& lists, std::string* out) {
  const std::string* aligner = first_text(lists, "aligner");
  const std::string* headpose = first_text(lists, "headpose");
  const std::string* blur = first_text(lists, "blur");
  // The aligner and head-pose models are required; blur is optional and is left out of both
  // sections when missing.
  if (!aligner || !headpose) return -1;
  // Names the models that the module uses. The strings must equal the keys of the entries written
  // by the models lambda below, which is how the two sections are linked.
  auto modules = [&](JsonWriter& w) {
    w.Key("face_quality");
    w.StartObject();
    w.Key("aligner");
    w.String("aligner");
    w.Key("headpose");
    w.String("headpose");
    if (blur) {
      w.Key("blur");
      w.StartObject();
      w.Key("type");
      w.String("blur");
      w.Key("module");
      w.String("blur");
      w.EndObject();
    }
    w.EndObject();
  };
  auto models = [&](JsonWriter& w) {
    const struct {
      const char* key;
      const std::string* model;
    } entries[] = {{"blur", blur}, {"aligner", aligner}, {"headpose", headpose}};
    // An absent blur model is skipped by the null test, while a model entry that cannot be written
    // makes the whole configuration fail.
    for (const auto& e : entries)
      if (e.model && write_model_entry(w, lists, e.key, e.key, plugin_prefix(lists), *e.model, 32) != 0) return -1;
    return 0;
  };
  return write_pipeline_config(modules, models, out);
}

// The vehicle classifier: without models it stays uninitialised and vehicles are scored by size. 0 or the
// pipeline's code.
int make_vehicle_classifier(const ListMap& lists, vistra_quality_t* handle) {
  // The object is created even when no model is configured. The nothrow form gives null on
  // exhausted memory, which becomes -4 instead of an exception crossing the C interface.
  handle->vehicles.reset(new (std::nothrow) CDevod());
  if (!handle->vehicles) return -4;
  auto found = lists.find("vehi_quality");
  if (found == lists.end() || found->second.empty()) return 0;
  const std::vector<std::string>& models = found->second;
  auto names = [&](JsonWriter& w) {
    w.Key("classifier");
    w.StartArray();
    // Both lambdas must generate the same names: two models become "classifier0" and "classifier1"
    // here and again in their model entries.
    for (size_t i = 0; i < models.size(); ++i) w.String(("classifier" + std::to_string(i)).c_str());
    w.EndArray();
  };
  auto entries = [&](JsonWriter& w) {
    for (size_t i = 0; i < models.size(); ++i) {
      begin_model_entry(w, "classifier" + std::to_string(i), "classifier", plugin_prefix(lists), models[i], 1);
      w.EndObject();
    }
    return 0;
  };
  std::string text;
  write_pipeline_config(names, entries, &text);
  const char* modules[] = {"classifier"};
  const int rc = handle->vehicles->Init(text, 1, modules);
  if (rc != 0) return rc;
  handle->vehicle_models = true;
  return 0;
}

// ---- geometric rules ----

int64_t inclusive_area(const vistra_target_t& t) {
  // Both edges belong to the box, so one from 10 to 19 in each direction covers 100 pixels. The
  // 64-bit casts keep large coordinates from overflowing.
  return (int64_t(t.right) - t.left + 1) * (int64_t(t.bottom) - t.top + 1);
}

// Intersection over union, from 0 for disjoint boxes to 1 for equal ones. Two 10 by 10 boxes
// shifted by 5 along one axis share 50 of 150 pixels, giving 0.33.
float overlap(const vistra_target_t& a, const vistra_target_t& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left) + 1;
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top) + 1;
  // Both sides must be positive: boxes apart in both directions have a negative width and height,
  // whose product would look like a real overlap.
  const int64_t inter = w > 0 && h > 0 ? w * h : 0;
  const int64_t unite = inclusive_area(a) + inclusive_area(b) - inter;
  return unite > 0 ? float(double(inter) / double(unite)) : 0.0f;
}

// A term that falls linearly to 0 within `margin` of an edge.
float edge_term(float distance, float margin) { return distance <= margin ? distance / margin : 1.0f; }

// The score is the detection score multiplied by factors of at most 1 for occlusion, proportions
// and distance to the top, left and right edges. It therefore cannot exceed a non-negative
// detection score, and one bad factor is enough to pull it down.
float shape_score(const vistra_image_t* image, const vistra_target_t* targets, int32_t count, int32_t i,
                  float ratio) {
  const vistra_target_t& t = targets[i];
  // Only a box standing in front (not ending above this one) can hide it.
  float occlusion = 0.0f;
  // Only boxes of the same class count, and only the largest single overlap is kept, not the sum.
  // Two boxes with equal bottoms each count as hiding the other.
  for (int32_t j = 0; j < count; ++j)
    if (j != i && targets[j].target_class == t.target_class && targets[j].bottom >= t.bottom)
      occlusion = std::max(occlusion, overlap(t, targets[j]));
  float shape = 0.0f;
  const int32_t width = t.right - t.left;
  if (width != 0) {
    // Relative deviation of height over width from the expected ratio. For a ratio of 2.6, a box
    // 100 wide and 200 high deviates by 0.23 and gets exp(-0.23), about 0.79; deviations below 0.1
    // cost nothing. A box of zero width skips this and keeps shape 0.
    float d = fabsf(float(t.bottom - t.top) / float(width) - ratio) / ratio;
    if (d < 0.1f) d = 0.0f;
    shape = expf(-d);
  }
  const float top = float(t.top) / float(image->height);
  // Rises from a floor of 0.05 to 1 as the box top moves from 5% to 10% of the image height: a top
  // at 8% gives 0.6. Unlike the side terms it never reaches 0, so touching the top edge alone does
  // not erase the score.
  const float top_term = top <= 0.1f ? std::max((top - 0.05f) / 0.05f, 0.05f) : 1.0f;
  // A box reaching past the left edge is clamped to distance 0, which makes the score 0 instead of
  // negative. The right side works the same way.
  const float left = std::max(float(t.left) / float(image->width), 0.0f);
  const float right = std::max(1.0f - float(t.right) / float(image->width), 0.0f);
  return (1.0f - occlusion) * t.score * shape * edge_term(right, 0.025f) * top_term * edge_term(left, 0.025f);
}

// The full target list and the index are handed on, not just the one target, because shape_score
// looks for hiding boxes among the others.
void score_shapes(const vistra_image_t* image, const vistra_target_t* targets, int32_t count, int32_t target_class,
                  float ratio, Results* out) {
  for (int32_t i = 0; i < count; ++i) {
    if (targets[i].target_class != target_class) continue;
    vistra_quality_result_t r{};
    r.target_class = target_class;
    r.track_id = targets[i].track_id;
    r.score = shape_score(image, targets, count, i, ratio);
    out->items.push_back(r);
  }
}

// A vehicle covering 1% of the image or more keeps its detection score.
vistra_quality_result_t vehicle_by_size(const vistra_image_t* image, const vistra_target_t& t) {
  vistra_quality_result_t r{};
  r.target_class = kVehicle;
  r.track_id = t.track_id;
  r.orientation = VISTRA_ORIENTATION_UNKNOWN;
  const double share = double(t.bottom - t.top) * double(t.right - t.left) * 100.0 /
                       (double(image->width) * double(image->height));
  // The share is in percent and capped at 1. A vehicle covering 0.5% of the image gets exp(-0.5),
  // about 0.61 of its detection score, and a tiny one still keeps about 0.37 of it.
  r.score = float(exp(std::min(share, 1.0) - 1.0)) * t.score;
  return r;
}

// ---- vehicle classifier ----

bool name_in(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcmp(name, n) == 0) return true;
  return false;
}

// Matching is exact and case-sensitive. Diagonal views such as "front_left" count as the side, and
// a name not listed gives the unknown orientation.
int32_t orientation_of(const char* item) {
  if (name_in(item, {"front", "Front"})) return VISTRA_ORIENTATION_FRONT;
  if (name_in(item, {"back", "Back"})) return VISTRA_ORIENTATION_BACK;
  if (name_in(item, {"Side", "right", "left", "front_right", "front_left", "back_right", "back_left"}))
    return VISTRA_ORIENTATION_SIDE;
  return VISTRA_ORIENTATION_UNKNOWN;
}

vistra_quality_result_t vehicle_of(const Quorvex::Diviz::attribute_result_t& a,
                                   const devod_detect_result_list_t& asked) {
  vistra_quality_result_t r{};
  r.target_class = kVehicle;
  r.track_id = int32_t(a.id);
  r.orientation = VISTRA_ORIENTATION_UNKNOWN;
  // The detection confidence is the starting score; id and label must both match, as the id alone
  // need not be unique across labels.
  for (const Quorvex::Diviz::detect_result_t& t : asked)
    if (t.id == a.id && t.label == a.label) {
      r.score = t.confidence;
      break;
    }
  for (const Quorvex::Diviz::attribute_group_t& g : a.groups) {
    if (name_in(g.name, {"vehicle_quality", "CarFilter"})) {
      // The score of the "good" or "Easy" item replaces the detection confidence. When neither is
      // present, the confidence stays.
      for (const Quorvex::Diviz::attribute_item_t& item : g.items)
        if (name_in(item.name, {"good", "Easy"})) r.score = item.score;
    } else if (name_in(g.name, {"vehicle_angle", "CarDirection"}) && g.best < g.items.size()) {
      // The test on g.best above keeps the index inside the group; an empty group leaves the
      // orientation unknown.
      r.orientation = orientation_of(g.items[g.best].name);
    }
  }
  return r;
}

// Every type but BGRA reaches the classifier as it is (16-bit grey is refused before).
const int32_t kClassifiedAsIs[] = {VISTRA_PIXEL_GREY, VISTRA_PIXEL_YU12, VISTRA_PIXEL_NV12, VISTRA_PIXEL_NV21,
                                   VISTRA_PIXEL_BGR};

// 0 with one result per class-4 target, else -4 (nothing added).
int classify_vehicles(CDevod& classifier, const vistra_image_t* image, const std::vector<vistra_target_t>& vehicles,
                      Results* out) {
  // A BGRA image is converted to BGR, while the listed types are used unconverted.
  WorkImage work(image, kClassifiedAsIs, 5, VISTRA_PIXEL_BGR);
  if (!work.get()) return -4;
  quorvex_frame_t* frame = image_to_frame(work.get());
  devod_detect_result_list_t* asked = targets_to_list(vehicles.data(), int32_t(vehicles.size()));
  Quorvex::DB::vector<Quorvex::Diviz::attribute_result_t> answers;
  int rc = frame ? classifier.Classifier(Quorvex::Frame::Ref(frame), *asked, &answers) : -4;
  // Different pipeline codes become a single -4, and so does an answer count that differs from the
  // number of vehicles asked about. The loop below then adds nothing.
  if (rc != 0 || answers.size() != asked->size()) rc = -4;
  for (uint32_t i = 0; rc == 0 && i < answers.size(); ++i) out->items.push_back(vehicle_of(answers[i], *asked));
  // Freed only after the loop, since vehicle_of still searches the list for confidences. Success
  // and failure both pass through here.
  target_list_free(asked);
  image_frame_free(frame);
  return rc;
}

void score_vehicles(const vistra_quality_t& handle, const vistra_image_t* image, const vistra_target_t* targets,
                    int32_t count, Results* out) {
  std::vector<vistra_target_t> vehicles;
  for (int32_t i = 0; i < count; ++i)
    if (targets[i].target_class == kVehicle) vehicles.push_back(targets[i]);
  if (vehicles.empty()) return;
  // Without classifier models each vehicle is scored by the share of the image it covers.
  if (!handle.vehicle_models) {
    for (const vistra_target_t& t : vehicles) out->items.push_back(vehicle_by_size(image, t));
    return;
  }
  // A classification that fails leaves the vehicles out; the other targets are still scored.
  classify_vehicles(*handle.vehicles, image, vehicles, out);
}

// ---- faces ----

const int32_t kFaceQualityAsIs[] = {VISTRA_PIXEL_GREY, VISTRA_PIXEL_YU12, VISTRA_PIXEL_NV12, VISTRA_PIXEL_NV21};

// The list may hold other classes with the same id, so the label is compared too. Without a match
// the result is 1, which leaves the module's quality unchanged when face_result divides by it.
float detection_confidence(const devod_detect_result_list_t& asked, uint32_t id) {
  for (const Quorvex::Diviz::detect_result_t& t : asked)
    if (t.label == kLabelFace && t.id == id) return t.confidence;
  return 1.0f;
}

// Returns the first face with this track id, so among faces sharing an id the later boxes are not
// used.
const vistra_target_t* face_target(const vistra_target_t* targets, int32_t count, int32_t id) {
  for (int32_t i = 0; i < count; ++i)
    if (targets[i].target_class == kFace && targets[i].track_id == id) return &targets[i];
  return nullptr;
}

// False when the key point array cannot be made.
bool face_result(const Quorvex::Diviz::face_quality_t& q, float confidence, vistra_quality_result_t* r) {
  *r = vistra_quality_result_t{};
  r->target_class = kFace;
  r->track_id = int32_t(q.align.id);
  r->yaw = q.yaw;
  r->pitch = q.pitch;
  r->roll = q.roll;
  r->sharpness = q.blur;
  const uint32_t n = q.align.points.size();
  if (n > 0) {
    // Two floats per point, stored as x then y: point 3 occupies entries 6 and 7. The caller's
    // struct owns the array from here on.
    r->key_points = static_cast<float*>(malloc(sizeof(float) * 2 * n));
    if (!r->key_points) return false;
    for (uint32_t i = 0; i < n; ++i) {
      r->key_points[2 * i] = q.align.points[i].x;
      r->key_points[2 * i + 1] = q.align.points[i].y;
    }
  }
  // Set only once the array exists, so after a failed allocation the record still says zero points
  // beside its null pointer.
  r->key_point_count = int32_t(n);
  // Visibility is 1 minus the mean point score: scores of 0.1 and 0.3 give 0.8. It stays 0 unless
  // there is exactly one score per point.
  if (n > 0 && q.align.point_scores.size() == n) {
    double sum = 0;
    for (float s : q.align.point_scores) sum += s;
    r->visibility = float(1.0 - sum / n);
  }
  // The module's quality includes the detection confidence; a zero confidence is not divided by.
  r->score = q.quality / (confidence != 0.0f ? confidence : 1.0f);
  return true;
}

// The facade's own sharpness of each face box. The measure reads grey pixels only (any other type scores
// 1), so it is taken on a grey picture of the caller's image: the module's, or a copy of a YUV image.
void measure_sharpness(const vistra_image_t* work, const vistra_target_t* targets, int32_t count, Results* out) {
  const int32_t kGrey[] = {VISTRA_PIXEL_GREY};
  WorkImage grey(work, kGrey, 1, VISTRA_PIXEL_GREY);
  for (vistra_quality_result_t& r : out->items) {
    // The list may already hold bodies, non-motor vehicles and cyclists from earlier steps; these
    // get no target here and are left unchanged.
    const vistra_target_t* t = r.target_class == kFace ? face_target(targets, count, r.track_id) : nullptr;
    // When no grey picture can be made, the sharpness of a matched face becomes 0 and the call
    // still succeeds.
    if (t) r.sharpness = grey.get() ? rect_sharpness_score(grey.get(), t->left, t->top, t->right, t->bottom) : 0.0f;
  }
}

int score_faces(const vistra_quality_t& handle, const vistra_image_t* image, const vistra_target_t* targets,
                int32_t count, Results* out) {
  // Without a face there is nothing to convert or run, and the empty result is a success.
  if (!std::any_of(targets, targets + count, [](const vistra_target_t& t) { return t.target_class == kFace; }))
    return 0;
  WorkImage work(image, kFaceQualityAsIs, 4, VISTRA_PIXEL_GREY);
  if (!work.get()) return -4;
  quorvex_frame_t* frame = image_to_frame(work.get());
  // The list carries the targets of all classes, not only faces, which is why detection_confidence
  // compares the label.
  devod_detect_result_list_t* asked = targets_to_list(targets, count);
  devod_face_quality_list_t* qualities = nullptr;
  int rc = frame ? devod_face_quality_process(handle.faces, frame, kFullSoftMode, asked, &qualities) : -4;
  // The rc test comes first because qualities is still null when no frame could be made. It also
  // stops the loop after a failed key point allocation.
  for (uint32_t i = 0; rc == 0 && i < qualities->size(); ++i) {
    const Quorvex::Diviz::face_quality_t& q = (*qualities)[i];
    vistra_quality_result_t r;
    const bool made = face_result(q, detection_confidence(*asked, q.align.id), &r);
    // The record is stored before made is checked, so Results owns whatever has been allocated; on
    // failure its key point pointer is null.
    out->items.push_back(r);
    if (!made) rc = -4;
  }
  devod_release_face_quality_list(qualities);
  target_list_free(asked);
  image_frame_free(frame);
  if (rc == 0 && handle.own_sharpness) measure_sharpness(work.get(), targets, count, out);
  return rc;
}

}  // namespace

extern "C" {

int32_t vistra_quality_create(const char* config, vistra_quality_t** handle) {
  if (!config || !handle) return -1;
  *handle = nullptr;
  rapidjson::Document doc;
  doc.Parse(config);
  if (doc.HasParseError()) {
    fputs("Parse config failed when create quality handle!\n", stderr);
    return -1;
  }
  const uint32_t modes = mode_flags(doc);
  // Reached with 0 when "param" exists but switches nothing on; such a handle could score no
  // target.
  if (modes == 0) return -1;
  TextMap texts;
  ListMap lists;
  if (parse_config_strings(config, &texts) != 0 || parse_config_lists(config, &lists) != 0) return -1;
  if (int rc = sdk_init()) return rc;
  std::unique_ptr<vistra_quality_t> made(new (std::nothrow) vistra_quality_t());
  if (!made) return -4;
  made->modes = modes;
  if (modes & kFaceMode) {
    std::string text;
    if (face_quality_config(lists, &text) != 0) return -1;
    const char* modules[] = {"face_quality"};
    if (devod_handle_create(text.c_str(), 1, modules, &made->faces) != 0) {
      // Clears whatever the failed call may have left there, so the destructor does not try to
      // release it.
      made->faces = nullptr;
      return -4;
    }
    made->own_sharpness = texts.count("blur") == 0;
  }
  if (modes & kVehicleMode) {
    // Returning here destroys made, which also releases a face pipeline built just above.
    if (int rc = make_vehicle_classifier(lists, made.get())) return rc;
  }
  *handle = made.release();
  return 0;
}

int32_t vistra_quality_destroy(vistra_quality_t* handle) {
  if (!handle) return -1;
  delete handle;
  return 0;
}

int32_t vistra_quality_detect(vistra_quality_t* handle, const vistra_image_t* image, const vistra_target_t* targets,
                              int32_t count, vistra_quality_result_t** results, int32_t* result_count) {
  if (!handle || !targets || !results || !result_count || count < 0 || image_check(image) != 0) return -1;
  // 16-bit grey is refused before a method runs, even when only box geometry would be used.
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  *results = nullptr;
  *result_count = 0;
  // The outputs are cleared before this point, so success with no targets, as well as each later
  // error, leaves null and 0 behind.
  if (count == 0) return 0;
  Results out;
  try {
    out.items.reserve(size_t(count));
    // The number is the expected height over width: a body 100 wide should be 260 high, a
    // non-motor vehicle 60 and a cyclist 90.
    if (handle->modes & kBodyMode) score_shapes(image, targets, count, kBody, 2.6f, &out);
    if (handle->modes & kNonMotorMode) score_shapes(image, targets, count, kNonMotor, 0.6f, &out);
    if (handle->modes & kCyclistMode) score_shapes(image, targets, count, kCyclist, 0.9f, &out);
    if (handle->modes & kFaceMode) {
      // Results already gathered from the shape modes are discarded with their owner, so the
      // caller receives no partial list.
      if (int rc = score_faces(*handle, image, targets, count, &out)) return rc;
    }
    if (handle->modes & kVehicleMode) score_vehicles(*handle, image, targets, count, &out);
  } catch (const std::bad_alloc&) {
    return -4;
  }
  if (out.items.empty()) return 0;
  // Allocated with calloc because vistra_quality_release_result gives the array back with free.
  auto* array = static_cast<vistra_quality_result_t*>(calloc(out.items.size(), sizeof(vistra_quality_result_t)));
  if (!array) return -4;
  memcpy(array, out.items.data(), out.items.size() * sizeof(vistra_quality_result_t));
  *results = array;
  *result_count = int32_t(out.items.size());
  out.items.clear();  // the key point arrays now belong to the caller's array
  return 0;
}

int32_t vistra_quality_release_result(vistra_quality_result_t* results, int32_t count) {
  // Accepts the null and 0 that an empty detection hands out. Otherwise count must be the one
  // detection returned, since it decides which key point arrays are freed before the array itself.
  if (!results || count <= 0) return 0;
  for (int32_t i = 0; i < count; ++i) free(results[i].key_points);
  free(results);
  return 0;
}

}  // extern "C"
