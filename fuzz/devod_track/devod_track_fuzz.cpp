// The detect_track module over several frames, every annotator reply (detector, single-object tracker,
// feature annotator) decoded from the fuzz input: statuses, missing responses and members, members of the
// wrong kind, extreme boxes, NaN and infinite confidences and features. A tracked frame whose output names
// one id twice in a label, or names an id that the same frame ends, aborts.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <limits>
#include <set>
#include <string>
#include <utility>

#include "api/devod_api_c.h"
#include "quorvex.h"
#include "quorvex_annotator.h"
#include "scenetrack/memory_annotator.h"
#include "../fuzz_reader.h"

namespace {

// The main loop and the annotator callbacks draw from this one cursor, so what a byte means
// depends on which annotators the module has called before it. It must be reassigned for each
// input before a handle is created, since startup reads from it too.
FuzzReader g_in;

// Codes 0 to 12 pick from the table, which includes the two ids that config() lists under depatch.
// The rest map to b - 128, so 13 gives -115 and 255 gives 127.
int64_t pick_int(uint8_t b) {
  static const int64_t values[] = {0, 1, 2, 3, 7, 37017, 221488, -1, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, 2147483646};
  return b < 13 ? values[b] : static_cast<int64_t>(b) - 128;
}

// Codes from 13 up wrap to 0..79, so ordinary boxes fall inside the 64x48 frame or just past its
// edges; 200 gives 40.
int32_t pick_coordinate(uint8_t b) {
  static const int32_t values[] = {0, 1, 2, -1, 10, 20, 24, 40, 64, INT32_MAX, INT32_MIN, INT32_MAX / 2, -100000};
  return b < 13 ? values[b] : static_cast<int32_t>(b % 80);
}

// Codes from 11 up spread over roughly 0.04 to 1.0, so most bytes give a plausible confidence and
// only the first eleven give the awkward values.
double pick_double(uint8_t b) {
  const double values[] = {0.9,  0.2, 0.31, 0.3, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e300,
                           -1.0};
  return b < 11 ? values[b] : b / 255.0;
}

// Half of the kinds are not numbers at all: for a string or a null, value is ignored.
qvon_t* make_number(uint8_t kind, uint8_t value) {
  switch (kind % 4) {
    case 0: return qvon_create_int(pick_int(value));
    case 1: return qvon_create_double(pick_double(value));
    case 2: return qvon_create_string("x");
    default: return qvon_create_null();
  }
}

// Each bit of the first byte decides whether one member is there, and a member that is left out
// takes no further bytes. Bit 7 has no effect.
qvon_t* make_target(const qvon_t* image) {
  const uint8_t present = g_in.byte();
  qvon_t* t = qvon_create_object();
  if (present & 1) qvon_add_item_to_object(t, "id", make_number(g_in.byte(), g_in.byte()));
  if (present & 2) {
    const uint8_t b = g_in.byte();
    // Half of the byte range gives the ordinary label, so that enough targets get past label
    // handling; from 128 up the label may be another number, a string or null.
    qvon_add_item_to_object(t, "label", b < 128 ? qvon_create_int(37017) : make_number(b, g_in.byte()));
  }
  if (present & 4) {
    // About one roi in ten is a plain integer where an extension object is expected.
    if (g_in.byte() < 230) {
      int32_t roi[4];
      for (int32_t& v : roi) v = pick_coordinate(g_in.byte());
      qvon_add_item_to_object(t, "roi", qvon_create_ext_object(11, roi));
    } else {
      qvon_add_item_to_object(t, "roi", qvon_create_int(5));
    }
  }
  // Kind 1 fixes the double case, so a confidence that is present is a number, though it may be
  // NaN or infinite.
  if (present & 8) qvon_add_item_to_object(t, "confidence", make_number(1, g_in.byte()));
  if (present & 16) {
    // Lengths run from 0 to 5, and 0 leaves the member out although its bit is set. Each target
    // draws its own, so features of unequal length can meet in one track.
    const int32_t dim = g_in.byte() % 6;
    if (dim > 0) {
      quorvex_feature_t* f = quorvex_feature_alloc(dim);
      for (int32_t i = 0; i < dim; ++i) f->data[i] = static_cast<float>(pick_double(g_in.byte()));
      qvon_add_item_to_object(t, "feature", qvon_create_ext_object(1, f));
      quorvex_feature_free(&f);
    }
  }
  if (present & 32) qvon_add_item_to_object(t, "option", qvon_create_int(1));
  if ((present & 64) && image) qvon_add_item_to_object(t, "image", qvon_duplicate(image, 1));
  return t;
}

// One reply of any annotator.
int32_t reply(const qvon_t* request, qvon_t** response) {
  // Bytes 250 to 255 become statuses -2 to 3, so 252 still means success. The status is drawn
  // apart from the shape, so a failure may carry a full response and a success none.
  const uint8_t status = g_in.byte();
  const uint8_t shape = g_in.byte();
  const qvon_t* image = qvon_get_object_item(qvon_child(qvon_get_object_item(request, "targets")), "image");
  // Here *response is not written at all, so the caller keeps whatever it had put there.
  if (shape < 8) return status >= 250 ? status - 252 : 0;  // no response at all
  qvon_t* r = qvon_create_object();
  // Shapes 8 to 15 skip this call and hand back an empty object; 16 to 23 stop after it, with no
  // targets member.
  if (shape >= 16) qvpi_resp(request, r);
  if (shape >= 24 && shape < 32) {
    qvon_add_item_to_object(r, "targets", qvon_create_string("not a list"));
  } else if (shape >= 32) {
    qvon_t* targets = qvon_create_array();
    const int n = g_in.byte() % 9;
    // At most eight targets. The done() test ends the list with the input, as further targets
    // would be built from zeros alone.
    for (int i = 0; i < n && !g_in.done(); ++i) qvon_add_item_to_array(targets, make_target(image));
    qvon_add_item_to_object(r, "targets", targets);
  }
  *response = r;
  return status >= 250 ? status - 252 : 0;
}

int quiet(quorvex_log_meta_t, const char*, va_list) { return 0; }

bool set_up() {
  quorvex_init("devod-track-fuzz");
  quorvex_log_set_callback(quiet, nullptr);
  scenetrack::MemoryAnnotator b;
  b.process = reply;
  // An input that has run out reads 0 and so starts up fine; a byte from 250 up makes the startup
  // fail.
  b.startup = [](const qvon_t*) -> int32_t { return g_in.byte() >= 250 ? -3 : 0; };
  // One set of callbacks serves every plugin name that config() can write, so a reply does not
  // depend on which annotator was asked.
  for (const char* name : {"fz_detector", "fz_other", "pelmora", "zundar", "fz_feature"})
    scenetrack::install_memory_annotator(name, b);
  return true;
}

// Bits 0-1 of flags give the period, bit 2 the tracker plugin, bit 3 the feature check, bits 4-5
// the overlap threshold and bit 6 a second detector. For example, 0x4A gives period 3, "pelmora",
// the check on, threshold 0.3 and both detectors.
std::string config(uint8_t flags, uint8_t drop, uint8_t decay) {
  const int period = 1 + (flags & 3);
  const char* kind = (flags & 4) ? "zundar" : "pelmora";
  const char* nms[] = {"0.3", "1.0", "0.0", "0.6"};
  std::string section = std::string("{\"detect\": [\"d\"") + ((flags & 64) ? ", \"o\"" : "") +
                        "], \"detect_nms_thres\": " + nms[(flags >> 4) & 3] + ", \"mot_tracker\": {\"drop_len\": " +
                        std::to_string(drop % 30) + ", \"conf_decay\": " + std::to_string(decay / 255.0) + "}";
  // With period 1 the sot_tracker section is left out, so model "t" is declared but nothing refers
  // to it.
  if (period > 1)
    section += ", \"sot_tracker\": {\"period\": " + std::to_string(period) +
               ", \"depatch\": [{\"quorvex_id\": 37017, \"module\": \"t\"}, {\"quorvex_id\": 221488, \"module\": \"t\"}]}";
  if (flags & 8) section += ", \"verify_checker\": {\"module\": \"f\", \"threshold\": 0.5}";
  section += "}";
  auto entry = [](const char* plugin) {
    return std::string("{\"plugin\": \"") + plugin + "\", \"plugin_lib\": \"memory\", \"model\": \"m\"}";
  };
  return "{\"modules\": {\"detect_track\": " + section + "}, \"models\": {\"d\": " + entry("fz_detector") +
         ", \"o\": " + entry("fz_other") + ", \"t\": " + entry(kind) + ", \"f\": " + entry("fz_feature") + "}}";
}

// Ids are compared together with their label, so two labels may share an id. The results are all
// gathered first, because an ended entry has to be compared with the whole frame.
void check(const devod_track_result_list_t* list) {
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (const auto& r : list->detect_result)
    if (!seen.insert({r.label, r.id}).second) abort();
  for (const auto& e : list->ended)
    if (seen.count({e.label, e.id})) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  (void)ready;
  if (size < 3) return 0;
  g_in = FuzzReader{data, size, 0};
  const uint8_t flags = g_in.byte(), drop = g_in.byte(), decay = g_in.byte();
  devod_handle_t handle = nullptr;
  // A refused configuration or a failed startup is an accepted outcome, not a finding.
  if (devod_handle_create(config(flags, drop, decay).c_str(), 0, nullptr, &handle) != 0) return 0;
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 64, 48, strides, 0);
  for (int f = 0; f < 40 && !g_in.done(); ++f) {
    const uint8_t action = g_in.byte();
    // The modulo keeps the index within the 3072 pixels. The frame is reused, so each step changes
    // at most 16 pixels of the previous picture; action 1 with i = 1 touches pixel 168.
    for (int i = 0; i < 16; ++i) frame->planes[0][(action * 37 + i * 131) % (64 * 48)] = g_in.byte();
    // Actions 248 to 255 reset, 240 to 247 only detect, and all the others track, so tracks
    // usually live long enough to age, end and be matched again.
    if (action >= 248) {
      devod_tracker_reset(handle);
      continue;
    }
    if (action >= 240) {
      devod_detect_result_list_t* found = nullptr;
      devod_tracker_detect(handle, frame, action & 1, &found);
      devod_release_detect_result_list(found);
      continue;
    }
    devod_track_result_list_t* list = nullptr;
    // A failed step hands back whatever the detector appended, untracked.
    if (devod_tracker_track(handle, frame, &list) == 0) check(list);
    devod_release_track_result_list(list);
  }
  quorvex_frame_free(&frame);
  devod_handle_release(handle);
  return 0;
}
