// The detect_track module through the pipeline handle: synthetic scenes, the period schedule over the kit's
// single-object trackers, the face re-check, reset, configuration refusals and the C functions.
#include <gtest/gtest.h>

#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "devod_test_support.h"
#include "modules/detect_track/detect_track.h"
#include "scenetrack/scene.h"
#include "tracking_support.h"

using namespace Quorvex::Diviz;
namespace DB = Quorvex::DB;
using devodtest::boxes;
using devodtest::face;

namespace {

// ------------------------------------------------------------------ scenes

TEST(Scenes, SeparatedLinearMotionWithTenPercentJitterKeepsEveryId) {
  for (int faces : {1, 8, 25}) {
    scenetrack::SceneOptions o;
    o.faces = faces;
    o.frames = 300;
    o.jitter = 0.1;
    // A fixed seed per face count, 101, 108 and 125, keeps the scenes repeatable yet different.
    o.seed = 100 + faces;
    const auto frames = scenetrack::make_scene(o);
    const auto r = scenetrack::run_scene(frames, scenetrack::scene_config());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.frames, 300);
    EXPECT_EQ(r.id_switches, 0) << faces;
    EXPECT_EQ(r.duplicate_ids, 0);
    EXPECT_EQ(r.box_mismatches, 0);
    EXPECT_EQ(r.unknown_outputs, 0);
    // Equal totals mean that detections are output from their first frame on, with no warm-up in
    // which a new track is held back.
    EXPECT_EQ(r.outputs, r.detections);
  }
}

TEST(Scenes, EndedIdsEndOnceAndNeverWhileOutputThroughMissesOcclusionsAndCrossings) {
  struct Case {
    bool cross;
    double miss, clutter;
    int occlusion;
  };
  // The first case has misses and long occlusions without crossings, the second mixes all four
  // disturbances, and the third has crossings alone.
  const Case cases[] = {{false, 0.2, 0.0, 40}, {true, 0.05, 0.3, 35}, {true, 0.0, 0.0, 0}};
  int ended = 0;
  for (const Case& c : cases) {
    scenetrack::SceneOptions o;
    o.faces = 8;
    o.frames = 300;
    o.cross = c.cross;
    o.miss = c.miss;
    o.clutter = c.clutter;
    o.occlusion = c.occlusion;
    int frame_ended = 0;
    const auto r = scenetrack::run_scene(scenetrack::make_scene(o), scenetrack::scene_config(),
                                         [&](const scenetrack::FrameResult& f) { frame_ended += static_cast<int>(f.ended.size()); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.duplicate_ids, 0);
    EXPECT_EQ(r.ended_twice, 0);
    EXPECT_EQ(r.ended_while_output, 0);
    EXPECT_EQ(r.box_mismatches, 0);
    if (!c.cross) {
      // Eight faces and eight switches also mean that the random misses, at a rate of 0.2, cost no
      // face its id; the occlusions account for all of them.
      EXPECT_EQ(r.id_switches, 8) << "each occluded face comes back under a new id";
    }
    ended += frame_ended;
  }
  // Guards against the checks above passing merely because no track ever ended.
  EXPECT_GT(ended, 8);
}

// ------------------------------------------------------------------ the handle over scripted detectors

class TrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any Init, since the configuration names this annotator. The shared pointer
    // lets a test change the answers while the handle is in use.
    detector = devodtest::install_scripted("dt_detector");
    devodtest::log_text().clear();
  }
  // extra goes inside detect_track after the detect list, and models after the entry of "d", so
  // each must be empty or start with a comma.
  std::string config(const std::string& extra = "", const std::string& models = "") {
    return "{\"modules\": {\"detect_track\": {\"detect\": [\"d\"]" + extra + "}}, \"models\": {\"d\": " +
           devodtest::memory_entry("dt_detector") + models + "}}";
  }
  int step() {
    // Starts from an empty list, so the counts a test reads belong to this step alone.
    result = track_result_list_t();
    return handle.TrackerTrack(frame, &result);
  }
  std::shared_ptr<devodtest::Scripted> detector;
  CDevod handle;
  track_result_list_t result;
  Quorvex::Frame frame = devodtest::gray_frame();
};

TEST_F(TrackTest, OutputBoxesAreTheDetectionsInCentreFormAndResetRestartsIds) {
  ASSERT_EQ(handle.Init(config(), 0, nullptr), 0);
  detector->answers = {boxes({face(0, 10, 20, 5, 7, 0.9), face(1, 100, 20, 4, 6, 0.8),
                              face(2, 300, 300, 0, 10, 0.9), face(3, 400, 0, 10, -3, 0.9)})};
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(step(), 0);
    ASSERT_EQ(result.detect_result.count, 2u) << "boxes without area start no track";
    const detect_result_t& odd = result.detect_result[0];
    EXPECT_EQ(odd.id, 0u);
    // Odd sizes shift by one on the way through the centre form: left 10 with width 5 becomes 9,
    // and top 20 with height 7 becomes 19. The even box below keeps its place. The same numbers on
    // all three frames show that the shift does not add up.
    EXPECT_EQ(odd.left, 9);
    EXPECT_EQ(odd.top, 19);
    EXPECT_EQ(odd.width, 5);
    EXPECT_EQ(odd.height, 7);
    EXPECT_FLOAT_EQ(odd.confidence, 0.9f);
    const detect_result_t& even = result.detect_result[1];
    EXPECT_EQ(even.id, 1u);
    EXPECT_EQ(even.left, 100);
    EXPECT_EQ(even.top, 20);
    EXPECT_EQ(even.width, 4);
  }
  EXPECT_EQ(handle.TrackerReset(), 0);
  // The box lies away from both earlier ones, and ids 0 and 1 were already used, so id 0 below can
  // only come from a restarted count.
  detector->answers = {boxes({face(0, 200, 20, 10, 10, 0.9)})};
  ASSERT_EQ(step(), 0);
  ASSERT_EQ(result.detect_result.count, 1u);
  EXPECT_EQ(result.detect_result[0].id, 0u);
  EXPECT_EQ(result.ended.count, 0u) << "reset drops tracks unreported";
}

TEST_F(TrackTest, ALabelThatStopsAppearingEndsItsTracksUnderThatLabel) {
  ASSERT_EQ(handle.Init(config(), 0, nullptr), 0);
  detector->answers = {boxes({face(0, 10, 10, 20, 20, 0.9), face(1, 100, 10, 20, 20, 0.9, 221488)})};
  ASSERT_EQ(step(), 0);
  ASSERT_EQ(result.detect_result.count, 2u);
  EXPECT_EQ(result.detect_result[1].label, 221488u);
  EXPECT_EQ(result.detect_result[1].id, 0u) << "ids are per label";
  // From here on the second label is missing from the detector's answer altogether, yet its
  // tracker must still age its track and end it.
  detector->answers = {boxes({face(0, 10, 10, 20, 20, 0.9)})};
  int ended_body = 0;
  for (int f = 0; f < 40; ++f) {
    ASSERT_EQ(step(), 0);
    // Both tracks have id 0, so the label is needed to tell which one ended.
    for (const ended_track_t& e : result.ended) {
      EXPECT_EQ(e.label, 221488u);
      EXPECT_EQ(e.id, 0u);
      ++ended_body;
    }
  }
  // Exactly one over the 40 steps: the track does end within them, and it is not reported again on
  // later frames.
  EXPECT_EQ(ended_body, 1);
}

TEST_F(TrackTest, FailuresLeaveNoTrackerSteppedAndTheResetAnswersTheLastError) {
  ASSERT_EQ(handle.Init(config(), 0, nullptr), 0);
  // The 9 is the status the detector returns with its boxes. It must come out of the step
  // unchanged, although a box was delivered.
  detector->answers = {boxes({face(0, 10, 10, 20, 20, 0.9)}, 9)};
  EXPECT_EQ(step(), 9);
  EXPECT_EQ(result.ended.count, 0u);
  // The reset returns the error of the step before it, not a result of its own.
  EXPECT_EQ(handle.TrackerReset(), 9);
  result = track_result_list_t();
  EXPECT_EQ(handle.TrackerTrack(Quorvex::Frame(), &result), -1);
  EXPECT_NE(devodtest::log_text().find("img.IsValid() errcode: -1"), std::string::npos);
  // The later error has replaced the 9, and GetLastError agrees with what the reset returned.
  EXPECT_EQ(handle.TrackerReset(), -1);
  EXPECT_EQ(handle.GetLastError(), -1);
  DB::vector<detect_result_t> only;
  detector->answers = {boxes({face(4, 10, 10, 20, 20, 0.9)})};
  EXPECT_EQ(handle.TrackerDetect(frame, DETECT_MODE_FIRST, &only), 0);
  ASSERT_EQ(only.count, 1u);
  // Plain detection hands back the detector's own id 4; a new track would have been given 0.
  EXPECT_EQ(only[0].id, 4u);
}

TEST_F(TrackTest, InitRefusesUnsoundSettingsAndUnknownTrackers) {
  const std::string pelmora = ", \"p\": " + devodtest::kit_entry("pelmora");
  // extra and models are spliced into the configuration, and log is a piece of the failed
  // condition or message that must be logged.
  struct Case {
    std::string extra, models, log;
  };
  const Case cases[] = {
      {", \"sot_tracker\": {\"period\": 0, \"depatch\": []}", "", "period >= 1"},
      {", \"sot_tracker\": {\"period\": -3, \"depatch\": []}", "", "period >= 1"},
      {", \"mot_tracker\": {\"drop_len\": -1}", "", "drop_len >= 0"},
      {", \"mot_tracker\": {\"conf_decay\": 1.5}", "", "conf_decay >= 0.0 && conf_decay <= 1.0"},
      {", \"mot_tracker\": {\"conf_decay\": -0.1}", "", "conf_decay >= 0.0 && conf_decay <= 1.0"},
      {", \"sot_tracker\": {\"period\": 2, \"depatch\": [{\"quorvex_id\": 1, \"module\": \"x\"}]}", ", \"x\": null",
       "plugin.IsValid()"},
      {", \"sot_tracker\": {\"period\": 2, \"depatch\": [{\"quorvex_id\": 1, \"module\": \"d\"}]}", "",
       "Unknown sot tracker 'dt_detector'"},
      {", \"sot_tracker\": {\"period\": 2, \"depatch\": [{\"quorvex_id\": 1, \"module\": \"p\"}, {\"quorvex_id\": 1, "
       "\"module\": \"p\"}]}",
       pelmora, "!supported_id.count(id)"},
      {", \"verify_checker\": {\"module\": \"none\"}", "", "verify_checker->init(doc)"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so text left by an earlier refusal cannot satisfy the search below.
    devodtest::log_text().clear();
    CDevod h;
    EXPECT_EQ(h.Init(config(c.extra, c.models), 0, nullptr), 75) << c.extra;
    EXPECT_NE(devodtest::log_text().find(c.log), std::string::npos) << c.extra << "\n" << devodtest::log_text();
  }
  CDevod h;
  // The accepted limits: drop_len 0 and conf_decay 1 are both valid. Two labels may share one
  // module, whereas the same label listed twice was refused above.
  ASSERT_EQ(h.Init(config(", \"sot_tracker\": {\"period\": 2, \"depatch\": [{\"quorvex_id\": 37017, \"module\": "
                          "\"p\"}, {\"quorvex_id\": 221488, \"module\": \"p\"}]}, \"mot_tracker\": {\"drop_len\": 0, "
                          "\"conf_decay\": 1}",
                          pelmora),
                   0, nullptr),
            0);
  // A period of 1 never reads the list.
  CDevod plain;
  EXPECT_EQ(plain.Init(config(", \"sot_tracker\": {\"period\": 1, \"depatch\": [{\"quorvex_id\": 1, \"module\": "
                              "\"missing\"}]}"),
                       0, nullptr),
            0);
}

TEST_F(TrackTest, TheCFunctionsCheckTheirArgumentsAndHandTheListOutFirst) {
  devod_handle_t h = nullptr;
  ASSERT_EQ(devod_handle_create(config().c_str(), 0, nullptr, &h), 0);
  devod_track_result_list_t* list = nullptr;
  // A null handle gives -2 and an unusable list pointer gives -1.
  EXPECT_EQ(devod_tracker_track(nullptr, frame.get(), &list), -2);
  EXPECT_EQ(devod_tracker_track(h, frame.get(), nullptr), -1);
  devod_track_result_list_t* taken = new devod_track_result_list_t();
  devod_track_result_list_t* kept = taken;
  // A slot that already holds a list is refused and left as it was, so the caller's list is not
  // overwritten and remains the caller's to release.
  EXPECT_EQ(devod_tracker_track(h, frame.get(), &taken), -1);
  EXPECT_EQ(taken, kept);
  devod_release_track_result_list(taken);
  // A failing step still hands out its list.
  EXPECT_EQ(devod_tracker_track(h, nullptr, &list), -1);
  ASSERT_NE(list, nullptr);
  devod_release_track_result_list(list);
  // Back to null before the next call, because a slot that is not null would be refused.
  list = nullptr;
  detector->answers = {boxes({face(0, 10, 10, 20, 20, 0.9)})};
  ASSERT_EQ(devod_tracker_track(h, frame.get(), &list), 0);
  ASSERT_EQ(list->detect_result.count, 1u);
  devod_release_track_result_list(list);
  devod_detect_result_list_t* found = nullptr;
  EXPECT_EQ(devod_tracker_detect(h, frame.get(), 1, &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->count, 1u);
  devod_release_detect_result_list(found);
  EXPECT_EQ(devod_tracker_reset(nullptr), -2);
  EXPECT_EQ(devod_tracker_reset(h), 0);
  EXPECT_EQ(devod_handle_release(h), 0);
  // Both method names must be among the recorded pointcuts, which shows that the C functions go
  // through the C++ handle.
  const std::string seen = devodtest::pointcuts();
  EXPECT_NE(seen.find("Quorvex::Diviz::CDevod::TrackerTrack"), std::string::npos);
  EXPECT_NE(seen.find("Quorvex::Diviz::CDevod::TrackerReset"), std::string::npos);
}

// ------------------------------------------------------------------ the kit's detector and trackers on pictures

struct Mover {
  // Start position and movement per frame: at frame f the left edge is x + vx * f and the top edge
  // y + vy * f.
  int32_t x, y, vx, vy;
  // Used twice: as the grey level painted, and divided by 255 as the detection's confidence, so
  // 200 gives about 0.78.
  uint8_t value;
  int64_t label;
};

// Painted faces found by a scripted detector that knows where it painted them; its targets carry the frame
// as "image", as the deployed detector's do, so that the kit's trackers can follow them.
class KitTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devodtest::log_text().clear();
    scenetrack::MemoryAnnotator b;
    // Reads movers and frame_no at each call, so what a test changes between steps shows in the
    // next detection.
    b.process = [this](const qvon_t* request, qvon_t** response) -> int32_t {
      std::vector<scenetrack::Target> found;
      int64_t k = 0;
      for (const Mover& m : movers)
        found.push_back(face(k++, m.x + m.vx * frame_no, m.y + m.vy * frame_no, 20, 24, m.value / 255.0, m.label));
      *response = scenetrack::targets_response(request, found);
      const qvon_t* image = qvon_get_object_item(qvon_child(qvon_get_object_item(request, "targets")), "image");
      for (qvon_t* t = qvon_child(qvon_get_object_item(*response, "targets")); t; t = qvon_next(t))
        qvon_add_item_to_object(t, "image", qvon_duplicate(image, 1));
      // Counts detector calls, which is how the tests tell detection frames from prediction
      // frames.
      ++detections;
      return 0;
    };
    ASSERT_TRUE(scenetrack::install_memory_annotator("kt_detector", b));
  }
  std::string config(const std::string& extra, const std::string& models = "") {
    return "{\"modules\": {\"detect_track\": {\"detect\": [\"d\"]" + extra + "}}, \"models\": {\"d\": " +
           devodtest::memory_entry("kt_detector") + models + "}}";
  }
  void draw(int f) {
    // Set together with the picture, so that the detector reports the faces where they are
    // painted. The picture is made anew each time, which leaves no trace of earlier positions.
    frame_no = f;
    picture = devodtest::gray_frame(160, 120);
    for (const Mover& m : movers) devodtest::paint(picture, m.x + m.vx * f, m.y + m.vy * f, 20, 24, m.value);
  }
  int step(int f) {
    draw(f);
    result = track_result_list_t();
    return handle.TrackerTrack(picture, &result);
  }
  // The two faces stay inside the picture and apart over nine frames: at frame 8 the first spans x
  // 26 to 45 and the second x 84 to 103.
  std::vector<Mover> movers = {{10, 10, 2, 1, 200, 37017}, {100, 70, -2, 0, 220, 37017}};
  int frame_no = 0;
  int detections = 0;
  CDevod handle;
  Quorvex::Frame picture;
  track_result_list_t result;
};

TEST_F(KitTrackTest, PeriodThreeDetectsOnEveryThirdFrameAndKeepsIdsOnPredictionFrames) {
  for (const char* kind : {"pelmora", "zundar"}) {
    SCOPED_TRACE(kind);
    CDevod h;
    const std::string models = std::string(", \"t\": ") + devodtest::kit_entry(kind);
    ASSERT_EQ(h.Init(config(", \"sot_tracker\": {\"period\": 3, \"depatch\": [{\"quorvex_id\": 37017, \"module\": "
                            "\"t\"}]}",
                            models),
                     0, nullptr),
              0);
    // The fixture's counter runs on across handles, so it has to restart for each kind of tracker.
    detections = 0;
    std::vector<uint32_t> first_ids;
    for (int f = 0; f < 9; ++f) {
      draw(f);
      track_result_list_t r;
      ASSERT_EQ(h.TrackerTrack(picture, &r), 0) << f;
      // Integer division puts the detections on frames 0, 3 and 6: at frame 5 the count is 5 / 3 +
      // 1 = 2, at frame 6 it is 3.
      EXPECT_EQ(detections, f / 3 + 1) << f;
      ASSERT_EQ(r.detect_result.count, 2u) << f;
      std::vector<uint32_t> ids = {r.detect_result[0].id, r.detect_result[1].id};
      if (f == 0) first_ids = ids;
      // Compared by position, so the order of the results must hold as well as the ids.
      EXPECT_EQ(ids, first_ids) << f;
      // The boxes follow the painted faces on prediction frames too.
      EXPECT_EQ(r.detect_result[0].left, 10 + 2 * f) << f;
      // This face moves sideways only, so its top stays at 70 throughout.
      EXPECT_EQ(r.detect_result[1].top, 70) << f;
    }
  }
}

TEST_F(KitTrackTest, ADetectionFrameFindingNothingIsFollowedByAnotherDetectionFrame) {
  ASSERT_EQ(handle.Init(config(", \"sot_tracker\": {\"period\": 3, \"depatch\": [{\"quorvex_id\": 37017, "
                               "\"module\": \"t\"}]}",
                               std::string(", \"t\": ") + devodtest::kit_entry("pelmora")),
                        0, nullptr),
            0);
  std::vector<Mover> saved = movers;
  // With no movers the detector still runs and succeeds, but finds nothing.
  movers.clear();
  ASSERT_EQ(step(0), 0);
  ASSERT_EQ(step(1), 0);
  EXPECT_EQ(detections, 2);
  movers = saved;
  ASSERT_EQ(step(2), 0);
  ASSERT_EQ(step(3), 0);
  ASSERT_EQ(step(4), 0);
  // Frames 0 and 1 found nothing, so frame 2 detects too and finds both faces. Frames 3 and 4 are
  // then prediction frames and leave the count at 3.
  EXPECT_EQ(detections, 3);
  EXPECT_EQ(result.detect_result.count, 2u);
  // Reset makes the next frame a detection frame again, and the ids start afresh.
  handle.TrackerReset();
  ASSERT_EQ(step(5), 0);
  EXPECT_EQ(detections, 4);
  ASSERT_EQ(result.detect_result.count, 2u);
  EXPECT_EQ(result.detect_result[0].id, 0u);
}

TEST_F(KitTrackTest, AFaceThatChangesLooksGetsAFreshIdAndItsOldIdEnds) {
  const std::string models = std::string(", \"f\": ") + devodtest::kit_entry("feature");
  ASSERT_EQ(handle.Init(config(", \"verify_checker\": {\"module\": \"f\", \"threshold\": 0.97}", models), 0, nullptr),
            0);
  movers.push_back({60, 40, 0, 0, 150, 221488});  // a body, which the checker leaves alone
  // The faces move but keep their grey level, so no step may end an id although the checker is
  // configured.
  for (int f = 0; f < 5; ++f) {
    ASSERT_EQ(step(f), 0);
    ASSERT_EQ(result.detect_result.count, 3u);
    EXPECT_EQ(result.ended.count, 0u) << f;
  }
  std::vector<uint32_t> before;
  // Kept in result order, so that the ids can be compared position by position after the change.
  for (const auto& r : result.detect_result) before.push_back(r.id);
  // Only the grey level changes; the face continues on its path, so position alone gives no reason
  // for a new id.
  movers[0].value = 140;  // the first face now looks different
  ASSERT_EQ(step(5), 0);
  // The old id is reported as ended in the same step that outputs the face under its new one.
  ASSERT_EQ(result.ended.count, 1u);
  EXPECT_EQ(result.ended[0].id, before[0]);
  EXPECT_EQ(result.ended[0].label, 37017u);
  std::vector<uint32_t> after;
  for (const auto& r : result.detect_result) after.push_back(r.id);
  EXPECT_NE(after[0], before[0]);
  // The two faces hold ids 0 and 1, so the next free one is 2. The body does not use up a face id,
  // because ids are counted per label.
  EXPECT_EQ(after[0], 2u);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  // One more step with the new look: the fresh id stays, and the old one is not reported a second
  // time.
  ASSERT_EQ(step(6), 0);
  EXPECT_EQ(result.ended.count, 0u);
  EXPECT_EQ(result.detect_result[0].id, 2u);
}

}  // namespace
