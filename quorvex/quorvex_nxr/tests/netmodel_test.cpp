/*
 * Builds small networks with `X86ARMModel` and checks what the build leaves behind: error
 * messages, the inputs and outputs found, the weights matched by name, the algorithm given to each
 * convolution and the quantization ranges. Fields such as `algoString` and `algoPolicy` are set
 * between construction and `build`, because init makes the choice. Algorithm 2 is GEMM and 3 is
 * DIRECT. Only the packing fallback test goes on to run a kernel; the others inspect the model's
 * state.
 */
#include <gtest/gtest.h>

#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/parameters/innerproduct_base_param.h"
#include "nxrwrapper/x86_arm/cpumodel.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"

using namespace hpc::nxrwrapper;
using nxr_test::addConv;
using nxr_test::addLayer;
using nxr_test::addWeights;
using nxr_test::inputNet;

namespace {

struct Built {
  bool ok;
  std::string err;
};

// Runs init with stderr captured, so `err` holds just what this build printed. gtest allows one
// stderr capture at a time, so none may be open when this is called.
Built build(X86ARMModel& m, const caffe::NetParameter& net, const caffe::NetParameter& weights = {}) {
  testing::internal::CaptureStderr();
  bool ok = m.init(net, weights);
  return {ok, testing::internal::GetCapturedStderr()};
}

caffe::NetParameter poolNet() {
  caffe::NetParameter net = inputNet(1, 2, 6, 6);
  auto* p = addLayer(&net, "pool", "Pooling", {"data"}, {"out"});
  p->mutable_pooling_param()->set_kernel_size(2);
  p->mutable_pooling_param()->set_stride(2);
  return net;
}

}  // namespace

TEST(NetModel, DescriptionErrorsFailTheBuildWithTheirLine) {
  struct Case {
    const char* what;
    std::function<void(caffe::NetParameter*)> edit;
    const char* message;
  };
  // Each edit breaks a fresh `poolNet`, which has one input of 4 dims and the top `out`. A second
  // input with three more dims makes 4 + 3 = 7 where two inputs need 8.
  const Case cases[] = {
      {"dims and shapes", [](caffe::NetParameter* n) { n->add_input_shape()->add_dim(1); },
       "You cannot specify \"input_dim\" and \"input_shape\" at one time."},
      {"seven dims", [](caffe::NetParameter* n) { n->add_input("second"); n->add_input_dim(1); n->add_input_dim(1); n->add_input_dim(1); },
       "input_size: 2, input_dim_size: 7"},
      {"unregistered", [](caffe::NetParameter* n) { addLayer(n, "c2", "Correlation2D", {"out"}, {"x"}); },
       "layer type is not registered, which type and name are Correlation2D, c2"},
      {"missing bottom", [](caffe::NetParameter* n) { addLayer(n, "p2", "Pooling", {"nothing"}, {"x"}); },
       "Inexistent bottom blob: nothing"},
      {"duplicate input", [](caffe::NetParameter* n) { addLayer(n, "in", "MemoryData", {}, {"data"}); },
       "Duplicated input specified: data."},
      {"negative dim", [](caffe::NetParameter* n) { n->set_input_dim(0, -1); }, "Invalid input shape of data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter net = poolNet();
    c.edit(&net);
    X86ARMModel m{ModelOptions{}};
    Built b = build(m, net);
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
    // A failed build must leave no half-made layers or blobs in the model.
    EXPECT_TRUE(m.layerParams.empty());
    EXPECT_TRUE(m.blobs.empty());
  }
}

TEST(NetModel, InputShapeFormsAndDataLayers) {
  caffe::NetParameter net;
  net.add_input("a");
  auto* s = net.add_input_shape();
  // The dims fill N, C and H in that order; the missing width reads as 1.
  for (int d : {1, 3, 224}) s->add_dim(d);
  // This layer has no bottom, and its top counts as a second input; nothing gives it a shape,
  // hence the count of 0 below.
  addLayer(&net, "d", "Data", {}, {"b"});
  X86ARMModel m{ModelOptions{}};
  ASSERT_TRUE(build(m, net).ok);
  ASSERT_EQ(m.inputs.size(), 2u);
  EXPECT_EQ(m.inputs[0]->width(), 1u);
  EXPECT_EQ(m.inputs[0]->height(), 224u);
  EXPECT_EQ(m.inputs[0]->channels(), 3u);
  EXPECT_EQ(m.inputs[1]->count(), 0u);

  auto* bad = net.mutable_input_shape(0);
  // Appending two dims to the existing three makes five, more than the four a blob has.
  for (int d : {1, 1}) bad->add_dim(d);
  X86ARMModel m2{ModelOptions{}};
  Built b = build(m2, net);
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.err.find("Invalid dim size: 5 of shape."), std::string::npos);
}

TEST(NetModel, OutputsAreTopsNobodyReadsLaterInNameOrder) {
  caffe::NetParameter net = inputNet(1, 1, 4, 4);
  addLayer(&net, "p1", "Pooling", {"data"}, {"prob"})->mutable_pooling_param()->set_kernel_size(1);
  addLayer(&net, "p2", "Pooling", {"data"}, {"bbox"})->mutable_pooling_param()->set_kernel_size(1);
  addLayer(&net, "p3", "Pooling", {"data"}, {"ab"})->mutable_pooling_param()->set_kernel_size(1);
  // `a` is written here, then read and written again in place by the next layer. It is still an
  // output, because nothing reads it after that last write.
  addLayer(&net, "p4", "Pooling", {"data"}, {"a"})->mutable_pooling_param()->set_kernel_size(1);
  addLayer(&net, "inplace", "Pooling", {"a"}, {"a"})->mutable_pooling_param()->set_kernel_size(1);
  X86ARMModel m{ModelOptions{}};
  ASSERT_TRUE(build(m, net).ok);
  std::vector<std::string> names;
  for (auto* o : m.outputs) names.push_back(o->name());
  // Name order, not layer order: `prob` was produced first and comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "bbox", "prob"}));
}

TEST(NetModel, WeightsAreMatchedByNameAndCounted) {
  caffe::NetParameter net = inputNet(1, 1, 4, 4);
  auto* fc = addLayer(&net, "fc", "InnerProduct", {"data"}, {"out"});
  fc->mutable_inner_product_param()->set_num_output(1);
  fc->mutable_inner_product_param()->set_bias_term(false);  // the file still carries the bias value

  caffe::NetParameter nine;
  // The layer needs 4 x 4 inputs x 1 output + 1 bias = 17 values, so 16 is one short.
  addWeights(&nine, "fc", std::vector<float>(16), {16});
  X86ARMModel m1{ModelOptions{}};
  Built b = build(m1, net, nine);
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.err.find("Model given: 16, but required: 17 fc"), std::string::npos) << b.err;

  caffe::NetParameter none;
  X86ARMModel m2{ModelOptions{}};
  b = build(m2, net, none);
  EXPECT_NE(b.err.find("Model not found, but required: 17 fc"), std::string::npos);

  caffe::NetParameter split;
  addWeights(&split, "fc", std::vector<float>(10, 1.f), {10});
  // Values run on across the blobs of a layer: 10 + 7 = 17, with index 9 the last of the first
  // blob and index 10 the first of the second.
  split.mutable_layer(0)->add_blobs()->mutable_data()->Resize(7, 2.f);
  addWeights(&split, "fc", std::vector<float>(17, 9.f), {17});  // a second layer of the name is not used
  X86ARMModel m3{ModelOptions{}};
  ASSERT_TRUE(build(m3, net, split).ok);
  const auto* fcParam = dynamic_cast<FCParameterBase*>(m3.layerParams[0]);
  ASSERT_NE(fcParam, nullptr);
  EXPECT_EQ(fcParam->weight.dataAs<float>()[9], 1.f);
  EXPECT_EQ(fcParam->weight.dataAs<float>()[10], 2.f);
}

TEST(CpuModel, AlgorithmStringSetsEveryConvolutionOrIsRejected) {
  // The deconvolution between the two convolutions shows that it takes no byte of the algorithm
  // string.
  auto twoConvs = [] {
    caffe::NetParameter net = inputNet(1, 1, 5, 5);
    addConv(&net, "c1", "data", "x", 1, 3, 1, 1);
    addLayer(&net, "d", "Deconvolution", {"x"}, {"y"})->mutable_convolution_param()->set_num_output(1);
    net.mutable_layer(1)->mutable_convolution_param()->set_kernel_size(1);
    addConv(&net, "c2", "y", "z", 1, 3, 1, 1);
    return net;
  };
  caffe::NetParameter weights;
  addWeights(&weights, "c1", std::vector<float>(10, 0.f), {10});
  addWeights(&weights, "d", std::vector<float>(2, 0.f), {2});
  addWeights(&weights, "c2", std::vector<float>(10, 0.f), {10});
  struct Case {
    std::string text;
    int expected;
    const char* message;
  };
  // Four header bytes, then one algorithm per convolution, so 6 bytes are valid here. The braces
  // keep the zero byte, at which a C string would end. 0x80 is negative where char is signed and
  // prints sign-extended as 0xffffff80. A rejected string, or algorithm bytes of 0xff, leave the
  // choice to the policy, which gives 3; the first case expects 2 and so shows that a good string
  // wins.
  const Case cases[] = {
      {std::string{7, 9, 0, 0x10, 2, 2}, 2, nullptr},
      {std::string{7, 9, 0, 0x10, 3}, 3, "Invalid length of algorithm string: 5, the number of convolutions: 2"},
      {std::string{7, 8, 0, 0x10, 2, 2}, 3, "Invalid version: 7, 8 <> 7, 9"},
      {std::string{7, 9, 0, char(0x80), 2, 2}, 3, "Invalid magic number of algorithm string: 0xffffff80 vs 0x10"},
      {std::string{7, 9, 0}, 3, nullptr},
      {std::string{7, 9, 0, 0x10, char(0xff), char(0xff)}, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    X86ARMModel m{ModelOptions{}};
    m.algoString = c.text;
    m.algoPolicy = 1;  // NoAlgorithm: the first applicable of 4, 3, ... is DIRECT
    Built b = build(m, twoConvs(), weights);
    ASSERT_TRUE(b.ok) << b.err;
    for (LayerParameter* p : m.layerParams) {
      if (auto* conv = dynamic_cast<ConvolutionParameterX86*>(p)) {
        EXPECT_EQ(conv->algorithm, c.expected);
      }
    }
    if (c.message) {
      EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
    }
    // The model reports its own 4 + 2 bytes, whatever string it was given.
    EXPECT_EQ(m.getAlgorithmString().size(), 6u);
  }
}

TEST(CpuModel, PoliciesChooseByMemoryAndByTrial) {
  struct Case {
    int policy;
    int kernel;
    // 0 means the value is worked out below from the sizes the kernels report.
    int expected;
  };
  // Trial order 2 (GEMM), 3 (DIRECT): the memory policy takes the smaller workspace plus packed size as the
  // kernels state them (a tie keeps GEMM); first fit takes DIRECT. Packed weights exist exactly when the chosen
  // algorithm asks for them.
  const Case cases[] = {{8, 3, 0}, {8, 1, 0}, {1, 3, 3}, {1, 1, 3}};
  for (const Case& c : cases) {
    caffe::NetParameter net = inputNet(1, 2, 6, 6);
    addConv(&net, "c", "data", "y", 2, c.kernel);
    caffe::NetParameter weights;
    // 2 outputs x 2 channels x k x k weights and 2 biases: 38 values for kernel 3, 6 for kernel 1.
    addWeights(&weights, "c", std::vector<float>(2 * 2 * c.kernel * c.kernel + 2, 0.f), {});
    X86ARMModel m{ModelOptions{}};
    m.algoPolicy = c.policy;
    ASSERT_TRUE(build(m, net, weights).ok);
    auto* conv = dynamic_cast<ConvolutionParameterX86*>(m.layerParams[0]);
    // Returns workspace plus packed size for one algorithm, the sum the memory policy compares.
    // The packed size also goes back on its own for the check on `packedWeights`.
    auto cost = [&](int32_t algo, uint64_t* packed) {
      uint64_t ws = 0;
      EXPECT_EQ(nk_conv_algo_test(conv->kernelContext, conv->bottoms[0]->desc(), conv->weight.desc(),
                                  conv->tops[0]->desc(), &conv->kernelDesc, algo, &ws),
                0);
      EXPECT_EQ(nk_conv_packed_size(conv->kernelContext, &conv->kernelDesc, conv->weight.desc(), algo, packed), 0);
      return ws + *packed;
    };
    uint64_t gemmPacked = 0, directPacked = 0;
    const uint64_t gemm = cost(2, &gemmPacked), direct = cost(3, &directPacked);
    const int expected = c.expected ? c.expected : (direct < gemm ? 3 : 2);
    EXPECT_EQ(conv->algorithm, expected) << c.policy << " " << c.kernel;
    EXPECT_EQ(conv->packedWeights != nullptr, (expected == 3 ? directPacked : gemmPacked) > 0);
  }
  // These policies may settle on either algorithm, so the test only asks that the choice is one of
  // the two.
  for (int policy : {2, 4}) {
    caffe::NetParameter net = inputNet(1, 2, 6, 6);
    addConv(&net, "c", "data", "y", 2, 3);
    caffe::NetParameter weights;
    addWeights(&weights, "c", std::vector<float>(2 * 2 * 9 + 2, 0.f), {});
    X86ARMModel m{ModelOptions{}};
    m.algoPolicy = policy;
    ASSERT_TRUE(build(m, net, weights).ok);
    int algo = dynamic_cast<ConvolutionParameterX86*>(m.layerParams[0])->algorithm;
    EXPECT_TRUE(algo == 2 || algo == 3);
  }
}

TEST(CpuModel, PackingThatCannotAllocateFallsBackToGemm) {
  // First fit picks DIRECT, which packs its weights; with packing refused the layer must run GEMM on the
  // weights it still holds.
  caffe::NetParameter net = inputNet(1, 2, 4, 4);
  addConv(&net, "c", "data", "y", 1, 3, 1, 1);
  std::vector<float> w(2 * 9, 0.f);
  // `w` holds 9 taps per input channel, so the centres are 4 and 9 + 4 = 13. With the other taps
  // zero, the padding adds nothing at the borders.
  w[4] = 1.f;   // channel 0: the centre tap
  w[13] = 2.f;  // channel 1: twice the centre tap
  w.push_back(0.5f);
  caffe::NetParameter weights;
  addWeights(&weights, "c", w, {});
  // Swaps the global packing allocator for one that fails and puts the old one back in the
  // destructor, so an ASSERT that returns early cannot leave it in place for later tests. `saved`
  // is initialised before the constructor body replaces the hook.
  struct Refuse {
    decltype(convolutionPackingAllocator) saved = convolutionPackingAllocator;
    Refuse() {
      convolutionPackingAllocator = [](void** out, uint64_t) {
        *out = nullptr;
        return int32_t(kAllocationFailed);
      };
    }
    ~Refuse() { convolutionPackingAllocator = saved; }
  };
  X86ARMModel m{ModelOptions{}};
  m.algoPolicy = 1;
  {
    Refuse refuse;
    ASSERT_TRUE(build(m, net, weights).ok);
    auto* conv = dynamic_cast<ConvolutionParameterX86*>(m.layerParams[0]);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->algorithm, kAlgoGemm);
    EXPECT_EQ(conv->packedWeights, nullptr);
    // Asks for DIRECT again by hand: `finalize` must print the message, switch to GEMM and still
    // return 0.
    conv->algorithm = kAlgoDirect;
    testing::internal::CaptureStderr();
    EXPECT_EQ(conv->finalize(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("uniX86Malloc failed."), std::string::npos);
    EXPECT_EQ(conv->algorithm, kAlgoGemm);
  }
  auto* conv = dynamic_cast<ConvolutionParameterX86*>(m.layerParams[0]);
  // The smallest expected value is 0 + 2 x 16 + 0.5 = 32.5, so an output left at -1 is noticed.
  std::vector<float> x(2 * 16), y(16, -1.f);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(i);
  // The workspace is sized for the algorithm left after the fallback, the same one the forward
  // call gets.
  uint64_t ws = 0;
  ASSERT_EQ(nk_conv_algo_test(conv->kernelContext, conv->bottoms[0]->desc(), conv->weight.desc(),
                              conv->tops[0]->desc(), &conv->kernelDesc, conv->algorithm, &ws),
            0);
  void* workspace = nullptr;
  ASSERT_EQ(uniX86Malloc(&workspace, ws), 0);
  EXPECT_EQ(nk_conv_forward(conv->kernelContext, conv->bottoms[0]->desc(), x.data(), conv->weight.desc(),
                            conv->weight.dataAs<float>(), conv->bias.desc(), conv->bias.dataAs<float>(),
                            &conv->kernelDesc, conv->algorithm, workspace, conv->packedWeights,
                            conv->tops[0]->desc(), y.data()),
            0);
  nk_free(workspace);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(y[i], x[i] + 2.f * x[16 + i] + 0.5f) << "value " << i;
}

TEST(CpuModel, QuantizeEntriesApplyInOrderToBottomsAndTops) {
  caffe::NetParameter net = poolNet();
  auto* layer = net.mutable_layer(0);
  auto* q1 = layer->add_quantize_param();
  // The first `top` entry belongs to the first top. Its lower bound is (0 - 10) x 0.5 = -5.
  q1->set_type("top");
  q1->set_step(0.5f);
  q1->set_zero_point(10);
  auto* q2 = layer->add_quantize_param();
  q2->set_type("top");  // one top only: skipped
  q2->set_step(3.f);
  q2->set_zero_point(1);
  // This entry sets neither step nor zero point, and the expected upper bound is then 255.
  auto* q3 = layer->add_quantize_param();
  q3->set_type("bottom");
  X86ARMModel m{ModelOptions{}};
  ASSERT_TRUE(build(m, net).ok);
  const TensorDesc& top = m.layerParams[0]->tops[0]->desc();
  EXPECT_FLOAT_EQ(top.scale, 0.5f);
  EXPECT_FLOAT_EQ(top.rangeMin, -5.f);
  EXPECT_EQ(top.zeroPoint, 10);
  EXPECT_FLOAT_EQ(m.layerParams[0]->bottoms[0]->desc().rangeMax, 255.f);
}

TEST(CpuModel, OptionsAreForcedToTheCpuValues) {
  ModelOptions o;
  o.threadCount = -3;
  o.dataType = 51;
  // The constructor alone must apply these values; init is not called.
  X86ARMModel m{o};
  EXPECT_EQ(m.options.threadCount, 1);
  EXPECT_EQ(m.options.dataType, 101u);
  EXPECT_EQ(m.freeOriginalWeights, 0);
  EXPECT_EQ(m.algoPolicy, 2);
}
