// The plug-in through the SDK: loaded by the core library's loader on the first network created with it,
// networks created from real folder containers and driven through the network dispatch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvex_aux.h"
#include "quorvex_env.h"
#include "quorvex_log.h"
#include "quorvex_model.h"
#include "quorvex_nn.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"
#include "quorvex_tensor.h"

namespace {

namespace fs = std::filesystem;

// Global because the log callback's signature carries no user pointer through which a test could
// pass its own list.
std::vector<std::string> g_nxrLines;
// Keeps messages whose module is exactly "nxr" as "level:text" and drops the rest. Text beyond 511
// characters is cut by vsnprintf. The format's own newline stays, so expected strings must include
// it.
int captureNxr(quorvex_log_meta_t meta, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, args);
  if (std::string(meta.module) == "nxr") g_nxrLines.push_back(std::to_string(meta.level) + ":" + text);
  return 0;
}

// The schema lives inside the plug-in; the test writes its files without linking a second copy of it.
const char* kDescription = R"(input: "data" input_dim: 1 input_dim: 1 input_dim: 4 input_dim: 4
layer { name: "conv" type: "Convolution" bottom: "data" top: "c"
        convolution_param { num_output: 1 kernel_size: 3 pad: 1 } }
layer { name: "pool" type: "Pooling" bottom: "c" top: "out" pooling_param { kernel_size: 2 stride: 2 } }
)";

// Protobuf's base-128 integer: seven bits per byte, lowest group first, with the high bit set
// while more follow. 300 gives 0x2c with 2 left over, so the bytes are 0xAC 0x02. The do-while
// makes zero produce one byte instead of none.
std::string varint(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<char>(v ? b | 0x80 : b));
  } while (v);
  return out;
}

// A length-delimited protobuf field: the key is the number shifted by three with wire type 2 in
// the low bits, then come the payload size and the payload. Field 100 has key 802, which varint
// writes as 0xA2 0x06. Nesting calls builds nested messages, innermost first.
std::string field(int number, const std::string& payload) {
  return varint(uint64_t(number) << 3 | 2) + varint(payload.size()) + payload;
}

// NetParameter { layer { name: "conv" blobs { data: values } } }
std::string weightsFile(const std::vector<float>& values) {
  // The floats go in as their raw memory bytes, which matches protobuf's packed float encoding on
  // a little-endian host. Ten values become a 40-byte payload.
  std::string data(reinterpret_cast<const char*>(values.data()), values.size() * 4);
  return field(100, field(1, "conv") + field(7, field(5, data)));
}

// Gives each test an initialised environment, the loaded plug-in and a folder container on disk
// holding one small network, "net". Tests may add or delete files under `dir`, since the directory
// is written afresh by SetUp and removed by TearDown.
class PluginTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_env_init("nxr-test"), 0);
    plugin = quorvex_plugin_find_if_not_exist_try_load("quorvex_nxr", &instance);
    ASSERT_NE(plugin, nullptr);
    ops = static_cast<const quorvex_nn_ops_t*>(plugin->ops);
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir = fs::temp_directory_path() / ("nxr_plugin_" + std::to_string(::getpid()));
    fs::create_directories(dir / "net");
    // Each stream here is a temporary, destroyed at the end of its statement, so the files are
    // flushed and closed before the model is loaded.
    std::ofstream(dir / "meta.json") << R"({"version": {"major": 1, "minor": 0, "patch": 0}, "model_type": "nxr"})";
    std::ofstream(dir / "net/rel.prototxt") << kDescription;
    // A 3x3 kernel with 1 at its centre (index 4) and zeros around it, followed by the bias 0.5 in
    // the same blob. The convolution thus returns its input plus 0.5, which makes the expected
    // outputs easy to work out by hand.
    std::vector<float> w(9, 0.f);
    w[4] = 1.f;
    w.push_back(0.5f);
    std::ofstream(dir / "net/model.bin", std::ios::binary) << weightsFile(w);
    ASSERT_EQ(quorvex_model_load(("folder://" + dir.string()).c_str(), &model), 0);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so the model may still be null.
    // Unloading comes before the environment shuts down, and the files go last.
    if (model) quorvex_model_unload(&model);
    quorvex_env_deinit();
    fs::remove_all(dir);
  }

  const quorvex_plugin_t* plugin = nullptr;
  void* instance = nullptr;
  const quorvex_nn_ops_t* ops = nullptr;
  quorvex_model_t* model = nullptr;
  fs::path dir;
  // Storage handed to quorvex_nn_get_properties through a cast, so that the tests can check the
  // properties as plain 32-bit words. Word 4 is the one that follows the prepared state: 0 before
  // prepare, 1 after it, and 0 again once a reshape changes the size.
  int32_t propertyWords[5] = {};
};

TEST_F(PluginTest, DescriptorAndExports) {
  EXPECT_STREQ(plugin->name, "quorvex_nxr");
  EXPECT_EQ(plugin->type, QUORVEX_PLUGIN_BACKEND);
  EXPECT_STREQ(plugin->version(), "1.4.1");
  EXPECT_EQ(std::strlen(plugin->revision()), 40u);
  EXPECT_NE(instance, nullptr);
}

TEST_F(PluginTest, CreatePrepareForwardAndTensorViews) {
  quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, "net", nullptr);
  ASSERT_NE(nn, nullptr);
  auto* props = reinterpret_cast<quorvex_nn_properties*>(propertyWords);
  ASSERT_EQ(quorvex_nn_get_properties(nn, props), 0);
  EXPECT_EQ(propertyWords[0], 1);
  EXPECT_EQ(propertyWords[3], -1);
  EXPECT_EQ(propertyWords[4], 0);
  EXPECT_EQ(quorvex_nn_forward(nn), QUORVEX_E_NO_OPERATION);  // not prepared
  ASSERT_EQ(quorvex_nn_prepare(nn), 0);
  // The callback is installed only around the second prepare, and the list is cleared first, so
  // the comparison covers just that call. The previous callback is put back before anything else
  // runs.
  quorvex_log_callback_t previous = nullptr;
  quorvex_log_set_level(0);
  quorvex_log_set_callback(captureNxr, &previous);
  g_nxrLines.clear();
  ASSERT_EQ(quorvex_nn_prepare(nn), 0);  // a logged no-op
  quorvex_log_set_callback(previous, nullptr);
  EXPECT_EQ(g_nxrLines, (std::vector<std::string>{"0:Has prepared, SKIP\n"}));
  ASSERT_EQ(quorvex_nn_get_properties(nn, props), 0);
  EXPECT_EQ(propertyWords[4], 1);
  quorvex_tensor_t* in = nullptr;
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "data", &in), 0);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->name, "data");
  EXPECT_EQ(in->shape.dims, 4u);
  EXPECT_EQ(in->shape.extents[2], 4u);
  // The outermost stride counts elements, not bytes: 1 x 4 x 4 = 16 floats.
  EXPECT_EQ(in->shape.strides[0], 16u);
  for (int i = 0; i < 16; ++i) static_cast<float*>(in->data)[i] = float(i);
  quorvex_tensor_t* out = nullptr;
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "out", &out), 0);
  ASSERT_EQ(quorvex_nn_forward(nn), 0);
  // The first 2x2 pooling window covers inputs 0, 1, 4 and 5; the largest is 5, and the bias makes
  // it 5.5. The view was fetched before forward ran, so it must share the network's memory rather
  // than hold a snapshot.
  EXPECT_EQ(static_cast<float*>(out->data)[0], 5.5f);  // the view sees what forward wrote
  EXPECT_EQ(quorvex_nn_forward_async(nn), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(quorvex_nn_forward_await(nn), QUORVEX_E_NO_OPERATION);

  // Frames of other sizes: reshape, prepare again, run; the same size keeps the network prepared.
  for (uint64_t size : {8u, 8u, 6u, 4u}) {
    quorvex_tensor_shape_t shape{};
    ASSERT_EQ(quorvex_nn_tensor_info(nn, "data", &shape), 0);
    // Must be read before the extents are overwritten. The network starts at 4, so the sizes 8, 8,
    // 6, 4 give false, true, false, false: one repeat and changes in both directions.
    const bool same = shape.extents[2] == size;
    shape.extents[2] = shape.extents[3] = size;
    ASSERT_EQ(quorvex_nn_reshape(nn, "data", &shape), 0);
    ASSERT_EQ(quorvex_nn_get_properties(nn, props), 0);
    EXPECT_EQ(propertyWords[4], same ? 1 : 0);
    ASSERT_EQ(quorvex_nn_prepare(nn), 0);
    // The views were taken at the previous size, so both are released and fetched again once the
    // network has been reshaped and prepared.
    quorvex_tensor_free(&in);
    quorvex_tensor_free(&out);
    ASSERT_EQ(quorvex_nn_get_tensor(nn, "data", &in), 0);
    for (uint64_t i = 0; i < size * size; ++i) static_cast<float*>(in->data)[i] = 1.f;
    ASSERT_EQ(quorvex_nn_forward(nn), 0);
    ASSERT_EQ(quorvex_nn_get_tensor(nn, "out", &out), 0);
    EXPECT_EQ(out->shape.extents[3], size / 2);
    // Checks the last output element, which shows that the whole new area was computed. For size 8
    // the index is 4 * 8 / 2 - 1 = 15 in a 4x4 output; for size 6 it is 8 in a 3x3 one. With all
    // inputs at 1 the value is 1 + 0.5.
    EXPECT_EQ(static_cast<float*>(out->data)[size / 2 * size / 2 - 1], 1.5f);
  }
  quorvex_tensor_shape_t info{};
  EXPECT_EQ(quorvex_nn_tensor_info(nn, "missing", &info), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(quorvex_nn_tensor_info(nn, "", &info), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(quorvex_nn_reshape(nn, "missing", &info), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(quorvex_nn_get_tensor(nn, "missing", &in), QUORVEX_E_NO_OPERATION);
  quorvex_tensor_free(&in);
  quorvex_tensor_free(&out);
  quorvex_nn_destroy(&nn);
  EXPECT_EQ(nn, nullptr);
}

TEST_F(PluginTest, CreateFailsWithoutAUsableNetwork) {
  EXPECT_EQ(quorvex_nn_create("quorvex_nxr", model, "absent", nullptr), nullptr);
  EXPECT_EQ(quorvex_nn_create("quorvex_nxr", model, "", nullptr), nullptr);
  // Goes straight to the plug-in's own table, so the null model is handled by its create function
  // and not by the SDK's dispatch.
  EXPECT_EQ(ops->create(instance, nullptr, "net", nullptr), nullptr);
  // The container was already loaded in SetUp, so this failure shows that the weights are read
  // when the network is created, not when the model is loaded.
  fs::remove(dir / "net/model.bin");
  EXPECT_EQ(quorvex_nn_create("quorvex_nxr", model, "net", nullptr), nullptr);  // the convolution has no weights
}

// One ustar member: header block, then the bytes padded to a whole block.
void addTarMember(std::string* tar, const std::string& name, const std::string& bytes) {
  // Zero-filled so that fields not written below stay empty and strings end in NUL. A name longer
  // than 99 characters would be cut.
  char header[512] = {};
  std::snprintf(header, 100, "%s", name.c_str());
  std::snprintf(header + 100, 8, "%07o", 0644);
  std::snprintf(header + 108, 8, "%07o", 0);
  std::snprintf(header + 116, 8, "%07o", 0);
  // Numbers in a tar header are octal text: 600 bytes are written as 00000001130, eleven digits
  // and a NUL.
  std::snprintf(header + 124, 12, "%011lo", static_cast<unsigned long>(bytes.size()));
  std::snprintf(header + 136, 12, "%011o", 0);
  header[156] = '0';
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  // The checksum is defined over the header with its own field read as eight spaces, so this has
  // to follow every other header write. Summing as unsigned char keeps bytes above 127 from
  // counting as negative. The final snprintf writes six digits and a NUL, and the eighth byte
  // stays a space.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header + 148, 8, "%06o", sum);
  tar->append(header, 512);
  tar->append(bytes);
  // 600 bytes leave 88 in the last block, so 424 zeros follow. The outer modulo turns 512 into 0
  // when the size is already a whole number of blocks.
  tar->append((512 - bytes.size() % 512) % 512, '\0');
}

// A file that cannot be opened yields an empty string; the caller's size assertion catches that.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The load seeds hold one network each (description framed before its weights): text with plain, VYMF and
// compressed weights, and a binary description; each runs from a TAR container through the dispatch.
TEST_F(PluginTest, EveryWeightFormFromTarContainers) {
  struct Case {
    const char* seed;
    const char* output;
    uint64_t outputCount;
  };
  const Case cases[] = {{"text_all_layers", "out", 3}, {"text_vymf", "out", 3}, {"text_compressed", "out", 3},
                        {"binary_pooling", "out", 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string seed = readFile(fs::path(NXR_SEED_DIR) / c.seed);
    ASSERT_GE(seed.size(), 5u);
    // Seed layout: one flag byte, a 32-bit description length in host byte order, the description,
    // then the weights up to the end. The length starts at offset 1, so it is copied out rather
    // than read through a misaligned pointer.
    uint32_t length;
    std::memcpy(&length, seed.data() + 1, 4);
    ASSERT_LE(5 + length, seed.size());
    std::string tar;
    addTarMember(&tar, "meta.json", R"({"version": {"major": 1, "minor": 2, "patch": 3}, "model_type": "nxr"})");
    // Bit 0 of the flag byte tells text from binary, and the member's file name passes that on:
    // the ".bin" suffix marks a binary description.
    addTarMember(&tar, (seed[0] & 1) ? "rpn/rel.prototxt" : "rpn/rel.prototxt.bin", seed.substr(5, length));
    // A seed with nothing after its description gets no weights member at all, rather than an
    // empty one.
    if (seed.size() > 5 + length) addTarMember(&tar, "rpn/model.bin", seed.substr(5 + length));
    // Two zero blocks mark the end of a tar archive.
    tar.append(1024, '\0');
    const fs::path file = dir / (std::string(c.seed) + ".tar");
    std::ofstream(file, std::ios::binary) << tar;
    quorvex_model_t* container = nullptr;
    ASSERT_EQ(quorvex_model_load(file.c_str(), &container), 0);
    quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", container, "rpn", R"({"quorvex_nxr": {"algo_policy": "LowestMemoryCost"}})");
    ASSERT_NE(nn, nullptr);
    ASSERT_EQ(quorvex_nn_prepare(nn), 0);
    quorvex_tensor_t* in = nullptr;
    ASSERT_EQ(quorvex_nn_get_tensor(nn, "data", &in), 0);
    for (uint64_t i = 0; i < quorvex_tensor_count(&in->shape); ++i) static_cast<float*>(in->data)[i] = 1.f;
    ASSERT_EQ(quorvex_nn_forward(nn), 0);
    quorvex_tensor_t* out = nullptr;
    ASSERT_EQ(quorvex_nn_get_tensor(nn, c.output, &out), 0);
    EXPECT_EQ(quorvex_tensor_count(&out->shape), c.outputCount);
    quorvex_tensor_free(&in);
    quorvex_tensor_free(&out);
    // The network goes before the container it was created from. The fixture's own `model` is not
    // used in this test and is unloaded by TearDown.
    quorvex_nn_destroy(&nn);
    quorvex_model_unload(&container);
  }
}

// Preprocess writes a frame into the network's own input tensor, so forward runs on it; the request's
// failures come back unchanged.
TEST_F(PluginTest, PreprocessFillsTheInputThroughTheDispatch) {
  quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, "net", nullptr);
  ASSERT_NE(nn, nullptr);
  ASSERT_EQ(quorvex_nn_prepare(nn), 0);
  quorvex_tensor_t* in = nullptr;
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "data", &in), 0);
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 8, 8, nullptr, 0);
  ASSERT_NE(frame, nullptr);
  // A horizontal ramp in column pairs: 9, 11, 13, 15, the same on every row. After the mean and
  // std below these become 4 to 7. Rows are addressed through the frame's stride, which may be
  // larger than 8.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) frame->planes[0][y * frame->strides[0] + x] = static_cast<uint8_t>(9 + 2 * (x / 2));
  quorvex_rect_t region{0, 0, 8, 8};
  quorvex_frame_size_t target{3, 4};  // the fourth column is padding
  const float pad[3] = {-7.f, 0.f, 0.f};
  quorvex_transform_param_t request{};
  request.tensor = in;
  request.color_type = QUORVEX_TRANSFORM_GREY;
  request.flags = QUORVEX_TRANSFORM_CROP_RESIZE;
  request.count = 1;
  // The request only holds pointers to the frame, region, target size and pad values, so these
  // locals must stay alive for every preprocess call below.
  request.frames = &frame;
  request.regions = &region;
  request.target_sizes = &target;
  request.mean[0] = 1.f;
  request.std[0] = 2.f;
  request.pad_values = pad;
  ASSERT_EQ(quorvex_nn_preprocess(nn, &request), 0);
  const float* data = static_cast<const float*>(in->data);
  for (int y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    // The pad value arrives as given, without normalisation; (-7 - 1) / 2 would have been -4.
    EXPECT_EQ(data[y * 4 + 3], -7.f);
    for (int x = 0; x < 3; ++x) {
      EXPECT_GT(data[y * 4 + x], 3.9f);  // (9 - 1) / 2 at the darkest
      EXPECT_LT(data[y * 4 + x], 11.1f);  // (23 - 1) / 2 at the brightest
    }
  }
  // Brightness still rises from left to right, so the resize neither mirrored the frame nor
  // flattened it to one value.
  EXPECT_LT(data[0], data[2]);
  ASSERT_EQ(quorvex_nn_forward(nn), 0);

  // Each rejected request differs from the accepted one in a single field. The tensor is restored
  // before the target size is spoiled, so each error has one cause.
  request.tensor = nullptr;
  EXPECT_EQ(quorvex_nn_preprocess(nn, &request), QUORVEX_E_INVALID_ARG);
  request.tensor = in;
  target = {5, 4};  // wider than the input
  EXPECT_EQ(quorvex_nn_preprocess(nn, &request), QUORVEX_E_INVALID_ARG);
  EXPECT_EQ(quorvex_nn_preprocess(nn, nullptr), QUORVEX_E_INVALID_ARG);
  quorvex_frame_free(&frame);
  quorvex_tensor_free(&in);
  quorvex_nn_destroy(&nn);
}

// A network ending in DetectionOutput: its top keeps the detection count in C over a fixed 64 x 7 table, a
// shape the SDK's tensors cannot take for counts other than 1. The view is the table, tensor_info the count.
TEST_F(PluginTest, DetectionOutputTopIsViewedAsItsTableWithTheCountInTensorInfo) {
  // Added after the container was loaded; network creation still finds the folder by name.
  fs::create_directories(dir / "det");
  // The sizes agree on three priors: 3 x 4 = 12 location values, 3 x 2 classes = 6 scores, and 12
  // prior coordinates in each of two rows, boxes first and variances second.
  std::ofstream(dir / "det/rel.prototxt") << R"(
input: "loc" input_dim: 1 input_dim: 12 input_dim: 1 input_dim: 1
input: "conf" input_dim: 1 input_dim: 6 input_dim: 1 input_dim: 1
input: "priors" input_dim: 1 input_dim: 1 input_dim: 2 input_dim: 12
layer { name: "det" type: "DetectionOutput" bottom: "loc" bottom: "conf" bottom: "priors" top: "y"
        detection_output_param { num_classes: 2 background_label_id: 0 keep_top_k: 10
                                 nms_param { nms_threshold: 0.45 top_k: 10 } confidence_threshold: 0.5 } })";
  // Three disjoint priors; the scores above the threshold decide the count.
  const float boxes[3][4] = {{0.1f, 0.1f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.5f, 0.5f}, {0.7f, 0.7f, 0.8f, 0.8f}};
  struct Case {
    uint64_t count;
    float scores[3];
  };
  // With the threshold at 0.5 these scores leave no detection, only the middle prior, and all
  // three. The boxes do not overlap, so suppression removes none of them and the counts depend on
  // the scores alone.
  const Case cases[] = {{0, {0.1f, 0.2f, 0.3f}}, {1, {0.1f, 0.9f, 0.3f}}, {3, {0.6f, 0.7f, 0.8f}}};
  quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, "det", nullptr);
  ASSERT_NE(nn, nullptr);
  ASSERT_EQ(quorvex_nn_prepare(nn), 0);
  quorvex_tensor_t *loc = nullptr, *conf = nullptr, *priors = nullptr;
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "loc", &loc), 0);
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "conf", &conf), 0);
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "priors", &priors), 0);
  auto* p = static_cast<float*>(priors->data);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) {
      // The first twelve floats are the corner coordinates; the variances start at offset 12, with
      // 0.1 for the centre and 0.2 for the size.
      p[i * 4 + k] = boxes[i][k];
      p[12 + i * 4 + k] = k < 2 ? 0.1f : 0.2f;
    }
  // Zero offsets decode to the prior itself, so the expected boxes are simply the entries of
  // `boxes`.
  for (int i = 0; i < 12; ++i) static_cast<float*>(loc->data)[i] = 0.f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    for (int i = 0; i < 3; ++i) {
      // Scores are interleaved per prior, background first and then class 1, and each pair sums to
      // 1.
      static_cast<float*>(conf->data)[i * 2] = 1.f - c.scores[i];
      static_cast<float*>(conf->data)[i * 2 + 1] = c.scores[i];
    }
    ASSERT_EQ(quorvex_nn_forward(nn), 0);
    quorvex_tensor_shape_t info{};
    // Queried after each forward, because the count belongs to the latest run. The network is
    // neither reshaped nor prepared again between cases.
    ASSERT_EQ(quorvex_nn_tensor_info(nn, "y", &info), 0);
    EXPECT_EQ(info.extents[1], c.count);
    quorvex_tensor_t* y = nullptr;
    ASSERT_EQ(quorvex_nn_get_tensor(nn, "y", &y), 0);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->shape.dims, 4u);
    EXPECT_EQ(y->shape.extents[0], 1u);
    EXPECT_EQ(y->shape.extents[1], 1u);
    EXPECT_EQ(y->shape.extents[2], 64u);
    EXPECT_EQ(y->shape.extents[3], 7u);
    // The capacity is in bytes: 64 rows of 7 floats make 1792, whatever the count.
    EXPECT_EQ(quorvex_tensor_capacity(&y->shape), 64u * 7 * 4);
    const float* rows = static_cast<const float*>(y->data);
    int row = 0;
    // Walking the priors backwards gives descending scores only because the three-detection case
    // rises 0.6, 0.7, 0.8; the other cases have at most one row. Columns 1, 2 and 3 are checked as
    // label, score and left edge. With a count of 0 no row is read, as the table's contents are
    // then not specified here.
    for (int i : {2, 1, 0}) {  // one class: rows by descending score
      if (c.scores[i] <= 0.5f) continue;
      EXPECT_EQ(rows[row * 7 + 1], 1.f);
      EXPECT_FLOAT_EQ(rows[row * 7 + 2], c.scores[i]);
      EXPECT_NEAR(rows[row * 7 + 3], boxes[i][0], 1e-5);
      ++row;
    }
    quorvex_tensor_free(&y);
  }
  quorvex_tensor_free(&loc);
  quorvex_tensor_free(&conf);
  quorvex_tensor_free(&priors);
  quorvex_nn_destroy(&nn);
}

}  // namespace
