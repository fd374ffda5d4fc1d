/*
 * Lets the identity tests run without real models, using small modules and in-memory annotators
 * whose answers follow from painted gray levels and the shared knobs. reset_kit comes first: it
 * clears the knobs and installs the annotators that the text from config names. scripted_frame
 * then paints faces and files their boxes under the frame's user value, where the detector answer
 * finds them. The feature and liveness modules pass frames to annotators that compute from pixels,
 * while the selector keeps the best faces of each track until they are popped. Processing calls
 * are noted in the knobs, so tests can check order and counts.
 */
#include "identity_kit.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "quorvex.h"
#include "quorvex_annotator.h"
#include "utils/annotator.h"
#include "utils/qvon_convert.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;

namespace idtest {

// Source and target points of the score remap. A raw score of 0 lies 1.0 into the first segment,
// which is 1.5 long, so it maps to 0.8 * 1.0 / 1.5, about 0.533.
const float kRemapSrc[3] = {-1.0f, 0.5f, 1.0f};
const float kRemapDst[3] = {0.0f, 0.8f, 1.0f};

// One instance for the whole program. Only the appends in note() take a lock, so change the other
// knobs while no stage is running.
Knobs& knobs() {
  static Knobs k;
  return k;
}

namespace {

// The stand-ins run on the stages' workers as well as on the test thread.
std::mutex g_calls_mutex;
void note(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  knobs().calls.push_back(line);
}

// Gives null for an item that holds no frame or can't be read. The callers only look at the frame
// and never free it.
const quorvex_frame_t* frame_of(const qvon_t* item) {
  void* data = nullptr;
  if (qvon_get_ext_type(item) != kQvonFrame || qvon_get_ext_data(item, &data) != 0) return nullptr;
  return static_cast<const quorvex_frame_t*>(data);
}

uint8_t first_pixel(const quorvex_frame_t* f) { return f && f->planes[0] ? f->planes[0][0] : 0; }

// Counts pixels in eight bins of 32 gray levels: 64 falls in bin 2, 128 in bin 4, 192 and 200 in
// bin 6. The counts are not normalized, so a 28x32 crop painted with 64 gives 896 in bin 2.
qvon_t* histogram(const quorvex_frame_t* f, bool nan) {
  quorvex_feature_t* feature = quorvex_feature_alloc(8);
  for (int i = 0; i < 8; ++i) feature->data[i] = 0.0f;
  // Gray has one byte per pixel, so a frame without a stride is read as rows of exactly width
  // bytes.
  const int stride = f->strides[0] > 0 ? f->strides[0] : f->width;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) feature->data[f->planes[0][static_cast<size_t>(y) * stride + x] * 8 / 256] += 1;
  // One NaN is enough to turn every sum or product over the whole vector into NaN.
  if (nan) feature->data[0] = NAN;
  qvon_t* item = qvon_create_ext_object(kQvonFeature, feature);
  quorvex_feature_free(&feature);
  return item;
}

int32_t answer_detector(const qvon_t* request, qvon_t** response) {
  // Only the first target's image is looked at. Its user value is the key into the script, and a
  // frame with no entry is answered with no boxes.
  const quorvex_frame_t* f = frame_of(qvon_get_object_item(qvon_child(qvon_get_object_item(request, "targets")), "image"));
  std::vector<scenetrack::Target> boxes;
  if (f) {
    auto it = knobs().script.find(f->user_value);
    if (it != knobs().script.end()) boxes = it->second;
  }
  *response = scenetrack::targets_response(request, boxes);
  // The response is already filled in, so a test can pair a failing status with a complete answer.
  return knobs().detector_status;
}

int32_t answer_feature(const qvon_t* request, qvon_t** response) {
  qvon_t* r = qvon_create_object();
  qvpi_resp(request, r);
  qvon_t* list = qvon_create_array();
  std::vector<const qvon_t*> in;
  for (const qvon_t* t = qvon_child(qvon_get_object_item(request, "targets")); t; t = qvon_next(t)) in.push_back(t);
  // feature_extra makes the answer count differ from the request. With two targets, 1 gives three
  // answers, the last target being repeated by the min below, and -1 gives one. An empty request
  // stays empty whatever the knob says.
  const int n = std::max(0, static_cast<int>(in.size()) + knobs().feature_extra);
  for (int i = 0; i < n && !in.empty(); ++i) {
    const qvon_t* t = in[std::min<size_t>(i, in.size() - 1)];
    qvon_t* a = qvon_create_object();
    qvon_add_item_to_object(a, "id", qvon_create_int(qvon_get_int(qvon_get_object_item(t, "id"))));
    if (const quorvex_frame_t* f = frame_of(qvon_get_object_item(t, "image")))
      qvon_add_item_to_object(a, "feature", histogram(f, knobs().feature_nan));
    qvon_add_item_to_array(list, a);
  }
  qvon_add_item_to_object(r, "targets", list);
  *response = r;
  return knobs().feature_status;
}

int32_t answer_liveness(const qvon_t* request, qvon_t** response) {
  qvon_t* r = qvon_create_object();
  qvpi_resp(request, r);
  qvon_t* list = qvon_create_array();
  for (const qvon_t* t = qvon_child(qvon_get_object_item(request, "targets")); t; t = qvon_next(t)) {
    // A knob of 0 or more is the score for all targets; a negative one derives it from the top
    // left pixel, so level 128 scores 0.128. "image2" is not read.
    const float score = knobs().liveness_score >= 0.0f ? knobs().liveness_score
                                                       : first_pixel(frame_of(qvon_get_object_item(t, "image"))) / 1000.0f;
    qvon_t* a = qvon_create_object();
    qvon_add_item_to_object(a, "mapped_score", qvon_create_double(score));
    qvon_add_item_to_array(list, a);
  }
  qvon_add_item_to_object(r, "targets", list);
  *response = r;
  return knobs().liveness_status;
}

// ------------------------------------------------------------------ module stand-ins

class KitQuality : public ModuleBase, public IdentityQualityModule {
 public:
  int init(const qvon_item_ref&) override { return 0; }
  int process(int32_t mode, const qvon_item_ref& faces, DB::vector<face_quality_t>* out) override {
    // Noted before the status check, so a call that is told to fail still shows up in the list.
    note("quality " + std::to_string(mode) + " " + std::to_string(faces.Size()));
    if (knobs().quality_status) return knobs().quality_status;
    // quality_short drops results from the end: four faces with a value of 1 give three results.
    const int n = std::max(0, faces.Size() - knobs().quality_short);
    for (int i = 0; i < n; ++i) {
      const qvon_item_ref face = faces[i];
      face_quality_t r;
      r.confidence = qvon_get_float_or(face["confidence"], 0.0f);
      if (mode & quality_mode::kAlign) {
        int32_t box[4] = {0, 0, 0, 0};
        // Aimed at box beforehand because the corner is read back from box, not from data. A roi
        // at 10,10 gives the points 10,10 to 14,14.
        void* data = box;
        qvon_get_ext_data(face["roi"].item, &data);
        for (int k = 0; k < 5; ++k)
          r.align.points.push_back({static_cast<float>(box[0]) + k, static_cast<float>(box[1]) + k});
      }
      // The hook runs last, so it can override the confidence and the points set above.
      if (knobs().quality) knobs().quality(mode, qvon_get_int64_or(face["id"], -1), r);
      out->push_back(r);
    }
    return 0;
  }
  float overall_quality(const face_quality_t& q) const override {
    // A bell curve over yaw: 0 degrees gives 1, 45 gives exp(-2.5), about 0.08. Beyond 90 either
    // way, and for NaN, the comparisons fail and the factor is 0.
    const float g = (q.yaw >= -90.0f && q.yaw <= 90.0f) ? expf(q.yaw * -10.0f * q.yaw / 8100.0f) : 0.0f;
    return q.confidence * q.align.score * q.blur * g;
  }
};

// {"id": 0, "targets": [each face with "image" (and "image2" when given)]}.
Qvon::Value faces_request(const Frame& frame, const Frame& frame2, const DB::vector<align_result_t>& faces) {
  Qvon::Value request(qvon_create_object());
  qvon_add_item_to_object(request.c_qvon(), "id", qvon_create_int(0));
  qvon_t* targets = qvon_create_array();
  for (const align_result_t& a : faces) {
    // Each target carries the whole frame that was passed in, not a crop, so faces sharing one
    // frame get equal histograms.
    qvon_t* t = align_to_target(a);
    qvon_add_item_to_object(t, "image", frame_to_qvon(frame));
    if (frame2.IsValid()) qvon_add_item_to_object(t, "image2", frame_to_qvon(frame2));
    qvon_add_item_to_array(targets, t);
  }
  qvon_add_item_to_object(request.c_qvon(), "targets", targets);
  return request;
}

// Looks up in two steps: the section's "module" value is the key of an entry under "models". With
// "feat" that entry names the id_feature plugin.
Annotator open_section_model(const qvon_item_ref& config, const char* module) {
  return open_model_annotator(config["models"][config["modules"][module]["module"].StringValue().c_str()]);
}

// Turns annotator answers into features. Every answer becomes a result, so the count set by
// feature_extra reaches the caller.
class KitFeature : public ModuleBase, public IdentityFeatureModule {
 public:
  int init(const qvon_item_ref& config) override {
    annotator_ = open_section_model(config, "face_feature");
    return annotator_.IsValid() ? 0 : 75;
  }
  int process(const Frame& frame, const DB::vector<align_result_t>& faces, DB::vector<feature_result_t>* out) override {
    note("feature " + std::to_string(faces.count) + " " +
         (frame.IsValid() ? std::to_string(frame->width) + "x" + std::to_string(frame->height) : "none") + " " +
         std::to_string(faces.count ? faces[0].points.count : 0));
    if (!frame.IsValid()) return -1;
    Qvon::Value response = annotator_.Process(faces_request(frame, Frame(), faces));
    // The annotator's own status goes first; 75 is kept for a response of the wrong shape.
    if (annotator_.GetLastError() != 0) return annotator_.GetLastError();
    if (!response.Ref()["targets"].IsArray()) return 75;
    for (const qvon_item_ref& t : response.Ref()["targets"]) {
      feature_result_t r;
      r.feature = qvon_to_feature(t["feature"].item);
      if (!r.feature.IsValid()) return 75;
      out->push_back(r);
    }
    return 0;
  }
  int get_remap(DB::remap_score_t* remap) override {
    // Cleared first, so a remap that is filled twice still has three points.
    remap->src_points.clear();
    remap->dst_points.clear();
    for (int i = 0; i < 3; ++i) {
      remap->src_points.push_back(kRemapSrc[i]);
      remap->dst_points.push_back(kRemapDst[i]);
    }
    return 0;
  }

 private:
  Annotator annotator_;
};

// Scores the faces of the first list. The second list is only counted in the note, while the
// second frame travels along as "image2".
class KitLiveness : public ModuleBase, public IdentityLivenessModule {
 public:
  int init(const qvon_item_ref& config) override {
    annotator_ = open_section_model(config, "liveness");
    return annotator_.IsValid() ? 0 : 75;
  }
  int process(const Frame& frame1, const Frame& frame2, const DB::vector<align_result_t>& faces1,
              const DB::vector<align_result_t>& faces2, float* scores) override {
    note("liveness " + std::to_string(faces1.count) + " " + std::to_string(frame1.IsValid() + frame2.IsValid()) + " " +
         std::to_string(faces2.count));
    if (!frame1.IsValid()) return -1;
    Qvon::Value response = annotator_.Process(faces_request(frame1, frame2, faces1));
    if (annotator_.GetLastError() != 0) return annotator_.GetLastError();
    const qvon_item_ref answers = response.Ref()["targets"];
    // scores is a plain array filled one entry per answer, so the count must match the faces
    // before anything is written.
    if (!answers.IsArray() || static_cast<uint32_t>(answers.Size()) != faces1.count) return 75;
    int i = 0;
    for (const qvon_item_ref& t : answers) scores[i++] = qvon_get_float_or(t["mapped_score"], 0.0f);
    return 0;
  }

 private:
  Annotator annotator_;
};

// Keeps up to capacity_ faces per track, gathered over many pushes and handed over at once by
// pop_all. Both take the mutex, as they share store_.
class KitSelector : public ModuleBase, public IdentitySelectorModule {
 public:
  int init(const qvon_item_ref& config) override {
    const qvon_item_ref s = config["modules"]["selector"];
    // At least 1, because push dereferences the worst held face once the track is full, and with a
    // capacity of 0 an empty track would count as full.
    capacity_ = static_cast<size_t>(std::max(1, qvon_get_int_or(s["capacity"], 1)));
    crop_ = qvon_get_bool_or(s["crop_image"], false);
    full_ = qvon_get_bool_or(s["keep_full_image"], false);
    return 0;
  }
  int push(const Frame& frame, const Frame& frame_liveness, face_target_list& faces,
           const identity_status_map& status_map) override {
    std::lock_guard<std::mutex> lock(mutex_);
    int offered = 0;
    for (face_target& face : faces) {
      if (face.filter_state != 0) continue;
      auto m = status_map.find(face.track_id);
      // A track without an entry counts as 3, verify and liveness both; 0 marks a finished track,
      // which is skipped.
      const int32_t mode = m == status_map.end() ? 3 : m->second;
      if (mode == 0) continue;
      ++offered;
      shared_face_list& held = store_[face.track_id];
      auto worst = std::min_element(held.begin(), held.end(),
                                    [](const auto& a, const auto& b) { return a->quality.quality < b->quality.quality; });
      // Only a strictly better face gets in. With 0.4 and 0.7 held at capacity 2, a 0.5 replaces
      // the 0.4, while another 0.4 is marked as dropped by the selector.
      if (held.size() >= capacity_ && !(face.quality.quality > (*worst)->quality.quality)) {
        face.filter_state = kFilterSelector;
        continue;
      }
      // The pictures are set on a copy, so the caller's face keeps its own images.
      auto copy = std::make_shared<face_target>(face);
      // The second picture needs both the liveness bit in the track's mode and a valid liveness
      // frame.
      const uint32_t n = ((mode & KMODE_RECOGNIZE_LIVENESS) && frame_liveness.IsValid()) ? 2 : 1;
      copy->images.clear();
      for (uint32_t i = 0; i < n; ++i) {
        const Frame& source = i == 0 ? frame : frame_liveness;
        copy->images.push_back(crop_ ? Frame::Roi(source, face.rect[0], face.rect[1], face.rect[2], face.rect[3])
                                     : (i < face.images.count ? face.images[i] : Frame()));
        if (full_) copy->full_images.push_back(source);
      }
      // The worst face goes before the new one is added, while the iterator is still good and so
      // that the list never exceeds its capacity.
      if (held.size() >= capacity_) held.erase(worst);
      held.push_back(copy);
    }
    // Counts the faces that were considered, including those refused for their quality.
    note("select " + std::to_string(offered));
    return 0;
  }
  void pop_all(selected_face_map* out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the swap store_ holds whatever the caller's map contained, and the clear discards it.
    // A second call with no push between gives an empty map.
    out->swap(store_);
    store_.clear();
  }

 private:
  std::mutex mutex_;
  selected_face_map store_;
  size_t capacity_ = 1;
  bool crop_ = false;
  bool full_ = false;
};

ModuleBase* make_quality() { return new KitQuality(); }
ModuleBase* make_feature() { return new KitFeature(); }
ModuleBase* make_liveness() { return new KitLiveness(); }
ModuleBase* make_selector() { return new KitSelector(); }

// Before any test runs: these names then make the stand-ins in this program.
const bool g_registered = [] {
  auto& r = ModuleRegistry::Instance();
  r.Register("face_quality", &make_quality);
  r.Register("face_feature", &make_feature);
  r.Register("liveness", &make_liveness);
  // The registered name differs from the "selector" section that config() writes and init() reads.
  r.Register("identity_selector", &make_selector);
  return true;
}();

}  // namespace

void reset_kit() {
  (void)g_registered;
  // This drops the scripts too, so frames must be scripted after the reset, not before.
  knobs() = Knobs();
  // A static initializer runs once, so the annotators are installed on the first call only, while
  // the knobs are renewed on each.
  static const bool installed = [] {
    scenetrack::MemoryAnnotator detector, feature, liveness;
    detector.process = answer_detector;
    feature.process = answer_feature;
    liveness.process = answer_liveness;
    return scenetrack::install_memory_annotator("id_detector", detector) &&
           scenetrack::install_memory_annotator("id_feature", feature) &&
           scenetrack::install_memory_annotator("id_liveness", liveness);
  }();
  (void)installed;
}

Frame gray_frame(int w, int h, uint64_t user_value, uint8_t background) {
  Frame f = Frame::Alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, w, h, {}, user_value);
  const int stride = f->strides[0] > 0 ? f->strides[0] : w;
  // Filled row by row, so padding beyond the width is left alone.
  for (int y = 0; y < h; ++y) memset(f->planes[0] + static_cast<size_t>(y) * stride, background, w);
  return f;
}

void paint(const Frame& frame, const scenetrack::Box& box, uint8_t level) {
  const int stride = frame->strides[0] > 0 ? frame->strides[0] : frame->width;
  // The box is clipped to the frame, and the sums are made in 64 bits so that a huge box can't
  // overflow. Left 150 and width 30 in a frame 160 wide paints columns 150 to 159.
  const int64_t bottom = std::min<int64_t>(frame->height, int64_t{box.top} + box.height);
  const int64_t right = std::min<int64_t>(frame->width, int64_t{box.left} + box.width);
  for (int y = std::max(0, box.top); y < bottom; ++y)
    for (int x = std::max(0, box.left); x < right; ++x)
      frame->planes[0][static_cast<size_t>(y) * stride + x] = level;
}

Frame scripted_frame(uint64_t user_value, const std::vector<std::pair<scenetrack::Box, uint8_t>>& faces, int w,
                     int h) {
  Frame f = gray_frame(w, h, user_value);
  std::vector<scenetrack::Target> boxes;
  int64_t k = 0;
  // Boxes get the ids 0, 1, 2 in list order, and where faces overlap the later one paints over the
  // earlier.
  for (const auto& p : faces) {
    paint(f, p.first, p.second);
    boxes.push_back({k++, 37017, p.first, 0.9});
  }
  // Scripting the same user value again replaces the earlier boxes, also for frames already made
  // with it.
  knobs().script[user_value] = boxes;
  return f;
}

std::string config(const Sections& s) {
  std::string modules;
  auto add = [&modules](const char* name, const std::string& section) {
    // An empty section is left out entirely, which is how a test gets a handle without that
    // module.
    if (section.empty()) return;
    modules += std::string(modules.empty() ? "" : ", ") + "\"" + name + "\": " + section;
  };
  add("detect_track", s.detect_track);
  add("face_quality", s.face_quality);
  add("face_feature", s.face_feature);
  add("liveness", s.liveness);
  add("selector", s.selector);
  add("face_filters", s.face_filters);
  auto entry = [](const char* plugin) {
    return std::string("{\"plugin\": \"") + plugin + "\", \"plugin_lib\": \"memory\", \"model\": \"m\"}";
  };
  // The three models are listed whichever sections are present, so a section can name "det",
  // "feat" or "live" freely.
  return "{\"modules\": {" + modules + "}, \"models\": {\"det\": " + entry("id_detector") +
         ", \"feat\": " + entry("id_feature") + ", \"live\": " + entry("id_liveness") + "}}";
}

// The bins match histogram(): unit_feature(8, 2) has the same direction as a crop painted with
// level 64. A bin outside the range gives all zeros.
Feature unit_feature(int dim, int bin) {
  quorvex_feature_t* f = quorvex_feature_alloc(dim);
  for (int i = 0; i < dim; ++i) f->data[i] = i == bin ? 1.0f : 0.0f;
  return Feature(f);
}

}  // namespace idtest
