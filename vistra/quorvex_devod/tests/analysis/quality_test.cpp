// The face_quality module through the pipeline handle: its mode table, task order and failures, the overall
// quality, and its C function; the analysis kit answers for the model tasks.
#include <math.h>

#include <functional>

#include "analysis_support.h"
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "modules/quality/face_quality.h"

namespace {

using namespace Quorvex::Diviz;
using analysistest::count_lines;
using analysistest::face;
using analysistest::qkit_entry;
using analysistest::qkit_log;
using Quorvex::Frame;
using Quorvex::DB::vector;

// A configuration whose "face_quality" member is `tasks` over models of the kit plug-ins.
std::string config(const std::string& tasks, const std::string& align_kit = "{}", const std::string& pose_kit = "{}") {
  // The five working models are present whatever `tasks` names, so a row picks one by its key
  // alone. align_kit and pose_kit reach only align_m and pose_m. bad_m is a head pose plug-in told
  // to answer status 9, which lets a row choose a failing annotator without any kit argument.
  return "{\"modules\": {\"face_quality\": " + tasks + "}, \"models\": {\"align_m\": " + qkit_entry("aligner", align_kit) +
         ", \"pose_m\": " + qkit_entry("headpose", pose_kit) + ", \"eye_m\": " + qkit_entry("eyestate") +
         ", \"blur_m\": " + qkit_entry("blur") + ", \"vk_m\": " + qkit_entry("veskar") +
         ", \"bad_m\": " + qkit_entry("headpose", "{\"status\": 9}") + "}}";
}

// Reading a kit log also empties it, so the calls are made for that effect and their results
// dropped. The checks that expect exactly one "aligner 2 " line depend on it, since earlier cases
// have asked the same plug-in.
void clear_logs() {
  for (const char* k : {"aligner", "headpose", "eyestate", "blur", "veskar"}) qkit_log(k);
  devodtest::log_text().clear();
}

// Two faces and a body in a 320 x 240 frame: a dark background with two lighter face boxes.
struct Scene {
  // The fill value 40 comes back as illumination[0] in the mode 511 case.
  Frame frame = analysistest::flat_frame(QUORVEX_PIX_FMT_BGR24, 320, 240, 40);
  vector<detect_result_t> targets;
  Scene() {
    // The body stands between the two faces on purpose: only faces get records, so out[1] belongs
    // to targets[2], id 9 with score 0.6. A check that took the record index for the target index
    // would fail here.
    targets.push_back(face(7, 20, 30, 100, 120, 0.9f));
    targets.push_back(face(3, 0, 0, 300, 200, 0.5f, kLabelBody));
    targets.push_back(face(9, 180, 60, 80, 100, 0.6f));
  }
};

// One row of the mode table. `records` is the size expected of the output list and holds for
// failing calls too, as some of them leave records behind. `check` may be null. The two kit
// settings come last with defaults, so only rows that change a plug-in's answer spell them out.
struct Case {
  const char* name;
  std::string tasks;
  int mode;
  int status;
  uint32_t records;
  std::function<void(const vector<face_quality_t>&, const std::string& logs)> check;
  std::string align_kit = "{}";
  std::string pose_kit = "{}";
};

// Compares a record with the values it has when only the aligner has written to it: 0 for
// illumination, occlusion and yaw, 1 for the eye scores, blur, mouth and quality. Confidence is
// left out because it comes from the detection even in mode 4.
bool initial_except_align(const face_quality_t& r) {
  return r.illumination[0] == 0 && r.occlusion[0] == 0 && r.left_valid_score == 1 && r.left_open_score == 1 &&
         r.yaw == 0 && r.blur == 1 && r.mouth == 1 && r.quality == 1;
}

// A mode is a sum of bits. The rows use 1 for blur, 2 for illumination, 4 for the aligner, 8 for
// head pose, 16 for eye state, 32 for mouth, 128 for the overall quality and 256 for the soft
// variant. Mode 262 is 256 + 4 + 2: illumination is still unserved, but the call returns 0 where
// mode 6 returns 75.
TEST(FaceQuality, ModeTable) {
  const std::string align = R"({"aligner": "align_m"})";
  // face_blur names no module, unlike the blur and veskar types: it works from the aligner's
  // points, so the rows that expect a result from it also set bit 4.
  const std::string all = R"({"aligner": "align_m", "headpose": "pose_m", "eyestate": "eye_m", "illumination": "",
      "mouth": "", "occlusion": "", "blur": {"type": "face_blur"}})";
  // Each row gives name, tasks, mode, expected status, expected record count and check, then the
  // aligner's and the head pose's kit settings where they differ from "{}".
  const Case cases[] = {
      {"align alone: id, label, score, 106 points, detection confidence", align, 4, 0, 2,
       [](const vector<face_quality_t>& r, const std::string& logs) {
         // The number in a log line counts the targets in the request: 2 of the scene's 3
         // detections, as the body is not sent.
         EXPECT_EQ(count_lines(logs, "aligner 2 "), 1) << logs;
         EXPECT_EQ(r[0].align.id, 7u);
         EXPECT_EQ(r[1].align.id, 9u);
         EXPECT_EQ(r[0].align.label, kLabelFace);
         EXPECT_FLOAT_EQ(r[0].align.score, 0.9f);
         EXPECT_EQ(r[0].align.points.size(), 106u);
         EXPECT_EQ(r[0].align.point_scores.size(), 106u);
         // 0.6 is the score of the third detection, which shows that the body was skipped and not
         // merely left blank.
         EXPECT_FLOAT_EQ(r[1].confidence, 0.6f);
         EXPECT_TRUE(initial_except_align(r[0]));
         // The template is fitted into the box: the jaw starts at the box's left edge.
         EXPECT_FLOAT_EQ(r[0].align.points[0].x, 20.0f);
       }},
      {"model blur without aligner", R"({"blur": {"type": "blur", "module": "blur_m"}})", 1, 0, 2,
       [](const vector<face_quality_t>& r, const std::string&) {
         // The kit scores a flat frame 0; nothing else of the record is set.
         EXPECT_EQ(r[0].blur, 0.0f);
         EXPECT_EQ(r[0].align.points.size(), 0u);
         // The id stays 0 although the detection has 7: it enters the record together with the
         // aligner's answer, while confidence is filled in without one.
         EXPECT_EQ(r[0].align.id, 0u);
         EXPECT_FLOAT_EQ(r[0].confidence, 0.9f);
       }},
      {"veskar's quality becomes blur", R"({"blur": {"type": "veskar", "module": "vk_m"}})", 1, 0, 2,
       [](const vector<face_quality_t>& r, const std::string& logs) {
         EXPECT_EQ(count_lines(logs, "veskar 2 "), 1) << logs;
         // Blur starts at 1, so a lower value proves that the task wrote its answer, to the second
         // record as well.
         EXPECT_LT(r[1].blur, 1.0f);
       }},
      {"headpose without bit 4 sends an empty request and fails", R"({"aligner": "align_m", "headpose": "bad_m"})", 8,
       9, 0,
       [](const vector<face_quality_t>&, const std::string& logs) {
         // "none" marks a request without targets. The annotator is still asked, and its status 9
         // becomes the status of the whole call.
         EXPECT_EQ(count_lines(logs, "headpose none"), 1) << logs;
         // A configured aligner is not run on behalf of another task; only bit 4 starts it.
         EXPECT_EQ(count_lines(logs, "aligner"), 0) << logs;
       }},
      {"headpose without bit 4 answering 0 leaves the list empty", R"({"aligner": "align_m", "headpose": "pose_m"})",
       8, 75, 0, nullptr},
      {"mode 12: aligner once, headpose gets its whole response", R"({"aligner": "align_m", "headpose": "pose_m"})",
       12, 0, 2,
       [](const vector<face_quality_t>& r, const std::string& logs) {
         EXPECT_EQ(count_lines(logs, "aligner 2 "), 1) << logs;
         // After the count come the names of the fields sent. key_points among them shows that the
         // head pose task receives the aligner's points, so the aligner has to run before it.
         EXPECT_EQ(count_lines(logs, "headpose 2 confidence id key_points label occlusion"), 1) << logs;
         EXPECT_EQ(r[0].align.points.size(), 106u);
         EXPECT_NEAR(r[0].yaw, 0.0f, 1e-3);
       }},
      {"mode 24 without bit 4: both send empty requests", R"({"aligner": "align_m", "headpose": "pose_m",
         "eyestate": "eye_m"})", 24, 75, 0,
       [](const vector<face_quality_t>&, const std::string& logs) {
         // The first task's empty answer does not stop the second. Both are asked, and the call
         // then fails with 75 because the list holds 0 records for 2 faces.
         EXPECT_EQ(count_lines(logs, "headpose none"), 1) << logs;
         EXPECT_EQ(count_lines(logs, "eyestate none"), 1) << logs;
       }},
      {"mode 6 without an illumination task: bit 2 unserved", align, 6, 75, 2,
       [](const vector<face_quality_t>& r, const std::string&) { EXPECT_EQ(r[0].align.points.size(), 106u); }},
      {"mode 262: the same, soft", align, 262, 0, 2, nullptr},
      {"mode 258: nothing runs, the empty list fails the count", align, 258, 75, 0, nullptr},
      {"a geometric task without aligner", R"({"mouth": ""})", 32 | 4, -1, 0, nullptr},
      {"mode 1 with face_blur and bit 4 clear: no points", R"({"aligner": "align_m", "blur": {"type": "face_blur"}})",
       1, 75, 0, nullptr},
      {"bit 32 without bit 4: empty list, nothing written", R"({"aligner": "align_m", "mouth": ""})", 32, 75, 0, nullptr},
      // An empty list takes the response's count; the faces then do not match it.
      {"an aligner answering another count", align, 4, 75, 3, nullptr, R"({"extra_target": true})"},
      {"a head pose answering another count writes nothing", R"({"aligner": "align_m", "headpose": "pose_m"})", 12, 0,
       2, [](const vector<face_quality_t>& r, const std::string&) { EXPECT_EQ(r[0].yaw, 0.0f); }, "{}",
       R"({"extra_target": true, "yaw": 30})"},
      {"a record with 50 points stops the mouth task", R"({"aligner": "align_m", "mouth": ""})", 36, 75, 2,
       [](const vector<face_quality_t>& r, const std::string&) { EXPECT_EQ(r[0].mouth, 1.0f); },
       R"({"points": 50})"},
      {"eye state scores", R"({"aligner": "align_m", "eyestate": "eye_m"})", 20, 0, 2,
       [](const vector<face_quality_t>& r, const std::string&) {
         // Four different values, so that swapping left with right or open with valid would show.
         EXPECT_FLOAT_EQ(r[1].left_open_score, 0.9f);
         EXPECT_FLOAT_EQ(r[1].left_valid_score, 0.8f);
         EXPECT_FLOAT_EQ(r[1].right_open_score, 0.7f);
         EXPECT_FLOAT_EQ(r[1].right_valid_score, 0.6f);
       }},
      {"overall with headpose and face_blur, yaw 100: 0", all, 128 | 8 | 4 | 1, 0, 2,
       [](const vector<face_quality_t>& r, const std::string&) {
         // 100 lies beyond the 90 degree limit, where the yaw factor drops to 0 and takes the
         // whole product with it.
         EXPECT_EQ(r[0].quality, 0.0f);
         EXPECT_FLOAT_EQ(r[0].yaw, 100.0f);
       },
       "{}", R"({"yaw": 100})"},
      {"overall with headpose and face_blur, yaw 45", all, 128 | 8 | 4 | 1, 0, 2,
       [](const vector<face_quality_t>& r, const std::string&) {
         // Confidence and align score are both 0.9 here, as both come from the detection. The yaw
         // factor for 45 degrees is exp(-2.5), about 0.082, so the result is about 0.066 times the
         // blur.
         EXPECT_NEAR(r[0].quality, 0.9f * 0.9f * r[0].blur * expf(-2.5f), 1e-6);
       },
       "{}", R"({"yaw": 45})"},
      {"overall without a blur task: confidence x score whatever the yaw", R"({"aligner": "align_m",
         "headpose": "pose_m"})", 128 | 8 | 4, 0, 2,
       [](const vector<face_quality_t>& r, const std::string&) { EXPECT_FLOAT_EQ(r[1].quality, 0.6f * 0.6f); },
       "{}", R"({"yaw": 100})"},
      {"mode 511: every task once", all, 511, 0, 2,
       [](const vector<face_quality_t>& r, const std::string& logs) {
         // Several tasks use the points, yet the aligner is asked once and its answer is shared.
         EXPECT_EQ(count_lines(logs, "aligner 2 "), 1) << logs;
         EXPECT_EQ(count_lines(logs, "headpose 2 "), 1) << logs;
         EXPECT_EQ(count_lines(logs, "eyestate 2 "), 1) << logs;
         EXPECT_FLOAT_EQ(r[0].illumination[0], 40.0f);  // the flat frame
         // About 0.018, so blur pulls the overall quality down strongly in this case.
         EXPECT_NEAR(r[0].blur, 1.0 / (exp(4.0) + 1.0), 1e-6);
         EXPECT_NEAR(r[0].mouth, 1.0f, 1e-5);
         EXPECT_GT(r[0].occlusion[0], 0.0f);
         // With yaw near 0 the product is roughly 0.9 x 0.9 x 0.018, about 0.015: small, but above
         // 0, which is why the check asks for no more than that.
         EXPECT_GT(r[0].quality, 0.0f);
       }},
      {"mode 0", align, 0, -1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle for each row, since the tasks and the plug-ins' behaviour are fixed by the
    // configuration it is built from.
    CDevod handle(config(c.tasks, c.align_kit, c.pose_kit), 0, nullptr);
    ASSERT_EQ(handle.GetLastError(), 0) << devodtest::log_text();
    // Cleared after construction, so that only lines written by the FaceQuality call are counted.
    clear_logs();
    Scene scene;
    vector<face_quality_t> out;
    EXPECT_EQ(handle.FaceQuality(scene.frame, c.mode, scene.targets, &out), c.status) << devodtest::log_text();
    // Checked after failures too: mode 6 fails with 2 records in the list, and an aligner that
    // answers one target too many leaves 3.
    EXPECT_EQ(out.size(), c.records);
    std::string logs;
    for (const char* k : {"aligner", "headpose", "eyestate", "blur", "veskar"}) logs += qkit_log(k);
    // The checks index r[0] and r[1], and EXPECT_EQ does not end the test, so a list of the wrong
    // size must not reach them.
    if (c.check && out.size() == c.records) c.check(out, logs);
  }
}

// Every refusal gives 75, whatever its cause, so the rows also look for the log line that names
// the model and the task.
TEST(FaceQuality, InitRefusesWhatItCannotServe) {
  struct Bad {
    std::string tasks;
    const char* log;
  };
  // In the second row the aligner is fine: one task with an unknown model is enough to refuse the
  // whole module.
  const Bad bad[] = {
      {R"({"headpose": "missing_m"})", "'missing_m' for headpose not in model config!"},
      {R"({"aligner": "align_m", "eyestate": "bad_entry"})", "'bad_entry' for eyestate not in model config!"},
  };
  for (const Bad& b : bad) {
    devodtest::log_text().clear();
    // The constructor returns no status, so GetLastError is where a failed setup shows.
    CDevod handle(config(b.tasks), 0, nullptr);
    EXPECT_EQ(handle.GetLastError(), 75) << b.tasks;
    EXPECT_NE(devodtest::log_text().find(b.log), std::string::npos) << devodtest::log_text();
  }
  // An empty member list, and a model whose annotator does not open.
  FaceQuality module;
  Quorvex::Qvon::Value doc = qvon_parse_string(R"({"modules": {"face_quality": {}}})");
  EXPECT_EQ(module.init(doc.Ref()), 75);
  // Here the model key is found, so the lookup passes and the refusal comes from opening the
  // annotator.
  CDevod refused(config(R"({"aligner": "align_m"})", R"({"open_fail": true})"), 0, nullptr);
  EXPECT_EQ(refused.GetLastError(), 75);
}

TEST(FaceQuality, ChecksAndTheCFunction) {
  CDevod handle(config(R"({"aligner": "align_m"})"), 0, nullptr);
  ASSERT_EQ(handle.GetLastError(), 0);
  Scene scene;
  vector<face_quality_t> out;
  EXPECT_EQ(handle.FaceQuality(Frame(), 4, scene.targets, &out), -1);
  EXPECT_EQ(handle.FaceQuality(scene.frame, 4, scene.targets, nullptr), -1);
  // Detections without a face: nothing to do, the list untouched.
  vector<detect_result_t> bodies;
  bodies.push_back(face(1, 0, 0, 10, 10, 0.5f, kLabelBody));
  // No faces and no records is a success. That differs from the table's rows with 0 records and
  // status 75, where faces were present and got none.
  EXPECT_EQ(handle.FaceQuality(scene.frame, 4, bodies, &out), 0);
  EXPECT_EQ(out.size(), 0u);
  // The status is returned, not kept.
  EXPECT_EQ(handle.FaceQuality(scene.frame, 2, scene.targets, &out), 75);
  // Unlike a failing Segmentor call, whose status GetLastError hands back afterwards.
  EXPECT_EQ(handle.GetLastError(), 0);

  devod_handle_t h = nullptr;
  ASSERT_EQ(devod_handle_create(config(R"({"aligner": "align_m"})").c_str(), 0, nullptr, &h), 0);
  devod_face_quality_list_t* list = nullptr;
  // Only the null handle gives -2; the other bad arguments give -1.
  EXPECT_EQ(devod_face_quality_process(nullptr, nullptr, 4, &scene.targets, &list), -2);
  EXPECT_EQ(devod_face_quality_process(h, scene.frame.get(), 4, nullptr, &list), -1);
  EXPECT_EQ(devod_face_quality_process(h, scene.frame.get(), 4, &scene.targets, nullptr), -1);
  // The argument checks above come before the list is made, so nothing has to be released yet.
  EXPECT_EQ(list, nullptr);
  // The list is made first: a failing call still hands one out.
  EXPECT_EQ(devod_face_quality_process(h, nullptr, 4, &scene.targets, &list), -1);
  ASSERT_NE(list, nullptr);
  devod_face_quality_list_t* kept = list;
  // The output pointer must be null on entry. A list that is still held is refused and left in
  // place, otherwise its only pointer would be overwritten and the list leaked.
  EXPECT_EQ(devod_face_quality_process(h, scene.frame.get(), 4, &scene.targets, &list), -1);
  EXPECT_EQ(list, kept);
  devod_release_face_quality_list(list);
  // Release takes the pointer by value and cannot reset it, so it is cleared by hand; the next
  // call would refuse it otherwise.
  list = nullptr;
  ASSERT_EQ(devod_face_quality_process(h, scene.frame.get(), 4, &scene.targets, &list), 0);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].align.points.size(), 106u);
  devod_release_face_quality_list(list);
  devod_release_face_quality_list(nullptr);
  devod_handle_release(h);
}

// The fixed factors give 0.8 x 0.5 x 0.5 = 0.2, which leaves the yaw factor as the only variable.
TEST(FaceQuality, OverallScore) {
  face_quality_t r;
  r.confidence = 0.8f;
  r.align.score = 0.5f;
  r.blur = 0.5f;
  // The factors fit exp(-10 x (yaw / 90)^2): 45 gives exp(-2.5) and -90 gives exp(-10), so the
  // sign does not matter and 90 itself is still inside the limit. NAN needs its own row because
  // comparisons with it are false, and a plain "greater than 90" test would let it through.
  const struct {
    float yaw, g;
  } rows[] = {{0.0f, 1.0f}, {45.0f, expf(-2.5f)}, {-90.0f, expf(-10.0f)}, {90.5f, 0.0f}, {NAN, 0.0f}, {-INFINITY, 0.0f}};
  for (const auto& row : rows) {
    r.yaw = row.yaw;
    face_quality_score(&r);
    EXPECT_FLOAT_EQ(r.quality, 0.2f * row.g) << row.yaw;
  }
}

}  // namespace
