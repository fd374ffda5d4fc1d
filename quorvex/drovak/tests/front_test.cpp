// The plug-in as the SDK core sees it: found by name, its descriptor, exports and schema texts, and open's
// checks of the configuration and the model.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "detection_parameters.h"
#include "detector_instance.h"
#include "mkmodel.h"
#include "quorvex_annotator.h"
#include "quorvex_env.h"
#include "quorvex_log.h"
#include "quorvex_plugin.h"
#include "qvon.h"

namespace fs = std::filesystem;

namespace {

// Lines logged by the plug-in since the last clear(), each stored as "level:text". The fixture
// empties it in SetUp; a test that compares it whole has to clear it again before the call it
// checks.
std::vector<std::string> g_lines;
// Log callback that keeps the lines of module "drovak" and drops the rest, so an empty g_lines
// means the plug-in itself logged nothing even if the SDK did. The text keeps its closing newline,
// as in "4:invalid input config\n", and is cut at 511 characters.
int capture(quorvex_log_meta_t meta, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, args);
  if (std::string(meta.module) == "drovak") g_lines.push_back(std::to_string(meta.level) + ":" + text);
  return 0;
}

// Each test gets the environment up, the plug-in found by name, a folder of its own process and
// the log redirected into g_lines. TearDown puts the earlier callback back first, so lines logged
// while the environment goes down no longer reach capture.
class Front : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_env_init("drovak-test"), 0);
    plugin = quorvex_plugin_find_if_not_exist_try_load("drovak", &instance);
    ASSERT_NE(plugin, nullptr);
    ops = static_cast<const quorvex_annotator_ops_t*>(plugin->ops);
    dir = fs::temp_directory_path() / ("drovak_front_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    quorvex_log_set_level(0);
    quorvex_log_set_callback(capture, &previous);
    g_lines.clear();
  }
  void TearDown() override {
    quorvex_log_set_callback(previous, nullptr);
    quorvex_env_deinit();
    fs::remove_all(dir);
  }
  // The file is named by the variant's number, so asking twice for one variant in a test rewrites
  // the same path. EXPECT is used because gtest's ASSERT macros need a function that returns void.
  std::string container(mkmodel::Variant v) {
    std::string error;
    const std::string path = (dir / (std::to_string(static_cast<int>(v)) + ".zip")).string();
    EXPECT_TRUE(mkmodel::write_container(mkmodel::build(v), mkmodel::Format::Zip, path, &error)) << error;
    return path;
  }
  const quorvex_plugin_t* plugin = nullptr;
  void* instance = nullptr;
  const quorvex_annotator_ops_t* ops = nullptr;
  quorvex_log_callback_t previous = nullptr;
  fs::path dir;
};

// Compared byte for byte, so the newline at both ends, the missing space after each colon and the
// order of the keys are all part of the expectation.
const char* kExpectedConfigSchema =
    "\n{\n    \"type\":\"object\",\n    \"required\":[\n        \"model\"\n    ],\n    \"properties\":{\n"
    "        \"model\":{\n            \"type\":\"string\"\n        },\n        \"max_batch_size\":{\n"
    "            \"type\":\"integer\"\n        }\n    }\n}\n";

// Keys of a text in the order they appear.
std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> keys;
  // A key is whatever stands between quotes right before a colon; string values are followed by a
  // comma or a newline and are passed over. In {"id":1} the search stops at 4, rfind finds the
  // opening quote at 1, and substr(2, 2) gives id.
  for (size_t p = text.find("\":"); p != std::string::npos; p = text.find("\":", p + 2)) {
    const size_t start = text.rfind('"', p - 1);
    keys.push_back(text.substr(start + 1, p - start - 1));
  }
  return keys;
}

}  // namespace

TEST_F(Front, DescriptorAndExports) {
  EXPECT_STREQ(plugin->name, "drovak");
  EXPECT_EQ(plugin->type, QUORVEX_PLUGIN_ANNOTATOR);
  EXPECT_STREQ(plugin->version(), "1.4.1");
  const std::string revision = plugin->revision();
  // The form is checked rather than the value: forty characters, none outside the lower-case hex
  // digits.
  EXPECT_EQ(revision.size(), 40u);
  EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The instance is the number 1 cast to a pointer, a marker and not an address, so it may be
  // passed on but must not be dereferenced.
  EXPECT_EQ(instance, reinterpret_cast<void*>(1));
  // By its path beside the program: a bare name would be searched from the caller's run path, which is the
  // sanitizer runtime's when dlopen is intercepted.
  const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "drovak.qvp";
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so the symbols looked up
  // below belong to the very copy the fixture found and not to a second one.
  void* self = dlopen(beside.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  auto name = reinterpret_cast<const char* (*)()>(dlsym(self, "__plugin_name"));
  auto meta = reinterpret_cast<const char* (*)()>(dlsym(self, "drovak_meta"));
  auto reg = reinterpret_cast<const quorvex_plugin_t* (*)()>(dlsym(self, "register_plugin_drovak"));
  // dlsym gives null for a missing export. The ASSERT ends the test here, before the calls below
  // would go through a null function pointer.
  ASSERT_TRUE(name && meta && reg && dlsym(self, "drovak_version") && dlsym(self, "drovak_revision"));
  EXPECT_STREQ(name(), "drovak");
  EXPECT_NE(std::string(meta()).find("Component    : drovak"), std::string::npos);
  EXPECT_EQ(reg(), reg());  // one static descriptor, refilled
  // Gives back the reference dlopen added. The one that kept the library loaded before it remains,
  // so ops can still be called below.
  dlclose(self);
  EXPECT_EQ(ops->startup(nullptr, nullptr), 0);
  EXPECT_EQ(ops->terminate(nullptr, nullptr), 0);
  ops->close(nullptr);  // ignored
}

TEST_F(Front, SchemaTextsComeOutExactly) {
  EXPECT_STREQ(quorvex_annotator_get_config_schema("drovak"), kExpectedConfigSchema);
  const char* texts[] = {quorvex_annotator_get_config_schema("drovak"), quorvex_annotator_get_params_schema("drovak"),
                         quorvex_annotator_get_result_schema("drovak")};
  for (const char* t : texts) {
    // Must stop the test on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(t, nullptr);
    const std::string s = t;
    EXPECT_EQ(s.front(), '\n');
    EXPECT_EQ(s.back(), '\n');
    EXPECT_EQ(s.find(": "), std::string::npos);
    EXPECT_EQ(s.find('\t'), std::string::npos);
    // The character checks around this would also accept broken JSON, so the text is parsed as
    // well.
    qvon_t* doc = qvon_parse(t);
    EXPECT_NE(doc, nullptr) << s;
    qvon_deep_delete(&doc);
    // Four spaces per level.
    for (size_t p = s.find('\n'); p + 1 < s.size(); p = s.find('\n', p + 1)) {
      // Counts the spaces after the newline at p: if the next other character is at p + 9, the
      // indent is 9 - 1 = 8, two levels. The loop ends at the text's closing newline, where p + 1
      // equals the size.
      const size_t indent = s.find_first_not_of(' ', p + 1) - (p + 1);
      EXPECT_EQ(indent % 4, 0u);
    }
  }
  EXPECT_EQ(keys_in_order(texts[1]),
            (std::vector<std::string>{"type", "required", "properties", "id", "type", "targets", "type", "items",
                                      "type", "required", "properties", "image", "$ref", "image_id", "type"}));
  const std::string result = texts[2];
  EXPECT_NE(result.find("\"$ref\":\"quorvex_schema.json#/QVON_FRAME\""), std::string::npos);
  EXPECT_NE(result.find("\"$ref\":\"quorvex_schema.json#/QVON_AREA2D\""), std::string::npos);
  const auto keys = keys_in_order(result);
  // With the schema's own words taken out, the property names remain in text order; "id" comes
  // twice, once beside "targets" and once among a target's fields.
  std::vector<std::string> props;
  for (const auto& k : keys)
    if (k != "type" && k != "$ref" && k != "required" && k != "properties" && k != "items") props.push_back(k);
  EXPECT_EQ(props, (std::vector<std::string>{"failures", "id", "targets", "confidence", "id", "image", "image_id",
                                             "label", "roi", "actionness"}));
  // No comma follows "roi", which pins the end of the list: "actionness" is a property of the
  // result but not a required one.
  EXPECT_NE(result.find("\"required\":[\n                    \"confidence\",\n                    \"id\",\n"
                        "                    \"image\",\n                    \"image_id\",\n"
                        "                    \"label\",\n                    \"roi\"\n"),
            std::string::npos);
}

// The cases also fix the order of the checks. A batch size of the wrong type is a warning and
// falls back to 8, after which the check of the model still runs; 0 or a negative number ends the
// open at once.
TEST_F(Front, OpenRefusesBadConfigurationsWithOneLine) {
  struct Case {
    const char* config;
    std::vector<std::string> lines;
  } cases[] = {
      {nullptr, {"4:input config could't be NULL\n"}},
      {"not json", {"4:invalid input config\n"}},
      {R"({"model": "x", "max_batch_size": 0})", {"4:max batch size could't below zero! current input max batch size is 0\n"}},
      {R"({"model": "x", "max_batch_size": -3})", {"4:max batch size could't below zero! current input max batch size is -3\n"}},
      {R"({"max_batch_size": 2})", {"4:input model could't be empty!\n"}},
      {R"({"max_batch_size": "4"})",
       {"3:could not acquire max batch from input config,use default value 8 setting max_batch\n",
        "4:input model could't be empty!\n"}},
  };
  for (const auto& c : cases) {
    g_lines.clear();
    EXPECT_EQ(ops->open(instance, c.config), nullptr);
    // The whole list is compared, so an additional line fails the case just as a missing one does.
    EXPECT_EQ(g_lines, c.lines) << (c.config ? c.config : "(null)");
  }
}

TEST_F(Front, OpenRefusesModelsItCannotUse) {
  // A model that does not load leaves only the SDK's own lines.
  g_lines.clear();
  // The opens in this test name max_batch_size so that the warning about the default value 8 does
  // not join the lines compared.
  EXPECT_EQ(ops->open(instance, R"({"model": "/nonexistent/model.zip", "max_batch_size": 1})"), nullptr);
  EXPECT_TRUE(g_lines.empty());
  // The container is written without trouble, yet open gives null and no line of the plug-in, just
  // as for the path that does not exist.
  const std::string v100 = container(mkmodel::Variant::VersionPart100);
  EXPECT_EQ(ops->open(instance, ("{\"model\": \"" + v100 + "\", \"max_batch_size\": 1}").c_str()), nullptr);
  EXPECT_TRUE(g_lines.empty());
  const std::string none = container(mkmodel::Variant::NoParameters);
  EXPECT_EQ(ops->open(instance, ("{\"model\": \"" + none + "\", \"max_batch_size\": 1}").c_str()), nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"4:parse parameters.json error!\n"}));
  // Without "scale" no input size can be derived: refused like a text that is not JSON.
  g_lines.clear();
  const std::string no_scale = container(mkmodel::Variant::NoScale);
  EXPECT_EQ(ops->open(instance, ("{\"model\": \"" + no_scale + "\", \"max_batch_size\": 1}").c_str()), nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"4:parse parameters.json error!\n"}));
}

// Parses the entry's bytes straight from memory, so it needs neither the fixture nor a file on
// disk.
TEST(SyntheticParameters, TheSingleNetworkContainerParses) {
  for (const auto& e : mkmodel::build(mkmodel::Variant::Single)) {
    if (e.name != "parameters.json") continue;
    drovak::DetectorParameters p;
    ASSERT_TRUE(drovak::parse_parameters(&p, e.bytes));
    EXPECT_EQ(p.short_side, 288);
    EXPECT_EQ(p.long_side, 640);
    EXPECT_EQ(p.scale_pairs.size(), 2u);
    EXPECT_EQ(p.input_image_format, "GREY");
    EXPECT_TRUE(p.all_in_one);
    EXPECT_TRUE(p.single_stage);
    ASSERT_EQ(p.anchors.size(), 1u);
    EXPECT_EQ(p.anchors[0].size(), 3u);
    EXPECT_EQ(p.output_level_names[0], (std::vector<std::string>{"bbox", "score"}));
    EXPECT_EQ(p.score_threshold, 0.5f);
    // at() throws if class 0 is absent, where [] on the map would add an empty entry and compare
    // that.
    EXPECT_EQ(p.class_table.at(0).id, mkmodel::kFaceLabel);
  }
}

namespace {

// The second argument is pasted in as it stands, so it has to begin with a comma, as in ",
// \"max_batch_size\": 4". Nothing is escaped: a path holding a quote or a backslash would break
// the JSON.
std::string config_for(const std::string& model, const std::string& more = "") {
  return "{\"model\": \"" + model + "\"" + more + "}";
}

}  // namespace

TEST_F(Front, OpenBuildsTheSingleNetworkDetectorFromEveryContainerForm) {
  std::string error;
  const struct {
    mkmodel::Variant variant;
    mkmodel::Format format;
    const char* name;
    const char* prefix;
  } forms[] = {{mkmodel::Variant::Single, mkmodel::Format::Zip, "s.zip", ""},
               {mkmodel::Variant::Single, mkmodel::Format::Tar, "s.tar", ""},
               {mkmodel::Variant::SingleVymf, mkmodel::Format::Folder, "s", "folder://"},
               {mkmodel::Variant::Nested, mkmodel::Format::Zip, "n.zip", ""}};
  for (const auto& f : forms) {
    const std::string path = (dir / f.name).string();
    ASSERT_TRUE(mkmodel::write_container(mkmodel::build(f.variant), f.format, path, &error)) << error;
    g_lines.clear();
    void* handle = ops->open(instance, config_for(f.prefix + path, ", \"max_batch_size\": 4").c_str());
    ASSERT_NE(handle, nullptr) << f.name;
    // gtest evaluates the streamed part only when the check fails, and then g_lines has a front.
    EXPECT_TRUE(g_lines.empty()) << g_lines.front();
    // The handle is the detector itself behind a void pointer. Reading its fields here needs the
    // plug-in and this test to be built from the same detector_instance.h.
    const auto* d = static_cast<const drovak::DetectorInstance*>(handle);
    EXPECT_EQ(d->channels, 1u);
    EXPECT_EQ(d->input_mem_type, QUORVEX_MEM_HOST);
    EXPECT_EQ(d->batch_limit, 1);  // host input runs one image at a time
    EXPECT_EQ(d->input_width, 640);
    EXPECT_EQ(d->input_height, 640);
    EXPECT_EQ(d->det, nullptr);
    EXPECT_EQ(d->filter, nullptr);
    // The network is still given the configured 4, although the detector's own batch_limit above
    // is 1.
    EXPECT_EQ(d->rpn->config_text(), "{\"max_batch_size\":4}");
    ops->close(handle);
  }
}

TEST_F(Front, OpenRefusesBrokenNetworksAndKeepsExtraConfiguration) {
  g_lines.clear();
  // No max_batch_size is given, hence the warning as the first of the four expected lines.
  void* handle = ops->open(instance, config_for(container(mkmodel::Variant::NoProposalEntry)).c_str());
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{
                         "3:could not acquire max batch from input config,use default value 8 setting max_batch\n",
                         "4:Model config rpn key is not exist!\n",
                         "4:Malfromed model file, net and backend not set!\n", "4:Model initialization error!\n"}));
  for (mkmodel::Variant v : {mkmodel::Variant::WeightCountOffByOne, mkmodel::Variant::UnknownLayerType}) {
    g_lines.clear();
    EXPECT_EQ(ops->open(instance, config_for(container(v), ", \"max_batch_size\": 1").c_str()), nullptr);
    // back() on an empty vector is undefined, so this has to be an ASSERT. Just the last line is
    // compared, which leaves the wording of the lines before it free.
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.back(), "4:Model initialization error!\n");
  }
  g_lines.clear();
  handle = ops->open(instance, config_for(container(mkmodel::Variant::Single),
                                          ", \"max_batch_size\": 2, \"extra_cfg\": {\"max_batch_size\": 3, \"k\": 1}")
                                   .c_str());
  ASSERT_NE(handle, nullptr);
  // A level 4 line does not mean refusal here: the open succeeds, and the value 3 from "extra_cfg"
  // replaces the configured 2 while "k" is added.
  EXPECT_EQ(g_lines, (std::vector<std::string>{"4:Key exists: max_batch_size!\n"}));
  EXPECT_EQ(static_cast<const drovak::DetectorInstance*>(handle)->rpn->config_text(), "{\"max_batch_size\":3,\"k\":1}");
  ops->close(handle);
}

TEST_F(Front, OpenBuildsTheFilterNetworkWhenTheModelHasAFilterStage) {
  g_lines.clear();
  void* handle = ops->open(instance, config_for(container(mkmodel::Variant::Filter), ", \"filter_thres\": 0.8").c_str());
  ASSERT_NE(handle, nullptr);
  const auto* d = static_cast<const drovak::DetectorInstance*>(handle);
  ASSERT_NE(d->filter, nullptr);
  EXPECT_NE(d->filter->handle(), nullptr);
  EXPECT_EQ(d->filter->config_text(), "{\"max_batch_size\":8}");  // the entry's own batch size
  EXPECT_TRUE(d->parameters.filter_enabled);
  // Mind the names: "filter_thres" sets high_score_threshold, the score above which a box skips
  // the filter, and leaves filter_threshold at 0.6.
  EXPECT_EQ(d->parameters.high_score_threshold, 0.8f);  // the configuration's "filter_thres" wins
  EXPECT_EQ(d->parameters.filter_threshold, 0.6f);
  ops->close(handle);
}
