/*
 * Builds a small convolution and pooling network from in-memory or on-disk entries and drives it
 * through setup, prepare, reshape and forward. The tests vary how the description, the weights and
 * the configuration are stored, then check that the expected values come out or that setup is
 * refused. The fixture owns one set of entries and one handle: setup() fills the handle from the
 * entries, and expectForward() needs prepareNetwork to have succeeded first. Log lines arrive
 * through a sink in the shared g_log, which is cleared before each test, while stderr is captured
 * separately so that a test can tell which of the two channels a message took.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend_log.h"
#include "caffe/proto/caffe.pb.h"
#include "model_builder.h"
#include "network_ops.h"
#include "network_setup.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"

using namespace quorvex_nxr;
using nxr_test::addConv;
using nxr_test::addLayer;
using nxr_test::addWeights;

namespace {

// Global because the sink is a plain function pointer and can carry no fixture state. Entries pile
// up over a whole test, so a match may come from any earlier call in it.
std::vector<std::pair<int, std::string>> g_log;
void captureLog(int level, const char* text) { g_log.emplace_back(level, text); }

// The whole text has to match, including the trailing newline that the backend's own messages
// carry.
bool logged(const std::string& text) {
  for (const auto& l : g_log)
    if (l.second == text) return true;
  return false;
}

// An error line of the engine's or the description parser's, which reach the backend's sink too.
bool loggedError(const std::string& part) {
  for (const auto& l : g_log)
    if (l.first == 4 && l.second.find(part) != std::string::npos) return true;
  return false;
}

// data 1x1xHxW -> conv 3x3 pad 1 (two outputs) -> max pool 2x2 -> "out".
caffe::NetParameter description(int h = 4, int w = 4) {
  caffe::NetParameter net = nxr_test::inputNet(1, 1, h, w);
  // Padding 1 around a 3x3 kernel keeps the height and width, so the 2x2 pool with stride 2 halves
  // the input size exactly when it is even.
  addConv(&net, "conv", "data", "c", 2, 3, 1, 1);
  auto* p = addLayer(&net, "pool", "Pooling", {"c"}, {"out"});
  p->mutable_pooling_param()->set_kernel_size(2);
  p->mutable_pooling_param()->set_stride(2);
  return net;
}

// Channel 0 copies the input, channel 1 is the input times 2 plus 1.
std::vector<float> convValues() {
  std::vector<float> v(18, 0.f);
  // Index 4 is the centre of a 3x3 kernel (row 1, column 1), so a lone 1 there passes the pixel
  // through; 9 + 4 = 13 is the centre of the second kernel. The biases follow the 18 weights at 18
  // and 19.
  v[4] = 1.f;
  v[9 + 4] = 2.f;
  v.push_back(0.f);
  v.push_back(1.f);
  return v;
}

caffe::NetParameter weights() {
  caffe::NetParameter w;
  const std::vector<float> v = convValues();
  // The flat list is split into the two blobs a convolution takes, 2x1x3x3 weights and then 2
  // biases. The compressed case in BinaryDescriptionVymfAndCompressedWeights instead puts all 20
  // values into one blob.
  addWeights(&w, "conv", std::vector<float>(v.begin(), v.begin() + 18), {2, 1, 3, 3});
  caffe::BlobProto* bias = w.mutable_layer(0)->add_blobs();
  bias->mutable_shape()->add_dim(2);
  bias->add_data(v[18]);
  bias->add_data(v[19]);
  return w;
}

class SetupTest : public testing::Test {
 protected:
  // The sink is set again for each test because TearDown removes it, and g_log outlives the
  // fixture object, so it has to be emptied here.
  void SetUp() override {
    setLogSink(captureLog);
    g_log.clear();
  }
  void TearDown() override { setLogSink(nullptr); }

  // Returns the result instead of asserting it, so that tests can also expect a failure. The
  // captured stderr stays in stderrText for messages and for checks that nothing was written
  // there.
  bool setup(const std::string& extra = "") {
    // googletest allows one stderr capture at a time, so each CaptureStderr needs its
    // GetCapturedStderr before the next one starts. Tests that call setupNetwork directly pair
    // them in the same way.
    testing::internal::CaptureStderr();
    bool ok = setupNetwork(handle, &entries, "net", extra);
    stderrText = testing::internal::GetCapturedStderr();
    return ok;
  }

  // Writes 0..15 into the input, runs, and checks the pooled outputs of both channels.
  void expectForward(int h = 4, int w = 4) {
    ShapeRecord shape;
    void* data = nullptr;
    // A failed ASSERT leaves just this helper, not the calling test, which then carries on with
    // its next statement.
    ASSERT_EQ(tensorView(handle, "data", &shape, &data), 0);
    ASSERT_EQ(shape.rank, 4);
    ASSERT_EQ(shape.dims[2], h);
    auto* in = static_cast<float*>(data);
    // Values rise along rows and columns, so the maximum of each pooling window is its lower right
    // element.
    for (int i = 0; i < h * w; ++i) in[i] = float(i);
    ASSERT_EQ(forwardNetwork(handle), 0);
    void* outData = nullptr;
    ASSERT_EQ(tensorView(handle, "out", &shape, &outData), 0);
    EXPECT_EQ(shape.dims[1], 2);
    EXPECT_EQ(shape.dims[2], h / 2);
    const float* out = static_cast<const float*>(outData);
    // Elements in one output channel, and thus the offset from channel 0 to channel 1 in the
    // output.
    const int plane = (h / 2) * (w / 2);
    // The first window covers input positions 0, 1, w and w + 1, whose maximum is w + 1. For a 4x4
    // input that gives 5 in channel 0 and 2 * 5 + 1 = 11 in channel 1, so weights, bias and
    // pooling all have to be right.
    EXPECT_EQ(out[0], float(w + 1));
    EXPECT_EQ(out[plane], 2.f * float(w + 1) + 1.f);
  }

  MemoryEntries entries;
  NetHandle handle;
  std::string stderrText;
};

}  // namespace

TEST_F(SetupTest, TextDescriptionAndBinaryWeights) {
  entries.files["net/rel.prototxt"] = nxr_test::textOf(description());
  entries.files["net/model.bin"] = weights().SerializeAsString();
  ASSERT_TRUE(setup()) << stderrText << g_log.size() << (g_log.empty() ? "" : g_log.back().second);
  int32_t props[5];
  getProperties(handle, props);
  // The last of the five values is 0 after setup and becomes 1 through prepareNetwork;
  // ReshapeKeepsWorkingAcrossFrames uses it to see whether a reshape asks for a new preparation.
  EXPECT_EQ(std::vector<int32_t>(props, props + 5), (std::vector<int32_t>{1, 1, 1, -1, 0}));
  EXPECT_EQ(forwardNetwork(handle), kNoOperation);  // not prepared
  ASSERT_EQ(prepareNetwork(handle), 0);
  getProperties(handle, props);
  EXPECT_EQ(props[4], 1);
  // Preparing twice is allowed: the second call still returns 0 and reports through the log that
  // it did nothing.
  ASSERT_EQ(prepareNetwork(handle), 0);
  EXPECT_TRUE(logged("Has prepared, SKIP\n"));
  expectForward();
}

TEST_F(SetupTest, BinaryDescriptionVymfAndCompressedWeights) {
  entries.files["net/rel.prototxt.bin"] = description().SerializeAsString();
  const std::vector<float> conv = convValues();
  // One list per layer in description order: two blobs for the convolution, none for the pooling.
  // The weights 0, 1 and 2 and the biases are exact in half precision, so expectForward can keep
  // comparing for equality.
  entries.files["net/model.bin"] = nxr_test::vymfFile(
      description(), {{{{2, 1, 3, 3}, std::vector<float>(conv.begin(), conv.begin() + 18)}, {{2}, {0.f, 1.f}}}, {}});
  ASSERT_TRUE(setup()) << stderrText;
  ASSERT_EQ(prepareNetwork(handle), 0);
  expectForward();

  NetHandle second;
  MemoryEntries packed;
  packed.files["net/rel.prototxt.bin"] = description().SerializeAsString();
  // Sparse stream: a 1 bit, the gap count 3 in 32 bits, the gap width 4 in 5 bits, then the gaps
  // 4, 8 and 5. Each position is the previous one plus the gap plus 1: 4, then 4 + 8 + 1 = 13,
  // then 13 + 5 + 1 = 19. The closing 0 bit says that codebook values are taken in order, so 1, 2
  // and 1 land on those three positions and the rest is 0.
  nxr_test::BitWriter s;
  s.put(1, 1);  // gaps: positions 4, 13 of the weights, then the bias 1 at 19
  s.put(3, 32);
  s.put(4, 5);
  s.put(4, 4);
  s.put(8, 4);
  s.put(5, 4);
  s.put(0, 1);
  nxr_test::putExactCodebook(&s, {1.f, 2.f, 1.f});
  caffe::NetParameter w;
  // The shape announces 20 elements, the 18 weights and 2 biases together, while the data holds
  // the packed words.
  addWeights(&w, "conv", nxr_test::packCompressed(s.words()), {20});
  packed.files["net/model.bin"] = w.SerializeAsString();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(setupNetwork(second, &packed, "net", ""));
  testing::internal::GetCapturedStderr();
  // Moving into the fixture's handle lets expectForward, which reads that member, run on the
  // second network.
  handle = std::move(second);
  ASSERT_EQ(prepareNetwork(handle), 0);
  expectForward();
}

TEST_F(SetupTest, ReshapeKeepsWorkingAcrossFrames) {
  entries.files["net/rel.prototxt"] = nxr_test::textOf(description());
  entries.files["net/model.bin"] = weights().SerializeAsString();
  ASSERT_TRUE(setup());
  ASSERT_EQ(prepareNetwork(handle), 0);
  // Starts with the size already set, then grows, shrinks, grows back to a size used before and
  // returns to the first one, so buffers are met both too small and larger than needed.
  for (int size : {4, 8, 6, 8, 4}) {
    ShapeRecord shape;
    ASSERT_EQ(tensorInfo(handle, "data", &shape), 0);
    shape.dims[2] = size;
    shape.dims[3] = size;
    ASSERT_EQ(reshapeTensor(handle, "data", &shape), 0);
    int32_t props[5];
    getProperties(handle, props);
    // Read between reshape and prepare, because prepareNetwork sets the flag back to 1. If the
    // reshape left it at 1, the following prepare has to be the skipping kind.
    const bool changed = props[4] == 0;
    ASSERT_EQ(prepareNetwork(handle), 0);
    expectForward(size, size);
    if (!changed) {
      EXPECT_TRUE(logged("Has prepared, SKIP\n"));
    }
  }
  ShapeRecord shape;
  ASSERT_EQ(tensorInfo(handle, "data", &shape), 0);
  shape.dims[2] = shape.dims[3] = int64_t(1) << 20;  // 2^40 elements: refused before anything is sized
  EXPECT_EQ(reshapeTensor(handle, "data", &shape), kNoOperation);
  // An empty name, an unknown name and a null record are refused with kNoOperation, the same code
  // as for a shape that is too large.
  EXPECT_EQ(tensorInfo(handle, "", &shape), kNoOperation);
  EXPECT_EQ(tensorInfo(handle, "nothing", &shape), kNoOperation);
  EXPECT_EQ(reshapeTensor(handle, "nothing", &shape), kNoOperation);
  EXPECT_EQ(tensorInfo(handle, "data", nullptr), kNoOperation);
}

TEST_F(SetupTest, TextWinsOverBinaryAndBrokenEntriesAreHandled) {
  caffe::NetParameter other = description();
  // Layer 1 is the pooling; renaming it in the binary description alone makes visible which of the
  // two descriptions was used.
  other.mutable_layer(1)->set_name("renamed");
  entries.files["net/rel.prototxt.bin"] = other.SerializeAsString();
  entries.files["net/rel.prototxt"] = nxr_test::textOf(description());
  entries.files["net/model.bin"] = weights().SerializeAsString();
  ASSERT_TRUE(setup());
  EXPECT_EQ(handle.model->impl()->layerParams[1]->name, "pool");

  // A text description with a syntax error still clears the binary one: only what it gave before the error stays.
  NetHandle partial;
  MemoryEntries both;
  both.files["net/rel.prototxt.bin"] = description().SerializeAsString();
  // The text gives a complete 1x1x4x4 input and breaks off at the parenthesis. Setup still
  // succeeds, with one input and no layers; had the binary description been kept or merged, its
  // two layers would show up.
  both.files["net/rel.prototxt"] = "input: \"data\" input_dim: 1 input_dim: 1 input_dim: 4 input_dim: 4 (";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(setupNetwork(partial, &both, "net", ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the syntax error goes to the sink only
  EXPECT_TRUE(loggedError("Error parsing the text description: 1:"));
  EXPECT_TRUE(partial.model->impl()->layerParams.empty());
  EXPECT_EQ(partial.model->impl()->inputs.size(), 1u);

  NetHandle h2;
  MemoryEntries broken;
  // These bytes do not decode as a message, and there is no text entry to take their place, so
  // setup fails.
  broken.files["net/rel.prototxt.bin"] = "\xff\xff\xff";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(setupNetwork(h2, &broken, "net", ""));
  EXPECT_FALSE(setupNetwork(h2, &broken, "", ""));
  testing::internal::GetCapturedStderr();

  NetHandle h3;
  MemoryEntries halfless;
  halfless.files["net/rel.prototxt"] = nxr_test::textOf(description());
  // The description is sound and the weight file is what gets refused. Setup then goes on without
  // weights, and the convolution is the layer that stops it, asking for 18 + 2 = 20 values.
  halfless.files["net/model.bin"] = nxr_test::vymfFile(description(), {}, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(setupNetwork(h3, &halfless, "net", ""));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(logged("Illegal half compressed model!\n"));
  EXPECT_TRUE(logged("Can not setup model!\n"));
  EXPECT_TRUE(loggedError("Model not found, but required: 20 conv"));
  EXPECT_EQ(err.find("Model not found"), std::string::npos);  // nothing goes past the sink
}

TEST_F(SetupTest, MalformedCompressedBlobFailsCreation) {
  entries.files["net/rel.prototxt"] = nxr_test::textOf(description());
  caffe::NetParameter w;
  // Three values under a shape of 20 elements are taken for a compressed blob. The second word,
  // read as the compressed length, does not fit the single word after it, so the size check fails
  // before anything is unpacked.
  addWeights(&w, "conv", {8.f, 9.f, 1.f}, {20});
  entries.files["net/model.bin"] = w.SerializeAsString();
  EXPECT_FALSE(setup());
  EXPECT_TRUE(loggedError("(data.size()) == (2 + compressed_length_32b"));
  EXPECT_TRUE(stderrText.empty()) << stderrText;
}

TEST_F(SetupTest, PolicyFromExtraTextAndConfiguration) {
  entries.files["net/rel.prototxt"] = nxr_test::textOf(description());
  entries.files["net/model.bin"] = weights().SerializeAsString();
  entries.files["net/extra.txt"] = "InferFastest";
  // extra.txt alone would give policy 2; the policy named in the configuration comes out ahead of
  // it as 8.
  ASSERT_TRUE(setup(R"({"quorvex_nxr": {"algo_policy": "LowestMemoryCost"}})"));
  EXPECT_EQ(handle.model->impl()->algoPolicy, 8);

  // {"net": base64 of 7 9 0 16 3} inside base64: the algorithm string wins over every policy.
  const std::string inner = "BwkAEAM=";
  const std::string json = "{\"net\": \"" + inner + "\"}";
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // A small base64 encoder: three bytes form a 24-bit number that is cut into four 6-bit digits.
  // When the last group has one or two bytes, the absent ones count as 0 and their digits become
  // '='.
  std::string outer;
  for (std::size_t i = 0; i < json.size(); i += 3) {
    uint32_t n = uint8_t(json[i]) << 16 | (i + 1 < json.size() ? uint8_t(json[i + 1]) << 8 : 0) |
                 (i + 2 < json.size() ? uint8_t(json[i + 2]) : 0);
    outer += alphabet[(n >> 18) & 63];
    outer += alphabet[(n >> 12) & 63];
    outer += i + 1 < json.size() ? alphabet[(n >> 6) & 63] : '=';
    outer += i + 2 < json.size() ? alphabet[n & 63] : '=';
  }
  NetHandle h2;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(setupNetwork(h2, &entries, "net",
                           "{\"quorvex_nxr\": {\"algo_policy\": \"NoAlgorithm\", \"algorithms\": \"" + outer + "\"}}"));
  testing::internal::GetCapturedStderr();
  // NoAlgorithm in the configuration does not displace the file's InferFastest, so the policy is 2
  // here and not 1.
  EXPECT_EQ(h2.model->impl()->algoPolicy, 2);
  auto* conv = dynamic_cast<hpc::nxrwrapper::ConvolutionParameterX86*>(h2.model->impl()->layerParams[0]);
  ASSERT_NE(conv, nullptr);
  // The last of the five decoded bytes, 3, reaches the convolution as its algorithm.
  EXPECT_EQ(conv->algorithm, 3);

  NetHandle h3;
  // Policy names must match exactly, so the newline turns the name into an unknown one and the
  // default 1 applies. The extra text that is not JSON is passed over without failing the setup.
  entries.files["net/extra.txt"] = "InferFastest\n";
  ASSERT_TRUE(setupNetwork(h3, &entries, "net", "not json"));
  EXPECT_EQ(h3.model->impl()->algoPolicy, 1);
}

TEST_F(SetupTest, ConfigurationWrittenByOtherToolsIsRead) {
  // A byte-order mark before the object and text after it, as editors and other tools leave them.
  entries.files["net/rel.prototxt"] = nxr_test::textOf(description());
  entries.files["net/model.bin"] = weights().SerializeAsString();
  const std::string policy = R"({"quorvex_nxr": {"algo_policy": "LowestMemoryCost"}})";
  // The third variant has a surplus closing brace as well as the mark; reading has to end with the
  // first complete object.
  for (const std::string& extra : {"\xEF\xBB\xBF" + policy, policy + "\n# tuned 2026-12\n", "\xEF\xBB\xBF" + policy + "}"}) {
    SCOPED_TRACE(extra);
    NetHandle h;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(setupNetwork(h, &entries, "net", extra));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.model->impl()->algoPolicy, 8);
  }
}

TEST_F(SetupTest, FolderEntriesReadFilesAndRefuseParentParts) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's files.
  fs::path dir = fs::temp_directory_path() / ("nxr_setup_" + std::to_string(::getpid()));
  fs::create_directories(dir / "net");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before setupNetwork reads it.
  std::ofstream(dir / "net/rel.prototxt") << nxr_test::textOf(description());
  std::ofstream(dir / "net/model.bin", std::ios::binary) << weights().SerializeAsString();
  FolderEntries folder(dir.string());
  NetHandle h;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(setupNetwork(h, &folder, "net", ""));
  // This path leads back to the very folder that was just read successfully, so the refusal comes
  // from the ".." part and not from a file that cannot be found.
  EXPECT_FALSE(setupNetwork(h, &folder, "../" + dir.filename().string() + "/net", ""));
  testing::internal::GetCapturedStderr();
  fs::remove_all(dir);
}
