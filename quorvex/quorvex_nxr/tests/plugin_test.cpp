// The plug-in through the SDK: loaded by the core library's loader, networks created from real folder
// containers through the backend's operation table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvex_env.h"
#include "quorvex_model.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"
#include "quorvex_tensor.h"


namespace {

namespace fs = std::filesystem;

// The schema lives inside the plug-in; the test writes its files without linking a second copy of it.
const char* kDescription = R"(input: "data" input_dim: 1 input_dim: 1 input_dim: 4 input_dim: 4
layer { name: "conv" type: "Convolution" bottom: "data" top: "c"
        convolution_param { num_output: 1 kernel_size: 3 pad: 1 } }
layer { name: "pool" type: "Pooling" bottom: "c" top: "out" pooling_param { kernel_size: 2 stride: 2 } }
)";

std::string varint(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<char>(v ? b | 0x80 : b));
  } while (v);
  return out;
}

std::string field(int number, const std::string& payload) {
  return varint(uint64_t(number) << 3 | 2) + varint(payload.size()) + payload;
}

// NetParameter { layer { name: "conv" blobs { data: values } } }
std::string weightsFile(const std::vector<float>& values) {
  std::string data(reinterpret_cast<const char*>(values.data()), values.size() * 4);
  return field(100, field(1, "conv") + field(7, field(5, data)));
}

class PluginTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_env_init("nxr-test"), 0);
    plugin = quorvex_plugin_find_if_not_exist_try_load("quorvex_nxr", &instance);
    ASSERT_NE(plugin, nullptr);
    ops = static_cast<const quorvex_nn_ops_t*>(plugin->ops);
    dir = fs::temp_directory_path() / ("nxr_plugin_" + std::to_string(::getpid()));
    fs::create_directories(dir / "net");
    std::ofstream(dir / "meta.json") << R"({"version": {"major": 1, "minor": 0, "patch": 0}, "model_type": "nxr"})";
    std::ofstream(dir / "net/rel.prototxt") << kDescription;
    std::vector<float> w(9, 0.f);
    w[4] = 1.f;
    w.push_back(0.5f);
    std::ofstream(dir / "net/model.bin", std::ios::binary) << weightsFile(w);
    ASSERT_EQ(quorvex_model_load(("folder://" + dir.string()).c_str(), &model), 0);
  }
  void TearDown() override {
    if (model) quorvex_model_unload(&model);
    quorvex_env_deinit();
    fs::remove_all(dir);
  }

  const quorvex_plugin_t* plugin = nullptr;
  void* instance = nullptr;
  const quorvex_nn_ops_t* ops = nullptr;
  quorvex_model_t* model = nullptr;
  fs::path dir;
};

}  // namespace

TEST_F(PluginTest, DescriptorAndExports) {
  EXPECT_STREQ(plugin->name, "quorvex_nxr");
  EXPECT_EQ(plugin->type, QUORVEX_PLUGIN_BACKEND);
  EXPECT_STREQ(plugin->version(), "1.4.1");
  EXPECT_EQ(std::strlen(plugin->revision()), 40u);
  EXPECT_NE(instance, nullptr);
}

TEST_F(PluginTest, CreatePrepareForwardAndTensorViews) {
  void* net = ops->create(instance, model, "net", nullptr);
  ASSERT_NE(net, nullptr);
  int32_t props[5];
  ASSERT_EQ(ops->get_properties(net, reinterpret_cast<quorvex_nn_properties*>(props)), 0);
  EXPECT_EQ(props[3], -1);
  EXPECT_EQ(props[4], 0);
  EXPECT_EQ(ops->forward(net), QUORVEX_E_NO_OPERATION);  // not prepared
  ASSERT_EQ(ops->prepare(net), 0);
  quorvex_tensor_t* in = nullptr;
  ASSERT_EQ(ops->get_tensor(net, "data", &in), 0);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->shape.dims, 4u);
  EXPECT_EQ(in->shape.extents[2], 4u);
  EXPECT_EQ(in->shape.strides[0], 16u);
  for (int i = 0; i < 16; ++i) static_cast<float*>(in->data)[i] = float(i);
  quorvex_tensor_t* out = nullptr;
  ASSERT_EQ(ops->get_tensor(net, "out", &out), 0);
  ASSERT_EQ(ops->forward(net), 0);
  EXPECT_EQ(static_cast<float*>(out->data)[0], 5.5f);  // the view sees what forward wrote
  EXPECT_EQ(ops->forward_async(net), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(ops->forward_await(net), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(ops->set_tensor(net, "data", in), 0);

  // A new frame size: reshape, prepare again, run.
  quorvex_tensor_shape_t shape = in->shape;
  shape.extents[2] = shape.extents[3] = 8;
  ASSERT_EQ(ops->reshape(net, "data", &shape), 0);
  ASSERT_EQ(ops->get_properties(net, reinterpret_cast<quorvex_nn_properties*>(props)), 0);
  EXPECT_EQ(props[4], 0);
  ASSERT_EQ(ops->prepare(net), 0);
  quorvex_tensor_free(&in);
  quorvex_tensor_free(&out);
  ASSERT_EQ(ops->get_tensor(net, "data", &in), 0);
  for (int i = 0; i < 64; ++i) static_cast<float*>(in->data)[i] = 1.f;
  ASSERT_EQ(ops->forward(net), 0);
  ASSERT_EQ(ops->get_tensor(net, "out", &out), 0);
  EXPECT_EQ(out->shape.extents[3], 4u);
  EXPECT_EQ(static_cast<float*>(out->data)[15], 1.5f);
  quorvex_tensor_shape_t info{};
  EXPECT_EQ(ops->tensor_info(net, "missing", &info), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(ops->get_tensor(net, "missing", &in), QUORVEX_E_NO_OPERATION);
  quorvex_tensor_free(&in);
  quorvex_tensor_free(&out);
  ops->destroy(net);
}

TEST_F(PluginTest, CreateFailsWithoutAUsableNetwork) {
  EXPECT_EQ(ops->create(instance, model, "absent", nullptr), nullptr);
  EXPECT_EQ(ops->create(instance, model, "", nullptr), nullptr);
  EXPECT_EQ(ops->create(instance, nullptr, "net", nullptr), nullptr);
  fs::remove(dir / "net/model.bin");
  EXPECT_EQ(ops->create(instance, model, "net", nullptr), nullptr);  // the convolution has no weights
}
