// Model outputs the detector reads: a scripted backend hands out exactly the outputs a case describes (in host
// or test-device memory), so that malformed shapes, types and layouts fail the request with one clear line
// instead of being read past their end, and device outputs are read through their host copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "detector_instance.h"
#include "image_preparation.h"
#include "mkmodel.h"
#include "quorvex_core.h"
#include "quorvex_frame.h"
#include "quorvex_init.h"
#include "quorvex_log.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"
#include "qvon.h"
#include "request_processing.h"

namespace fs = std::filesystem;

namespace {

// Used both to register the backend and to rewrite the containers' parameters.json in open(), so
// the two always agree on the name.
constexpr char kBackend[] = "drovak_scripted_nn";

// One output as the backend hands it out.
struct OutputSpec {
  std::vector<uint64_t> extents;
  uint32_t type = QUORVEX_DT_FLOAT32;
  std::map<uint64_t, float> values;  // element index to value; the rest 0
  bool absent = false;
  bool strided = false;      // innermost stride doubled: not contiguous
  uint64_t claims_more = 0;  // extents[0] raised by this after allocation: the shape outgrows the memory
};
using Script = std::map<std::string, OutputSpec>;  // "<net>/<blob>"

// Read again at each run of a network, so a change made after an instance is open shows in the
// outputs of its next run.
Script g_script;
// Memory type of the outputs made from now on; inputs stay in host memory whatever it says. A
// device has to be bound before this is set to device memory, as outputs_on_device() does.
uint32_t g_output_memory = QUORVEX_MEM_HOST;

quorvex_tensor_shape_t shape_of(uint32_t type, const std::vector<uint64_t>& extents) {
  quorvex_tensor_shape_t s{};
  quorvex_tensor_generate_contiguous_shape(&s, type, extents.size(), extents.data());
  return s;
}

// One network of the scripted backend. It owns a reference to its input and output tensors;
// nn_get_tensor hands out further references, so a caller's tensor outlives the replacement of the
// outputs by a later run.
struct ScriptedNet {
  std::string name;
  std::map<std::string, quorvex_tensor_t*> inputs;
  std::map<std::string, quorvex_tensor_t*> outputs;
  ~ScriptedNet() {
    for (auto& t : inputs) quorvex_tensor_free(&t.second);
    for (auto& t : outputs) quorvex_tensor_free(&t.second);
  }
  // Creates the blob on first use as 1x1x8x8, or 1x5x8x8 for "roi", so that its shape can be asked
  // for before any reshape.
  quorvex_tensor_t* input(const std::string& blob) {
    quorvex_tensor_t*& t = inputs[blob];
    if (!t) {
      const auto s = shape_of(QUORVEX_DT_FLOAT32, {1, blob == "roi" ? 5u : 1u, 8, 8});
      t = quorvex_tensor_alloc(blob.c_str(), &s, QUORVEX_MEM_HOST);
    }
    return t;
  }
  // The outputs of a run, as the script says at that moment.
  void run() {
    // All outputs are thrown away and rebuilt, so an output the script now marks absent really
    // disappears instead of lingering from the previous run.
    for (auto& t : outputs) quorvex_tensor_free(&t.second);
    outputs.clear();
    for (const auto& [key, spec] : g_script) {
      // The slash is part of the comparison: for the network "det" the first four characters must
      // be "det/", so a longer name that starts with det does not match.
      if (key.compare(0, name.size() + 1, name + "/") != 0 || spec.absent) continue;
      const std::string blob = key.substr(name.size() + 1);
      quorvex_tensor_shape_t s = shape_of(spec.type, spec.extents);
      std::vector<uint8_t> host(quorvex_tensor_capacity(&s), 0);
      // Values that are not float32 or do not fit are left out, so that a spoiled shape never
      // writes past the buffer. With extents {1, 1} the buffer has 4 bytes: index 1 would need (1
      // + 1) * 4 = 8 and is dropped.
      for (const auto& [i, v] : spec.values)
        if (spec.type == QUORVEX_DT_FLOAT32 && (i + 1) * sizeof(float) <= host.size())
          std::memcpy(host.data() + i * sizeof(float), &v, sizeof(float));
      quorvex_tensor_t* t = quorvex_tensor_alloc(blob.c_str(), &s, g_output_memory);
      // A failed allocation shows up as an output the network does not give.
      if (!t) continue;
      // A host tensor around the buffer, so that the SDK does the copy and the target may be in
      // device memory, where a plain memcpy might not reach.
      quorvex_tensor_t* source = quorvex_tensor_make(blob.c_str(), &s, host.data(), QUORVEX_MEM_HOST, nullptr, nullptr);
      quorvex_tensor_copy(source, t);
      quorvex_tensor_free(&source);
      // Both spoilings come after allocation and copy, which therefore work on the sound layout.
      // Raising extents[0] from 1 to 2 makes the score map claim 2 * 3 * 72 * 96 * 4 = 165888
      // bytes while its memory stays at 82944.
      if (spec.strided) t->shape.strides[t->shape.dims - 2] *= 2;
      t->shape.extents[0] += spec.claims_more;
      outputs[blob] = t;
    }
  }
};

// Outputs exist from preparation on, as a real network's do.
void* nn_create(void*, quorvex_model*, const char* net, const char*) {
  auto* n = new ScriptedNet{net, {}, {}};
  n->run();
  return n;
}
int32_t nn_extend_output(void*, const char*) { return 0; }
int32_t nn_prepare(void* net) {
  static_cast<ScriptedNet*>(net)->run();
  return 0;
}
int32_t nn_preprocess(void*, const quorvex_transform_param*) { return 0; }
// Answers with the shape of an input; input() creates it first if it has not been asked for or
// reshaped yet.
int32_t nn_tensor_info(void* net, const char* name, quorvex_tensor_shape* shape) {
  *shape = static_cast<ScriptedNet*>(net)->input(name)->shape;
  return 0;
}
// The slot is taken by reference, so the new tensor replaces the old one in the map. If the
// allocation fails the slot stays null, and input() would later fill it with its default shape.
int32_t nn_reshape(void* net, const char* name, const quorvex_tensor_shape* shape) {
  auto* n = static_cast<ScriptedNet*>(net);
  quorvex_tensor_t*& t = n->inputs[name];
  quorvex_tensor_free(&t);
  t = quorvex_tensor_alloc(name, shape, QUORVEX_MEM_HOST);
  return t ? 0 : QUORVEX_E_FAIL;
}
// Outputs come first, then inputs already known, then "data" and "roi", which are created on
// demand. Any other name gives null and QUORVEX_E_NOT_FOUND, which is how an output marked absent
// looks to the detector. The caller owns the reference it receives.
int32_t nn_get_tensor(void* net, const char* name, quorvex_tensor** tensor) {
  auto* n = static_cast<ScriptedNet*>(net);
  *tensor = nullptr;
  const auto out = n->outputs.find(name);
  if (out != n->outputs.end())
    *tensor = quorvex_tensor_ref(out->second);
  else if (n->inputs.count(name) || std::strcmp(name, "data") == 0 || std::strcmp(name, "roi") == 0)
    *tensor = quorvex_tensor_ref(n->input(name));
  return *tensor ? 0 : QUORVEX_E_NOT_FOUND;
}
int32_t nn_set_tensor(void*, const char*, quorvex_tensor*) { return QUORVEX_E_UNSUPPORTED; }
int32_t nn_properties(void*, quorvex_nn_properties* p) {
  // Copied over the struct as raw words, so their order and size have to follow the fields of
  // quorvex_nn_properties.
  const int32_t words[5] = {1, 0, 0, -1, 0};  // scales to the whole input; no batch limit
  std::memcpy(p, words, sizeof(words));
  return 0;
}
// The input data is never looked at: what a request finds depends on the script alone, not on the
// pixels of its frame.
int32_t nn_forward(void* net) {
  static_cast<ScriptedNet*>(net)->run();
  return 0;
}
// The run is finished when this returns, so nn_forward_await has nothing left to wait for.
int32_t nn_forward_async(void* net) { return nn_forward(net); }
int32_t nn_forward_await(void*) { return 0; }
void nn_destroy(void* net) { delete static_cast<ScriptedNet*>(net); }

// Filled by position. Prepare, forward, forward_async and forward_await share one signature, so
// swapping two of them would still compile and call the wrong function.
const quorvex_nn_ops_t kOps = {nn_create,        nn_extend_output, nn_prepare,    nn_preprocess, nn_tensor_info,
                               nn_reshape,       nn_get_tensor,    nn_set_tensor, nn_properties, nn_forward,
                               nn_forward_async, nn_forward_await, nn_destroy};
// Its address serves as the plug-in's non-null instance; the value is not used.
int g_instance;
const char* version() { return "0.0.1"; }
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}

// A function because the name is a character array that has to be filled by a call. p{} sets the
// fields not named here to zero.
quorvex_plugin_t scripted_plugin() {
  quorvex_plugin_t p{};
  std::snprintf(p.name, sizeof p.name, "%s", kBackend);
  p.type = QUORVEX_PLUGIN_BACKEND;
  p.version = version;
  p.revision = version;
  p.install = install;
  p.uninstall = uninstall;
  p.ops = &kOps;
  return p;
}
// Has static lifetime because its address is passed to quorvex_plugin_setup_builtin.
const quorvex_plugin_t kPlugin = scripted_plugin();

std::vector<std::string> g_lines;
// Keeps the lines of module "drovak" as "level:text" with their newline. The buffer cuts a line at
// 1023 characters, well above the length of the fault lines compared here.
int capture(quorvex_log_meta_t meta, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  if (std::string(meta.module) == "drovak") g_lines.push_back(std::to_string(meta.level) + ":" + text);
  return 0;
}

// The proposal maps of a 384 x 288 input (stride 4: 96 x 72 cells, three anchors, all classes in one): one
// cell (x 30, y 20, anchor 1) scores `score`, every delta is 0.
constexpr uint64_t kW = 96, kH = 72, kA = 3;
Script proposal_script(float score) {
  Script s;
  s["rpn/score"].extents = {1, kA, kH, kW};
  // Channel, then row, then column: (1 * 72 + 20) * 96 + 30 = 8862 is anchor 1 at y 20, x 30.
  s["rpn/score"].values[(1 * kH + 20) * kW + 30] = score;
  // Four deltas for each of three anchors, 12 channels. No values are listed, so all are 0 and the
  // anchor is neither moved nor scaled.
  s["rpn/bbox"].extents = {1, 4 * kA, kH, kW};
  return s;
}
Script single_script() { return proposal_script(0.95f); }
Script filter_script() {
  Script s = proposal_script(0.7f);  // between "det_thres" 0.5 and "det_thres_high" 0.9: re-checked
  s["filter/score"].extents = {1, 2};
  // The second value is the one that counts: the detection ends with confidence 0.8, not with the
  // 0.7 of the proposal.
  s["filter/score"].values = {{0, 0.2f}, {1, 0.8f}};
  return s;
}
Script two_stage_script() {
  Script s = proposal_script(0.95f);
  // The feature map the second stage shares. The detector's fault line calls it by its alias
  // shared_rpn_layer, not by this blob name.
  s["rpn/warmth"].extents = {1, 1, kH, kW};
  s["det/bbox"].extents = {1, 8};
  s["det/score"].extents = {1, 2};
  s["det/score"].values = {{0, 0.1f}, {1, 0.9f}};
  return s;
}

// Runs whole requests against the scripted backend, which is registered in SetUp before any
// container names it. Outputs start in host memory for each test. TearDown releases the response,
// unbinds the device and only then shuts the framework down.
class ModelOutputs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_init("drovak-model-outputs"), 0);
    ASSERT_EQ(quorvex_plugin_setup_builtin(&kPlugin, ""), 0);
    dir = fs::temp_directory_path() / ("drovak_outputs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    g_output_memory = QUORVEX_MEM_HOST;
    g_lines.clear();
    quorvex_log_set_level(0);
    quorvex_log_set_callback(capture, &previous);
  }
  void TearDown() override {
    qvon_deep_delete(&response);  // its frame references go back while the framework is up
    quorvex_log_set_callback(previous, nullptr);
    quorvex_device_unbind();
    quorvex_deinit();
    fs::remove_all(dir);
  }
  // An instance over the variant's container with every network on the scripted backend.
  drovak::DetectorInstance* open(mkmodel::Variant variant) {
    mkmodel::Container c = mkmodel::build(variant);
    for (auto& e : c) {
      if (e.name != "parameters.json") continue;
      // The search starts over after each replacement and still ends, since the new name does not
      // contain the old one.
      for (size_t at = e.bytes.find("quorvex_nxr"); at != std::string::npos; at = e.bytes.find("quorvex_nxr"))
        e.bytes.replace(at, std::strlen("quorvex_nxr"), kBackend);
    }
    // The counter gives every open a folder of its own, as one test opens many containers.
    const std::string path = (dir / ("model" + std::to_string(++models))).string();
    std::string error;
    EXPECT_TRUE(mkmodel::write_container(c, mkmodel::Format::Folder, path, &error)) << error;
    return static_cast<drovak::DetectorInstance*>(
        drovak::open_instance(("{\"model\": \"folder://" + path + "\", \"max_batch_size\": 1}").c_str()));
  }
  // One request of one cold 384 x 288 grey frame (or the given size); the status, the response kept.
  int32_t process(drovak::DetectorInstance* d, int32_t width = 384, int32_t height = 288) {
    quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, width, height, nullptr, 0);
    quorvex_frame_reset(frame, 0);
    qvon_t* request = qvon_create_object();
    qvon_add_item_to_object(request, "id", qvon_create_int(5));
    qvon_t* targets = qvon_create_array();
    qvon_t* t = qvon_create_object();
    qvon_add_item_to_object(t, "image", qvon_create_ext_object(4, frame));
    qvon_add_item_to_object(t, "image_id", qvon_create_int(1));
    qvon_add_item_to_array(targets, t);
    qvon_add_item_to_object(request, "targets", targets);
    // Drops the response of the previous request, so a test can call this repeatedly and look at
    // the latest one.
    qvon_deep_delete(&response);
    const int32_t status = drovak::process_request(d, request, &response);
    qvon_deep_delete(&request);
    // Drops the reference taken by the allocation; those held by the response go with it in
    // TearDown or at the next request.
    quorvex_frame_free(&frame);
    return status;
  }
  size_t target_count() const { return qvon_array_size(qvon_get_object_item(response, "targets")); }
  std::string error_message() const {
    const char* m = qvon_get_string(qvon_get_object_item(qvon_get_object_item(response, "error"), "message"));
    return m ? m : "";
  }
  // The fault lines (level ERR) logged so far.
  std::vector<std::string> fault_lines() const {
    // Lines are picked by their text, not by their level; the leading "4:" is checked where a test
    // compares the whole line. Other lines of the plug-in are ignored.
    std::vector<std::string> out;
    for (const auto& l : g_lines)
      if (l.find("Malformed model") != std::string::npos) out.push_back(l);
    return out;
  }
  // Binds this thread to the test device so that the backend's outputs live in device memory.
  void outputs_on_device() {
    const fs::path device = fs::read_symlink("/proc/self/exe").parent_path() / "qvtest_device.qvp";
    // An ASSERT in a helper leaves just the helper. As the memory type is set last, a failed load
    // or bind leaves the outputs in host memory.
    ASSERT_NE(quorvex_plugin_load(device.c_str(), nullptr), nullptr);
    ASSERT_EQ(quorvex_device_bind("qvtest_device", 1), 0);
    g_output_memory = QUORVEX_MEM_DEVICE;
  }

  fs::path dir;
  int models = 0;
  qvon_t* response = nullptr;
  quorvex_log_callback_t previous = nullptr;
};

}  // namespace

// The scripts as given are sound: each variant finds its one box, in host memory and, through the host copies,
// in device memory.
TEST_F(ModelOutputs, SoundOutputsGiveTheirBoxInHostAndDeviceMemory) {
  struct Case {
    const char* name;
    mkmodel::Variant variant;
    std::function<Script()> script;
    float score;
  };
  const Case cases[] = {{"single", mkmodel::Variant::Single, single_script, 0.95f},
                        {"filter", mkmodel::Variant::Filter, filter_script, 0.8f},
                        {"two-stage", mkmodel::Variant::TwoStage, two_stage_script, 0.9f}};
  // Host first: once the device is bound, the test does not go back.
  for (bool device : {false, true}) {
    if (device) outputs_on_device();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (device ? " on the device" : " on the host"));
      // Has to be set before open(), because creating a network already runs the script.
      g_script = c.script();
      drovak::DetectorInstance* d = open(c.variant);
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(process(d), 0);
      ASSERT_EQ(target_count(), 1u);
      const qvon_t* t = qvon_child(qvon_get_object_item(response, "targets"));
      // The last network decides the confidence: 0.95 straight from the proposals, 0.8 from the
      // filter, 0.9 from the second stage.
      EXPECT_FLOAT_EQ(static_cast<float>(qvon_get_double(qvon_get_object_item(t, "confidence"))), c.score);
      // Host outputs are read in place; device outputs leave their host copies in the cache.
      EXPECT_EQ(d->host_outputs["rpn"].count("score"), device ? 1u : 0u);
      EXPECT_TRUE(fault_lines().empty());
      drovak::close_instance(d);
    }
  }
}

TEST_F(ModelOutputs, MalformedOutputsFailTheRequestWithOneLine) {
  struct Case {
    const char* name;
    mkmodel::Variant variant;
    std::function<Script()> script;
    std::function<void(Script&)> spoil;
    const char* line;  // the fault line's text after "Malformed model "
  };
  const Case cases[] = {
      {"missing score map", mkmodel::Variant::Single, single_script, [](Script& s) { s["rpn/score"].absent = true; },
       "output score of network rpn: the network does not give it"},
      {"missing delta map", mkmodel::Variant::Single, single_script, [](Script& s) { s["rpn/bbox"].absent = true; },
       "output bbox of network rpn: the network does not give it"},
      {"score map of bytes", mkmodel::Variant::Single, single_script,
       [](Script& s) { s["rpn/score"].type = QUORVEX_DT_UINT8; },
       "output score of network rpn: data type 51, float32 expected"},
      {"score map of three dimensions", mkmodel::Variant::Single, single_script,
       [](Script& s) {
         // The same number of values as the sound map with the leading 1 left out, so a check of
         // the size alone would not notice it.
         s["rpn/score"].extents = {kA, kH, kW};
       },
       "output score of network rpn: shape 3x72x96, 4 dimensions expected"},
      {"fewer score channels than anchors", mkmodel::Variant::Single, single_script,
       [](Script& s) {
         // Reading the third anchor would begin at value 2 * 72 * 96 = 13824, exactly where this
         // map ends.
         s["rpn/score"].extents = {1, 2, kH, kW};
       },
       "output score of network rpn: shape 1x2x72x96, 3 channels expected for 3 anchors"},
      {"delta map of fewer than 4A channels", mkmodel::Variant::Single, single_script,
       [](Script& s) {
         s["rpn/bbox"].extents = {1, 8, kH, kW};
       },
       "output bbox of network rpn: shape 1x8x72x96, at least 1x12x72x96 expected beside the score map 1x3x72x96"},
      {"delta map on a smaller grid", mkmodel::Variant::Single, single_script,
       [](Script& s) {
         // The channels are right, but there is a quarter of the cells, so the score map's larger
         // positions would lie outside.
         s["rpn/bbox"].extents = {1, 12, kH / 2, kW / 2};
       },
       "output bbox of network rpn: shape 1x12x36x48, at least 1x12x72x96 expected beside the score map 1x3x72x96"},
      {"delta map wider than the score map", mkmodel::Variant::Single, single_script,
       [](Script& s) {
         // Large enough, yet still refused: with rows of 97 the cell x 30, y 20 lies at 20 * 97 +
         // 30 = 1970 instead of 1950, and deltas of other cells would be read. The grid has to
         // match exactly; "at least" in the message applies to the channels.
         s["rpn/bbox"].extents = {1, 12, kH, kW + 1};
       },
       "output bbox of network rpn: shape 1x12x72x97, at least 1x12x72x96 expected beside the score map 1x3x72x96"},
      {"score map not contiguous", mkmodel::Variant::Single, single_script,
       [](Script& s) { s["rpn/score"].strided = true; },
       "output score of network rpn: shape 1x3x72x96 is not laid out contiguously"},
      {"score shape outgrowing its memory", mkmodel::Variant::Single, single_script,
       [](Script& s) { s["rpn/score"].claims_more = 1; },
       "output score of network rpn: shape 2x3x72x96 needs 165888 bytes, the tensor holds 82944"},
      {"filter score missing", mkmodel::Variant::Filter, filter_script,
       [](Script& s) { s["filter/score"].absent = true; },
       "output score of network filter: the network does not give it"},
      {"filter score of one value", mkmodel::Variant::Filter, filter_script,
       [](Script& s) {
         // The scripted 0.8 at index 1 no longer fits and is dropped by run(), leaving one value
         // where a crop needs two.
         s["filter/score"].extents = {1, 1};
       },
       "output score of network filter: shape 1x1 holds 1 values, 2 (two per crop) expected"},
      {"filter score of half floats", mkmodel::Variant::Filter, filter_script,
       [](Script& s) { s["filter/score"].type = QUORVEX_DT_FLOAT16; },
       "output score of network filter: data type 91, float32 expected"},
      {"second-stage deltas of four values", mkmodel::Variant::TwoStage, two_stage_script,
       [](Script& s) {
         s["det/bbox"].extents = {1, 4};
       },
       "output bbox of network det: shape 1x4, 1 rows (one per roi) of 8 or more values expected"},
      {"second-stage rows for more rois", mkmodel::Variant::TwoStage, two_stage_script,
       [](Script& s) {
         // Having more rows than rois is refused too; the row count must be equal, not merely
         // sufficient.
         s["det/bbox"].extents = {3, 8};
       },
       "output bbox of network det: shape 3x8, 1 rows (one per roi) of 8 or more values expected"},
      {"second-stage scores for fewer rois", mkmodel::Variant::TwoStage, two_stage_script,
       [](Script& s) { s["det/score"].extents = {2}; },
       "output score of network det: shape 2, 1 rows (one per roi) of class scores expected"},
      {"second-stage scores missing", mkmodel::Variant::TwoStage, two_stage_script,
       [](Script& s) { s["det/score"].absent = true; }, "output score of network det: the network does not give it"},
      {"shared feature map missing", mkmodel::Variant::TwoStage, two_stage_script,
       [](Script& s) { s["rpn/warmth"].absent = true; },
       "output shared_rpn_layer of network rpn: the network does not give it"},
  };
  for (bool device : {false, true}) {
    if (device) outputs_on_device();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (device ? " on the device" : " on the host"));
      g_script = c.script();
      // Opened while the script is still sound and spoiled afterwards, so the fault first appears
      // in the run made by the request and not during open.
      drovak::DetectorInstance* d = open(c.variant);
      ASSERT_NE(d, nullptr);
      c.spoil(g_script);  // the outputs of the next runs
      g_lines.clear();
      EXPECT_EQ(process(d), QUORVEX_E_MALFORMED_FILE);
      // A failed request still answers: the response carries the request's id and an error, but no
      // targets. Its message is the logged line without level and newline.
      EXPECT_EQ(qvon_get_int(qvon_get_object_item(response, "id")), 5);
      EXPECT_EQ(qvon_get_object_item(response, "targets"), nullptr);
      EXPECT_EQ(error_message(), std::string("Malformed model ") + c.line);
      EXPECT_EQ(fault_lines(), std::vector<std::string>{std::string("4:Malformed model ") + c.line + "\n"});
      // The next request of the same instance fails the same way, with its own line.
      g_lines.clear();
      EXPECT_EQ(process(d), QUORVEX_E_MALFORMED_FILE);
      EXPECT_EQ(fault_lines().size(), 1u);
      drovak::close_instance(d);
    }
  }
}

// On the host, host_output_tensor hands out the network's own tensor and leaves the cache empty; on the
// device it refreshes one host copy per alias on every call.
TEST_F(ModelOutputs, HostCopiesFollowTheLatestRun) {
  g_script = single_script();
  drovak::DetectorInstance* d = open(mkmodel::Variant::Single);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(quorvex_nn_forward(d->rpn->handle()), 0);
  drovak::HostOutputCache cache;
  drovak::Tensor own = d->rpn->GetTensor("score");
  // The same data address shows that nothing was copied.
  EXPECT_EQ(drovak::host_output_tensor(*d->rpn, "score", &cache)->data, own->data);
  EXPECT_TRUE(cache.empty());
  own.reset();
  drovak::close_instance(d);

  outputs_on_device();
  d = open(mkmodel::Variant::Single);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(quorvex_nn_forward(d->rpn->handle()), 0);
  drovak::Tensor first = drovak::host_output_tensor(*d->rpn, "score", &cache);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(quorvex_tensor_mem_type(first.get()), QUORVEX_MEM_HOST);
  EXPECT_EQ(quorvex_tensor_mem_type(d->rpn->GetTensor("score").get()), QUORVEX_MEM_DEVICE);
  EXPECT_FLOAT_EQ(static_cast<const float*>(first->data)[(1 * kH + 20) * kW + 30], 0.95f);
  first.reset();
  // A much smaller map than the first run's 3 x 72 x 96, so a copy kept at its old size would be
  // noticed. Assigning values also removes the old entry; index 5 is channel 1, row 0, column 1.
  g_script["rpn/score"].extents = {1, kA, 2, 2};
  g_script["rpn/score"].values = {{5, 0.25f}};
  ASSERT_EQ(quorvex_nn_forward(d->rpn->handle()), 0);
  drovak::Tensor second = drovak::host_output_tensor(*d->rpn, "score", &cache);
  ASSERT_NE(second, nullptr);
  // Still one entry after two calls: the copy under the alias "score" was replaced, not added to.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(second->shape.extents[2], 2u);
  EXPECT_FLOAT_EQ(static_cast<const float*>(second->data)[5], 0.25f);
  second.reset();
  drovak::close_instance(d);
}

// The pool is re-made in the frame's memory type (with a warning) and gives the frame; an exhausted pool
// leaves the frame to a plain allocation.
TEST_F(ModelOutputs, PoolFramesSwitchMemoryTypeAndFallBackToPlainFrames) {
  outputs_on_device();
  // 4096 bytes in chunks of 1024. A 32 x 32 grey frame takes 1024 bytes, one chunk; the 64 x 64
  // one below needs all four.
  quorvex_mempool_t* pool = quorvex_mempool_alloc(QUORVEX_MEM_DEVICE, 4096, 1024, 0);
  ASSERT_NE(pool, nullptr);
  g_lines.clear();
  // The pool is passed by address because the call may free it and put another in its place.
  quorvex_frame_t* a = drovak::get_pool_frame(&pool, QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 32, 32, nullptr, 9);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(g_lines, std::vector<std::string>{"3:input frame and mempool memory type not match, auto switch\n"});
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(quorvex_mempool_mem_type(pool), QUORVEX_MEM_HOST);
  EXPECT_EQ(quorvex_mempool_capacity(pool), 4096u);
  EXPECT_EQ(quorvex_mempool_usage(pool), 1024u);  // the frame is the pool's
  EXPECT_EQ(a->user_value, 9u);
  // Four chunks: a second frame of 4096 bytes no longer fits, and comes from a plain allocation.
  g_lines.clear();
  quorvex_frame_t* b = drovak::get_pool_frame(&pool, QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 64, 64, nullptr, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(g_lines.empty());
  // Unchanged although a second frame exists, which shows that b did not come from the pool.
  EXPECT_EQ(quorvex_mempool_usage(pool), 1024u);
  quorvex_frame_free(&b);
  quorvex_frame_free(&a);
  EXPECT_EQ(quorvex_mempool_usage(pool), 0u);
  // Freed last, after the usage of 0 has shown that no frame still occupies one of its chunks.
  quorvex_mempool_free(&pool);
}

// The filter stage of a scaled detection resizes into a frame of the instance's pool: a pool of the wrong
// memory type is switched to the frame's.
TEST_F(ModelOutputs, TheScaledFilterStageTakesItsFrameFromThePool) {
  g_script = filter_script();
  drovak::DetectorInstance* d = open(mkmodel::Variant::Filter);
  ASSERT_NE(d, nullptr);
  // Needed for the binding alone, so that a device pool can be allocated; the next line sends the
  // network outputs back to host memory.
  outputs_on_device();
  g_output_memory = QUORVEX_MEM_HOST;
  // The instance owns its pool, so the old one is freed before the pointer is overwritten.
  quorvex_mempool_free(&d->image_pool);
  d->image_pool = quorvex_mempool_alloc(QUORVEX_MEM_DEVICE, 1 << 20, 1 << 16, 0);
  ASSERT_NE(d->image_pool, nullptr);
  g_lines.clear();
  // Half the usual size on both sides, so the detector has to scale, and the scaled input still
  // fits the scripted 96 x 72 grid.
  ASSERT_EQ(process(d, 192, 144), 0);  // scaled up twice to 384 x 288
  EXPECT_EQ(target_count(), 1u);
  // Exactly one warning: the pool is switched once and keeps the frame's memory type afterwards.
  EXPECT_EQ(
      std::count(g_lines.begin(), g_lines.end(), "3:input frame and mempool memory type not match, auto switch\n"), 1);
  EXPECT_EQ(quorvex_mempool_mem_type(d->image_pool), QUORVEX_MEM_HOST);
  drovak::close_instance(d);
}
