// Face and body features through the feature annotator, the face model's score remap table, and their C
// functions.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "modules_support.h"
#include "api/devod_api_c.h"
#include "modules/feature/face_feature.h"

namespace {

using namespace antest;

// A folder model holding "parameters.json" with the given text (none when empty).
struct FolderModel {
  std::string dir;
  explicit FolderModel(const std::string& parameters) {
    // mkdtemp replaces the X characters in place and returns the same buffer, so the template has
    // to be a writable array and not a pointer to a string literal.
    char tmpl[] = "/tmp/an_remap_XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir + "/meta.json") << R"({"version": {"major": 1, "minor": 0, "patch": 0}, "model_type": "feature"})";
    // An empty text makes write() do nothing, which leaves a folder with "meta.json" alone.
    write(parameters);
  }
  void write(const std::string& parameters) const {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // write() returns. Truncation lets a test replace an earlier table under the same path.
    if (!parameters.empty()) std::ofstream(dir + "/parameters.json", std::ios::trunc) << parameters;
  }
  // rmdir removes only an empty directory, so both files have to go first. Unlinking a
  // "parameters.json" that was not written fails without harm, as the result is ignored.
  ~FolderModel() {
    unlink((dir + "/parameters.json").c_str());
    unlink((dir + "/meta.json").c_str());
    rmdir(dir.c_str());
  }
  std::string uri() const { return "folder://" + dir; }
};

// Both modules name the one model entry "face_feature", so faces and bodies run through the same
// annotator. The kit text is spliced in unquoted and must be a JSON value, while the model is put
// between quotes.
std::string config(const std::string& kit = "{}", const std::string& model = "m") {
  return R"({"modules": {"face_feature": {"module": "face_feature"}, "body_feature": {"module": "face_feature"}},
             "models": {"face_feature": {"plugin": "an_feature", "plugin_lib": ")" +
         kit_path("an_feature") + R"(", "model": ")" + model + R"(", "kit": )" + kit + "}}}";
}

TEST(Feature, FacesNeedKeyPointsAndResultsFollowTheAnswer) {
  auto h = handle(config(R"({"id_offset": 100})"), "face_feature");
  const Frame frame = devodtest::gray_frame(40, 30);
  // Reading the counter also resets it, so the result is dropped here to leave out calls made by
  // earlier tests in the same process.
  calls("an_feature");
  Quorvex::DB::vector<feature_result_t> out;
  // A leftover element goes in first, so a count of 0 after the failed call proves that the call
  // emptied the list rather than left it as it was.
  out.push_back(feature_result_t());
  // The third face has no key points: -1, no results and no annotator call.
  EXPECT_EQ(h->FaceFeature(frame, faces({face(1, 5), face(2, 5), face(3, 0)}), &out), -1);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(calls("an_feature"), 0);
  // The answer's ids (offset by the annotator) and order, and a feature of each face on the frame.
  ASSERT_EQ(h->FaceFeature(frame, faces({face(7, 5, 9.0f), face(4, 106)}), &out), 0);
  ASSERT_EQ(out.count, 2u);
  // Offset 100 turns id 7 into 107 and id 4 into 104. Seeing 107 first shows that the order is
  // kept and not sorted by id.
  EXPECT_EQ(out[0].id, 107u);
  EXPECT_EQ(out[1].id, 104u);
  EXPECT_EQ(out[0].label, kLabelFace);
  EXPECT_FLOAT_EQ(out[0].confidence, 0.5f);
  ASSERT_TRUE(out[1].feature.IsValid());
  const float* v = out[1].feature->data;
  // The kit's feature spells out what the annotator received: frame width 40, height 30, 106 key
  // points, and 3 as the x of the first point, which is the default of face().
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{40, 30, 106, 3}));
  EXPECT_FLOAT_EQ(out[0].feature->data[3], 9.0f);
  // An empty list still asks once and gives an empty list.
  calls("an_feature");
  EXPECT_EQ(h->FaceFeature(frame, faces({}), &out), 0);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(calls("an_feature"), 1);
  // No image, no out.
  EXPECT_EQ(h->FaceFeature(Frame(), faces({face(1, 5)}), &out), -1);
  EXPECT_EQ(h->FaceFeature(frame, faces({face(1, 5)}), nullptr), -1);
}

TEST(Feature, AnnotatorFaultsPassThroughAndBodiesUseTheirBoxes) {
  struct Case {
    const char* kit;
    int status;
  } cases[] = {{R"({"status": 7})", 7}, {R"({"drop_targets": true})", 75}, {R"({"open_fail": true})", 75}};
  for (const Case& c : cases) {
    // Opening may already fail inside Init, so its code is collected here instead of being
    // expected to be 0. BodyFeature is asked only on a handle that came up, and either code has to
    // match the row.
    int init = 0;
    auto h = handle(config(c.kit), "body_feature", &init);
    Quorvex::DB::vector<feature_result_t> out;
    const int status = init ? init : h->BodyFeature(devodtest::gray_frame(), boxes({box(1, kLabelBody, 0, 0, 8, 8)}), &out);
    // Status 7 is the annotator's own code handed on unchanged. An answer without targets and a
    // model that does not open both end as 75.
    EXPECT_EQ(status, c.status) << c.kit;
    EXPECT_EQ(out.count, 0u);
  }
  auto h = handle(config(), "body_feature");
  Quorvex::DB::vector<feature_result_t> out;
  ASSERT_EQ(h->BodyFeature(devodtest::gray_frame(16, 12), boxes({box(5, kLabelBody, 0, 0, 8, 8)}), &out), 0);
  ASSERT_EQ(out.count, 1u);
  EXPECT_EQ(out[0].id, 5u);
  EXPECT_EQ(out[0].label, kLabelBody);
  EXPECT_FLOAT_EQ(out[0].feature->data[0], 16.0f);
}

TEST(Feature, TheRemapTableIsReadOnFirstUseAndReadAgainAfterAFailure) {
  FolderModel model(R"({"SrcPoints": [0.2, 0.5], "DstPoints": [0.0, 0.6, 1.0]})");
  auto h = handle(config("{}", model.uri()), "face_feature");
  Quorvex::DB::remap_score_t remap;
  // Clearing the log first ties the message found below to this one call.
  devodtest::log_text().clear();
  // Two source values against three destination values break the equal length rule, so the table
  // is refused as a whole and the caller's record stays empty.
  EXPECT_EQ(h->FaceFeatureGetRemap(&remap), 75);
  EXPECT_NE(devodtest::log_text().find("dst.Size() == src.Size()"), std::string::npos);
  EXPECT_EQ(remap.src_points.count, 0u);
  // The module kept nothing, so the next call reads the mended file.
  std::string src = "[", dst = "[";
  // Builds ten source values 0.0 to 0.9 and destinations of half that size. The last pair is 9 /
  // 10 = 0.9 and 9 / 20 = 0.45, which the checks on index 9 expect.
  for (int i = 0; i < 10; ++i) {
    src += (i ? ", " : "") + std::to_string(i / 10.0);
    dst += (i ? ", " : "") + std::to_string(i / 20.0);
  }
  model.write(R"({"SrcPoints": )" + src + R"(], "DstPoints": )" + dst + "]}");
  ASSERT_EQ(h->FaceFeatureGetRemap(&remap), 0);
  // Capacity is pinned along with the count: 40 slots for 10 values. A change in how the list
  // grows would show up here.
  EXPECT_EQ(remap.src_points.capacity, 40u);
  EXPECT_EQ(remap.dst_points.capacity, 40u);
  ASSERT_EQ(remap.src_points.count, 10u);
  EXPECT_FLOAT_EQ(remap.src_points[9], 0.9f);
  EXPECT_FLOAT_EQ(remap.dst_points[9], 0.45f);
  // Kept from now on: a changed file is not read again.
  model.write(R"({"SrcPoints": [1], "DstPoints": [1]})");
  // A fresh record is used so that its ten points must come from the table the module kept; the
  // file now holds a single pair.
  Quorvex::DB::remap_score_t again;
  ASSERT_EQ(h->FaceFeatureGetRemap(&again), 0);
  EXPECT_EQ(again.src_points.count, 10u);
  EXPECT_EQ(h->FaceFeatureGetRemap(nullptr), -1);

  struct Bad {
    const char* text;
    const char* line;
  } bad[] = {{"", "model.IsValid()"},
             {"not json", "qvon_file.IsValid()"},
             {R"({"DstPoints": []})", "src.IsValid()"},
             {R"({"SrcPoints": []})", "dst.IsValid()"}};
  // The rows follow the order of the steps: opening the model, parsing the file, then finding the
  // source and the destination list. Each expected line names the check that stops the read.
  for (const Bad& b : bad) {
    // The folder has to outlive the request below because the table is read on first use, not at
    // Init. The pointer therefore lives for the whole round, and an empty text means no folder at
    // all.
    std::unique_ptr<FolderModel> m(b.text[0] ? new FolderModel(b.text) : nullptr);
    auto hb = handle(config("{}", m ? m->uri() : "folder:///nonexistent/an_model"), "face_feature");
    devodtest::log_text().clear();
    EXPECT_EQ(hb->FaceFeatureGetRemap(&remap), 75) << b.text;
    EXPECT_NE(devodtest::log_text().find(b.line), std::string::npos) << b.text;
  }
}

TEST(Feature, CFunctionsConvertOnSuccessOnly) {
  const char* names[] = {"face_feature", "body_feature"};
  devod_handle_t h = nullptr;
  // One handle carries both modules, so the face and the body function can be called on it in
  // turn.
  ASSERT_EQ(devod_handle_create(config().c_str(), 2, names, &h), 0);
  const Frame frame = devodtest::gray_frame(20, 10);
  devod_align_result_list_t in = faces({face(2, 5), face(3, 5)});
  devod_feature_result_list_t* out = nullptr;
  // The codes differ by argument: a null handle gives -2, a null input list 75, and a null
  // out-pointer or a null frame -1.
  EXPECT_EQ(devod_face_feature_process(nullptr, frame.get(), &in, &out), -2);
  EXPECT_EQ(devod_face_feature_process(h, frame.get(), nullptr, &out), 75);
  EXPECT_EQ(devod_face_feature_process(h, frame.get(), &in, nullptr), -1);
  // A failed call leaves the out-pointer null.
  EXPECT_EQ(devod_face_feature_process(h, nullptr, &in, &out), -1);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(devod_face_feature_process(h, frame.get(), &in, &out), 0);
  ASSERT_EQ(out->count, 2u);
  EXPECT_EQ(out->capacity, 4u) << "room is made only beyond the first four";
  EXPECT_EQ((*out)[1].id, 3u);
  ASSERT_NE((*out)[1].feature, nullptr);
  EXPECT_FLOAT_EQ((*out)[1].feature->data[0], 20.0f);
  devod_release_feature_result_list(out);
  // The released list must not stay reachable through this pointer, since the next call is
  // expected to fail.
  out = nullptr;
  devod_detect_result_list_t bodies = boxes({box(9, kLabelBody, 1, 1, 5, 5)});
  EXPECT_EQ(devod_body_feature_process(h, frame.get(), nullptr, &out), 75);
  ASSERT_EQ(devod_body_feature_process(h, frame.get(), &bodies, &out), 0);
  EXPECT_EQ((*out)[0].id, 9u);
  devod_release_feature_result_list(out);
  // The remap record is made before the call, also when the table cannot be read.
  devod_remap_score_t* remap = nullptr;
  EXPECT_EQ(devod_feature_get_remap(h, &remap), 75);
  ASSERT_NE(remap, nullptr);
  EXPECT_EQ(remap->src_points.capacity, 4u);
  // The caller owns the record even though the call returned 75, so it has to be released on the
  // failure path too.
  devod_release_remap_score(remap);
  devod_handle_release(h);
}

}  // namespace
