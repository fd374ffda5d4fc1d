// The identity handle over up to 40 steps (track, recognize, detect, extract, modes, bounds, reset), every
// annotator answer decoded from the fuzz input: detections with extreme boxes and NaN or infinite confidences,
// detector, quality, feature and liveness statuses, quality records with NaN values or too few of them,
// feature answers of the wrong count or with NaN, liveness scores. Aborts when a face carries an unknown
// filter state or a track that Recognize finished comes back from the selector.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <limits>
#include <memory>
#include <set>
#include <string>

#include "api/devod_identity_api_c.h"
#include "identity_kit.h"
#include "quorvex.h"
#include "quorvex_db/feature_db.h"
#include "../fuzz_reader.h"

namespace {

// The step loop and the quality callback share this cursor, so the number of quality records made
// shifts the meaning of the bytes that follow.
FuzzReader g_in;

// Codes from 13 up wrap to 0..119, which fits the 160x120 frame, while 159 and 160 in the table
// sit on its right edge.
int32_t pick_coordinate(uint8_t b) {
  static const int32_t values[] = {0, 1, -1, 2, 8, 40, 100, 159, 160, INT32_MAX, INT32_MIN, INT32_MAX / 2, -100000};
  return b < 13 ? values[b] : static_cast<int32_t>(b % 120);
}

// Serves confidences, quality values, filter bounds and liveness scores alike. Codes from 10 up
// give b / 255, about 0.04 to 1.0.
float pick_float(uint8_t b) {
  const float values[] = {0.0f, 1.0f, 0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f,
                          90.0f, -91.0f};
  return b < 10 ? values[b] : b / 255.0f;
}

// Bytes 240 to 249 become -10 to -1 and 251 to 255 become 1 to 5; 250 and everything below 240
// mean success.
int32_t pick_status(uint8_t b) { return b >= 240 ? static_cast<int32_t>(b) - 250 : 0; }

int quiet(quorvex_log_meta_t, const char*, va_list) { return 0; }

bool set_up() {
  quorvex_init("identity-fuzz");
  quorvex_log_set_callback(quiet, nullptr);
  return true;
}

// Both bytes are reused for several choices, so some options move together. With more = 181 the
// capacity is 2, crop_image is on, keep_full_image is off, topK is 3 and drop_len is 2.
std::string configuration(uint8_t flags, uint8_t more) {
  idtest::Sections s;
  const char* types[] = {"none", "largest", "center"};
  std::string filters = std::string("{\"type\": \"") + types[flags % 3] + "\"";
  if (flags & 4) filters += ", \"face_size\": {\"min\": 10, \"max\": 100}";
  if (flags & 8) filters += ", \"blur\": {\"min\": 0.2}, \"yaw\": {\"min\": -40, \"max\": 40}";
  if (flags & 16) filters += ", \"quality\": {\"min\": 0.1}, \"detect_confidence\": {\"min\": 0.3}";
  // The filter text built above is used only when bit 5 is set; otherwise it is dropped, whatever
  // the other bits chose.
  s.face_filters = (flags & 32) ? filters + "}" : "";
  if (flags & 64) s.liveness.clear();
  s.selector = "{\"capacity\": " + std::to_string(1 + more % 3) + (more & 4 ? ", \"crop_image\": true" : "") +
               (more & 8 ? ", \"keep_full_image\": true" : "") + "}";
  s.face_feature = "{\"module\": \"feat\", \"topK\": " + std::to_string((more >> 4) % 4) + ", \"threshold\": 0.5}";
  s.detect_track = "{\"detect\": [\"det\"], \"mot_tracker\": {\"drop_len\": " + std::to_string(more >> 6) + "}}";
  return idtest::config(s);
}

// A null list passes. Tracking may go on reporting a finished track, so only lists from the
// selector are held against the finished set.
void check(const identity_face_target_list_t* list, const std::set<int32_t>& finished, bool from_selector) {
  for (uint32_t i = 0; list && i < list->count; ++i) {
    if (list->data[i].filter_state > 10) abort();
    if (from_selector && finished.count(list->data[i].track_id)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  (void)ready;
  if (size < 2) return 0;
  g_in = FuzzReader{data, size, 0};
  // Has to come before the handle is created and before the knobs are set below, so that each
  // input starts from the same kit state.
  idtest::reset_kit();
  const uint8_t flags = g_in.byte(), more = g_in.byte();
  void* handle = nullptr;
  if (identity_handle_create(configuration(flags, more).c_str(), &handle) != 0) return 0;
  Quorvex::DB::FeatureDB db;
  db.Init(R"({"search_engine": {"brute_force": {}}})");
  // Three entries, p0, p3 and p6, each a feature of length 8.
  for (int bin = 0; bin < 8; bin += 3) db.Add(idtest::unit_feature(8, bin), "p" + std::to_string(bin));

  idtest::Knobs& k = idtest::knobs();
  // The quality stand-in asks the input for each record it makes.
  k.quality = [](int32_t, int64_t, Quorvex::Diviz::face_quality_t& q) {
    const uint8_t present = g_in.byte();
    if (present & 1) q.blur = pick_float(g_in.byte());
    if (present & 2) q.yaw = pick_float(g_in.byte());
    if (present & 4) q.align.score = pick_float(g_in.byte());
    if (present & 8) q.confidence = pick_float(g_in.byte());
  };
  // The harness's own model of which tracks Recognize has finished; every step that lets a track
  // come back must also update it.
  std::set<int32_t> finished;
  for (int step = 0; step < 40 && !g_in.done(); ++step) {
    const uint8_t action = g_in.byte();
    // The step number ties a frame to its script: the frame carries it, and k.script is keyed by
    // it.
    const uint64_t user_value = static_cast<uint64_t>(step);
    Quorvex::Frame frame = idtest::gray_frame(160, 120, user_value, static_cast<uint8_t>(action * 7));
    // Knobs are not reset between steps, so a detect step runs with the detector status that the
    // latest tracked frame left behind.
    if (action < 160) {  // a tracked frame
      std::vector<scenetrack::Target> boxes;
      const int n = g_in.byte() % 7;
      for (int i = 0; i < n; ++i) {
        scenetrack::Box b{pick_coordinate(g_in.byte()), pick_coordinate(g_in.byte()), pick_coordinate(g_in.byte()),
                          pick_coordinate(g_in.byte())};
        idtest::paint(frame, b, g_in.byte());
        boxes.push_back({i, 37017, b, pick_float(g_in.byte())});
      }
      k.script[user_value] = boxes;
      k.detector_status = pick_status(g_in.byte());
      const uint8_t faults = g_in.byte();
      // The two quality faults take separate ranges of one byte and never occur together: from 250
      // up the call fails, from 240 to 249 it returns one record too few.
      k.quality_status = faults >= 250 ? 3 : 0;
      k.quality_short = faults >= 240 && faults < 250 ? 1 : 0;
      identity_face_target_list_t* list = nullptr;
      // Odd actions pass the same frame again as the second image, even ones pass none.
      if (identity_track(handle, frame.get(), (action & 1) ? frame.get() : nullptr, &list) == 0) check(list, finished, false);
      identity_release_face_target_list(list, 1);
    } else if (action < 200) {  // recognize
      k.feature_status = pick_status(g_in.byte());
      const uint8_t faults = g_in.byte();
      // One byte selects at most one feature fault: one answer too many from 250, one too few from
      // 245 to 249, NaN from 235 to 244.
      k.feature_extra = faults >= 250 ? 1 : (faults >= 245 ? -1 : 0);
      k.feature_nan = faults >= 235 && faults < 245;
      k.liveness_status = pick_status(g_in.byte());
      const uint8_t live = g_in.byte();
      // Half of the bytes give -1, which passes the liveness rule below. In the other half the
      // plain fractions end at 127/255, just under 0.5, so only table values reach the limit or go
      // past it.
      k.liveness_score = live < 128 ? -1.0f : pick_float(live - 128);
      identity_face_target_list_t* lists = nullptr;
      uint32_t count = 0;
      if (identity_recognize(handle, (action & 2) ? &db : nullptr, action & 3, &lists, &count) == 0) {
        // All lists are checked before any track is added below. The set then holds only tracks
        // finished by earlier calls, and a track that finishes in this one does not abort.
        for (uint32_t i = 0; i < count; ++i) check(&lists[i], finished, true);
        // Tracks with a passing face are finished now: the handle's own rule, reproduced from the records.
        for (uint32_t i = 0; i < count; ++i)
          for (uint32_t j = 0; j < lists[i].count; ++j) {
            const identity_face_target_t& r = lists[i].data[j];
            // Bit 0 of the action asks for verification and bit 1 for liveness. The 0.5 matches
            // the threshold in configuration(), and the count is tested before the first score is
            // read. A NaN score fails the comparison, so the track is not counted as finished.
            const bool verified = !(action & 1) || (r.verify_count > 0 && r.verify_score[0] > 0.5f);
            // A lower score passes: -1 does, while 0.5 exactly and NaN do not.
            const bool live_ok = !(action & 2) || 0.5f > r.liveness_score;
            // With neither bit set nothing is finished, and one passing face is enough to finish
            // its track.
            if ((action & 3) && verified && live_ok) finished.insert(r.track_id);
          }
      }
      identity_release_face_target_list(lists, static_cast<int>(count));
    } else if (action < 215) {
      const int32_t track = g_in.byte() % 8;
      identity_set_mode_by_track_id(handle, track, g_in.byte() % 4);
      // Setting a mode may bring the track back to the selector, so it must leave the finished set
      // or a valid return would abort.
      finished.erase(track);
    } else if (action < 225) {
      // Picks one of nine single-bit values, 1 to 256. The bounds are drawn independently, so they
      // may be reversed, equal or NaN.
      identity_set_filter(handle, 1 << (g_in.byte() % 9), pick_float(g_in.byte()), pick_float(g_in.byte()));
    } else if (action < 240) {
      identity_face_target_list_t* list = nullptr;
      k.script[user_value] = {{0, 37017, {pick_coordinate(g_in.byte()), 10, 30, 30}, 0.9}};
      if (identity_detect(handle, frame.get(), g_in.byte(), &list) == 0) {
        // Both calls work on the list that identity_detect has just filled, so they run only when
        // it succeeded.
        identity_extract(handle, list);
        identity_liveness(handle, list);
      }
      identity_release_face_target_list(list, 1);
    } else {
      identity_reset(handle);
      // The model forgets along with the handle; otherwise an id seen again after the reset would
      // be taken for an old finished track.
      finished.clear();
    }
  }
  // The handle goes before db, a local that was lent to it by pointer and is destroyed on return.
  identity_handle_release(handle);
  return 0;
}
