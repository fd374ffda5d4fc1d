// Setting a pipeline up from its configuration: what validates, what fails, which modules come up in which
// order, and what an annotator plug-in receives when a module opens a "models" entry.
#include <string.h>

#include "devod_test_support.h"
#include "utils/annotator.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;
using devodtest::probe_events;

namespace {

// Each test feeds a configuration text through run() and then looks at three things: the returned
// status, the module map left in the fixture, and the events the probes recorded during their
// init. The events and the log are global and would otherwise carry over, so they are cleared
// before each test; a test that calls run() several times clears them itself where it needs to.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    devodtest::register_probes();
    probe_events().clear();
    devodtest::log_text().clear();
  }
  // An empty name list is passed as count 0 with a null pointer, which brings up all the modules
  // of the document. The modules outlive the local doc, but a probe keeps its section as printed
  // text, so it can still be read after the return.
  int run(const std::string& text, std::vector<const char*> names = {}, bool identity = false) {
    Qvon::Value doc;
    // The old map goes first, so a null map after the call means that this run made none, and
    // probes of an earlier run no longer count as alive.
    modules.reset();
    return init_from_filename(text, static_cast<int>(names.size()), names.empty() ? nullptr : names.data(),
                              identity, doc, &modules);
  }
  // Joins the module names in the order of their init calls. A probe records its event before it
  // returns its status, so a module whose init failed is listed as well.
  std::string order() const {
    std::string out;
    for (const auto& e : probe_events()) out += (out.empty() ? "" : ",") + e.name;
    return out;
  }
  std::unique_ptr<module_map> modules;
};

// Text that does not parse gives 75, while a parsed document that breaks the schema gives -4. The
// accepted rows show that an unknown key inside a module and a null model entry are both allowed,
// whereas leaving out the modules object is not.
TEST_F(Config, TheCaseTableOfValidation) {
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"", 75},
      {"{", 75},
      {"not json", 75},
      {R"({"modules": {}})", 0},
      {R"({"modules": {"detect_track": {"detect": ["d"], "detect_nms_thres": 1.5}}})", 0},
      {R"({"modules": {"detect_track": {"detect": ["d"], "no_such_key": 1}}})", 0},
      {R"({"modules": {}, "models": {"d": {"plugin": "p", "plugin_lib": "p.qvp"}}})", 0},
      {R"({"modules": {}, "models": {"d": null}})", 0},
      {R"({"modules": {"detect_track": {"detect": ["d"], "sot_tracker": {"depatch": [{"quorvex_id": 1, "module": "s"}]}}}})", 0},
      {R"({"models": {}})", -4},
      {R"([1, 2])", -4},
      {R"({"modules": []})", -4},
      {R"({"modules": {"face_filters": {"type": "biggest"}}})", -4},
      {R"({"modules": {"detect_track": {}}})", -4},
      {R"({"modules": {"detect_track": {"detect": []}}})", -4},
      {R"({"modules": {"detect_track": {"detect": [1]}}})", -4},
      {R"({"modules": {"detect_track": {"detect": ["d"], "sot_tracker": {"period": 2}}}})", -4},
      {R"({"modules": {"face_attribute": []}})", -4},
      {R"({"modules": {"liveness": {"threshold": 0.9}}})", -4},
      {R"({"modules": {"temperature": {"env_compensation": "yes"}}})", -4},
  };
  for (const Case& c : cases) {
    // The events are cleared for each row, so the check for an empty list below speaks of that row
    // alone.
    probe_events().clear();
    EXPECT_EQ(run(c.text), c.status) << c.text;
    if (c.status == 75) {
      EXPECT_EQ(modules, nullptr);
    } else if (c.status == -4) {
      EXPECT_EQ(modules, nullptr) << "a refused document makes no module map";
      EXPECT_TRUE(probe_events().empty());
    }
  }
  // The log is not cleared between rows, so these searches cover what the whole table has logged.
  EXPECT_NE(devodtest::log_text().find("doc.IsValid() errcode: 75"), std::string::npos);
  EXPECT_NE(devodtest::log_text().find("qvon_schema_validate(k_config_schema.c_qvon(), doc.c_qvon()) errcode: -4"),
            std::string::npos);
  EXPECT_NE(devodtest::log_text().find("/src/utils/utils.cpp]["), std::string::npos);
}

TEST_F(Config, NamedModulesComeUpExactlyAndInTheGivenOrder) {
  const std::string text = R"({"modules": {"counter": {"module": "c"}, "matcher": {"x": 1},
                               "detect_track": {"detect": ["d"]}}})";
  // The names choose both the set and the order: the counter stands first in the document but is
  // not named, so it is left out, and detect_track comes before matcher.
  ASSERT_EQ(run(text, {"detect_track", "matcher"}), 0);
  EXPECT_EQ(order(), "detect_track,matcher");
  ASSERT_NE(modules, nullptr);
  EXPECT_EQ(modules->size(), 2u);
  EXPECT_EQ(probe_events()[1].section, R"({"x":1})");

  // Every module is initialised with the whole document.
  probe_events().clear();
  ASSERT_EQ(run(text), 0);
  // Without names the order is that of the document's own keys.
  EXPECT_EQ(order(), "counter,matcher,detect_track");
  EXPECT_EQ(probe_events()[0].section, R"({"module":"c"})");
}

TEST_F(Config, NamesOutsideTheSchemaAreRefusedAndEarlierModulesStay) {
  const std::string text = R"({"modules": {"matcher": {}}})";
  // The first name has a probe registered under it and is still refused, so being registered is
  // not enough. The second differs from a valid name only in its capital letter.
  for (const char* bad : {"identity_selector", "Matcher", "bogus"}) {
    probe_events().clear();
    devodtest::log_text().clear();
    EXPECT_EQ(run(text, {"matcher", bad, "counter"}), -1) << bad;
    // Set-up stops at the refused name: the matcher before it stays in the map and the counter
    // after it is never reached.
    EXPECT_EQ(order(), "matcher");
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->size(), 1u);
    // The bytes on both sides of the name belong to the logged message, so the search has to carry
    // them unchanged.
    EXPECT_NE(devodtest::log_text().find(std::string("\xA1\xAE") + bad + "\xA1\xAF not found!"), std::string::npos);
  }
  // A schema module that nothing is registered under is refused too, not kept as an empty module.
  EXPECT_EQ(run(text, {"matcher", "carplate"}), -1);
  EXPECT_EQ(modules->size(), 1u);
  // Here the unknown name comes from the document itself. The status is -1 and not -4, so the
  // schema lets the extra key pass and the refusal comes later, when the module is to be made.
  EXPECT_EQ(run(R"({"modules": {"matcher": {}, "bogus": {}, "counter": {"module": "c"}}})"), -1);
  EXPECT_EQ(modules->count("bogus"), 0u);
  EXPECT_EQ(modules->count("counter"), 0u);
  EXPECT_NE(devodtest::log_text().find("Unknown module type: bogus"), std::string::npos);
}

TEST_F(Config, AFailingInitStopsTheSetUpAndKeepsTheModulesMadeSoFar) {
  const std::string text = R"({"modules": {"matcher": {}, "counter": {"module": "c", "fail": 42}, "temperature": {}}})";
  EXPECT_EQ(run(text), 42);
  EXPECT_EQ(order(), "matcher,counter");
  ASSERT_NE(modules, nullptr);
  // The map holds the matcher and also the counter whose init returned 42. The temperature module
  // after them was never made.
  EXPECT_EQ(modules->size(), 2u);
  EXPECT_EQ(modules->count("counter"), 1u);
  EXPECT_NE(devodtest::log_text().find("module_map.at(module_name)->init(doc.Ref()) errcode: 42"), std::string::npos);
  // Dropping the map must destroy both probes, including the one whose init failed.
  modules.reset();
  EXPECT_EQ(devodtest::probe_alive(), 0);
}

// The document says selector in both runs. With the flag set, the module is made as an identity
// selector and stored under that other key, so a lookup by the document's key finds nothing.
TEST_F(Config, TheIdentityFlagMakesTheSelectorAnIdentitySelector) {
  const std::string text = R"({"modules": {"selector": {"capacity": 2}}})";
  ASSERT_EQ(run(text, {}, true), 0);
  ASSERT_EQ(modules->count("identity_selector"), 1u);
  EXPECT_EQ(modules->count("selector"), 0u);
  EXPECT_NE(std::dynamic_pointer_cast<devodtest::IdentitySelectorProbe>(modules->at("identity_selector")), nullptr);
  ASSERT_EQ(run(text, {"selector"}, false), 0);
  ASSERT_EQ(modules->count("selector"), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<devodtest::SelectorProbe>(modules->at("selector")), nullptr);
  // IdentitySelectorProbe derives from SelectorProbe, so the cast above would accept either type.
  // Only this check tells that the plain one was made.
  EXPECT_EQ(std::dynamic_pointer_cast<devodtest::IdentitySelectorProbe>(modules->at("selector")), nullptr);
  ASSERT_EQ(run(R"({"modules": {}})", {}, false), 0);
  EXPECT_TRUE(modules->empty());
}

// The five names cover an entry that needs the defaults, one that brings its own values, one whose
// plug-in name does not match its library, a null entry and a name with no entry at all.
TEST_F(Config, AnOpenedModelReceivesItsEntryWithTheDefaultsAdded) {
  const std::string path = devodtest::kit_path("tovar");
  const std::string text = R"({"modules": {"matcher": {"open": ["m1", "m2", "m3", "m4", "absent"]}},
    "models": {"m1": )" + devodtest::kit_entry("tovar") + R"(,
               "m2": )" + devodtest::kit_entry("tovar", R"("max_batch_size": 3, "extra_cfg": {"x": 1})") + R"(,
               "m3": {"plugin": "pelmora", "plugin_lib": ")" + path + R"(", "model": "m"},
               "m4": null}})";
  // The status is 0 although three of the models cannot be opened, because the probe keeps an
  // invalid annotator and does not turn it into a failed init.
  ASSERT_EQ(run(text), 0) << devodtest::log_text();
  auto probe = std::dynamic_pointer_cast<devodtest::Probe>(modules->at("matcher"));
  // Invalid annotators are kept in the list too, so each index matches the position in the open
  // list.
  ASSERT_EQ(probe->annotators.size(), 5u);
  EXPECT_TRUE(probe->annotators[0].IsValid());
  EXPECT_TRUE(probe->annotators[1].IsValid());
  EXPECT_FALSE(probe->annotators[2].IsValid());
  EXPECT_FALSE(probe->annotators[3].IsValid());
  EXPECT_FALSE(probe->annotators[4].IsValid());
  EXPECT_NE(devodtest::log_text().find("Plugin 'pelmora' load failed"), std::string::npos);
  // The log can be read only while the plug-in is loaded, and reading it here collects the open
  // lines of both valid models.
  const std::string opened = devodtest::kit_log("tovar");
  // The first entry gives neither a batch size nor an extra_cfg, so both defaults are appended
  // after its own members.
  EXPECT_NE(opened.find("tovar open {\"plugin\":\"tovar\",\"plugin_lib\":\"" + path +
                        "\",\"model\":\"m\",\"max_batch_size\":1,\"extra_cfg\":{\"quorvex_nxr\":{\"algo_policy\":"
                        "\"InferFastest\"},\"quorvex_nxr_ocl\":{\"algo_policy\":\"InferFastest\"}}}\n"),
            std::string::npos)
      << opened;
  // A given extra_cfg replaces the default as a whole: only x is left, and nothing is merged in.
  // The batch size of 3 is kept in the same way.
  EXPECT_NE(opened.find("\",\"model\":\"m\",\"max_batch_size\":3,\"extra_cfg\":{\"x\":1}}\n"), std::string::npos)
      << opened;
}

TEST_F(Config, AnnotatorCallsKeepTheirStatusAsTheLastError) {
  // Both entries use the same plug-in, but the second is scripted to answer 5 to a process call
  // and 3 to a startup call.
  const std::string text = R"({"modules": {"matcher": {"open": ["ok", "faulty"]}}, "models": {"ok": )" +
                           devodtest::kit_entry("tovar") + R"(, "faulty": )" +
                           devodtest::kit_entry("tovar", R"("kit": {"status": 5, "startup": 3})") + "}}";
  ASSERT_EQ(run(text), 0);
  auto probe = std::dynamic_pointer_cast<devodtest::Probe>(modules->at("matcher"));
  Annotator ok = probe->annotators[0], faulty = probe->annotators[1];
  ASSERT_TRUE(ok.IsValid());
  ASSERT_TRUE(faulty.IsValid());
  EXPECT_EQ(ok.GetLastError(), 0);

  Frame frame = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, 32, 16);
  memset(frame->planes[0], 0, 32 * 16);
  // The bright patch covers columns 10 to 15 and rows 4 to 7, which gives the box 10,4 with size
  // 6x4 expected below. Its value of 204 out of 255 is the expected confidence of 0.8.
  for (int y = 4; y < 8; ++y)
    for (int x = 10; x < 16; ++x) frame->planes[0][y * 32 + x] = 204;
  Qvon::Value request(qvon_create_object());
  qvon_add_item_to_object(request.c_qvon(), "id", qvon_create_int(0));
  qvon_t* targets = qvon_create_array();
  qvon_t* t = qvon_create_object();
  qvon_add_item_to_object(t, "image_id", qvon_create_int(0));
  qvon_add_item_to_object(t, "image", frame_to_qvon(frame));
  qvon_add_item_to_array(targets, t);
  qvon_add_item_to_object(request.c_qvon(), "targets", targets);

  // Reading the log drops the lines from opening the annotators, so the exact comparison further
  // down sees just the one process line.
  devodtest::kit_log("tovar");
  Qvon::Value response = ok.Process(request);
  EXPECT_EQ(ok.GetLastError(), 0);
  ASSERT_TRUE(response.IsValid());
  ASSERT_EQ(response.Ref()["targets"].Size(), 1);
  const detect_result_t found = target_to_detect(response.Ref()["targets"][0]);
  EXPECT_EQ(found.left, 10);
  EXPECT_EQ(found.top, 4);
  EXPECT_EQ(found.width, 6);
  EXPECT_EQ(found.height, 4);
  EXPECT_EQ(found.label, kLabelFace);
  EXPECT_FLOAT_EQ(found.confidence, 0.8f);
  EXPECT_EQ(devodtest::kit_log("tovar"),
            "tovar process {\"id\":0,\"targets\":[{\"image_id\":0,\"image\":\"FRM:gray:32x16\"}]}\n");

  Qvon::Value failed = faulty.Process(request);
  EXPECT_EQ(faulty.GetLastError(), 5);
  // A failed call can still hand back a valid response, so a caller has to look at the last error
  // and not at the response to know whether it worked.
  EXPECT_TRUE(failed.IsValid());
  faulty.Startup(request);
  // The startup status replaces the 5 of the process call, as the last error holds the latest call
  // only.
  EXPECT_EQ(faulty.GetLastError(), 3);
  // The last error belongs to the single annotator: the failures of the other one, opened from the
  // same plug-in, leave this one at 0.
  EXPECT_EQ(ok.GetLastError(), 0);
}

}  // namespace
