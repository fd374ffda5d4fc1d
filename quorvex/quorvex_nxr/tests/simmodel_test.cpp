// The simulator backend (device kind 16): quantised 8-bit tensors, plain heap memory that keeps a big
// enough block, the quantisation list applied like the CPU backend's, and no layer type to build.
#include <gtest/gtest.h>

#include <string>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/hexagon/simulator/simmemory.h"
#include "nxrwrapper/hexagon/simulator/simmodel.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/netmodel.h"

using hpc::nxrwrapper::ModelOptions;
using hpc::nxrwrapper::NetModel;

namespace {

// Asks for float data and layout 1 on purpose: the first test checks that the model replaces both
// with its own values and keeps just the device kind.
ModelOptions simulatorOptions() {
  ModelOptions o;
  o.deviceKind = 16;
  o.dataType = hpc::nxrwrapper::kFloat32;
  o.blobLayout = 1;
  return o;
}

}  // namespace

TEST(SimulatorModel, QuantisedTensorsWhateverTheOptionsAsk) {
  NetModel model;
  ASSERT_TRUE(model.create(simulatorOptions()));
  auto* sim = dynamic_cast<hpc::nxrwrapper::SimulatorModel*>(model.impl());
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->options.dataType, uint32_t(hpc::nxrwrapper::kUInt8));
  EXPECT_EQ(sim->options.blobLayout, 0u);
  EXPECT_EQ(sim->options.deviceKind, 16u);
  EXPECT_NE(sim->kernelContext, nullptr);
  EXPECT_EQ(sim->getAlgorithmString(), "");
}

// Creating the model succeeds; it is loading a network with a layer that fails, and the message
// names the layer type and the layer.
TEST(SimulatorModel, AnyLayerFailsToBuildAsNotRegistered) {
  for (const char* type : {"Convolution", "ReLU", "RpnProposal"}) {
    SCOPED_TRACE(type);
    NetModel model;
    ASSERT_TRUE(model.create(simulatorOptions()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model.load(nxr_test::oneLayer(type, {1, 1, 2, 2}), caffe::NetParameter()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("layer type is not registered, which type and name are " + std::string(type) + ", l"),
              std::string::npos)
        << err;
  }
}

TEST(SimulatorModel, QuantisationEntriesGoToBottomsAndTopsInOrder) {
  NetModel model;
  ASSERT_TRUE(model.create(simulatorOptions()));
  auto* sim = model.impl();
  hpc::nxrwrapper::LayerParameter p;
  hpc::nxrwrapper::Tensor b0("b0"), b1("b1"), t0("t0");
  p.bottoms = {&b0, &b1};
  p.tops = {&t0};
  caffe::LayerParameter layer;
  // Appends to the layer's list, so the order of the calls below is the order in which the entries
  // are applied. Bottoms and tops are counted separately.
  auto add = [&](const char* type) {
    auto* q = layer.add_quantize_param();
    q->set_type(type);
    return q;
  };
  add("bottom")->set_step(0.5f);  // step alone is no pair: scale 1 and the full range
  auto* second = add("bottom");
  // Step and zero point together form a pair, from which the range follows: -8 * 0.25 = -2 at the
  // lower end and -2 + 255 * 0.25 = 61.75 at the upper end.
  second->set_step(0.25f);
  second->set_zero_point(8);
  add("bottom")->set_step(9.f);  // a third bottom does not exist: ignored
  add("side")->set_step(7.f);    // neither kind: uses no index
  auto* top = add("top");
  // Here the range is given directly, without a step. It goes to the first top although four
  // entries come before it in the list.
  top->set_range_min(-1.f);
  top->set_range_max(1.f);
  sim->applyQuantizeParams(&p, layer);
  // The lone step of 0.5 leaves no trace: scale 1, zero point 0 and the range 0 to 255.
  EXPECT_EQ(b0.desc().scale, 1.f);
  EXPECT_EQ(b0.desc().rangeMin, 0.f);
  EXPECT_EQ(b0.desc().rangeMax, 255.f);
  EXPECT_EQ(b0.desc().zeroPoint, 0);
  EXPECT_EQ(b1.desc().scale, 0.25f);
  EXPECT_EQ(b1.desc().zeroPoint, 8);
  EXPECT_FLOAT_EQ(b1.desc().rangeMin, -2.f);
  EXPECT_FLOAT_EQ(b1.desc().rangeMax, -2.f + 255.f * 0.25f);
  EXPECT_FLOAT_EQ(t0.desc().rangeMin, -1.f);
  EXPECT_FLOAT_EQ(t0.desc().rangeMax, 1.f);
}

// A request that fits leaves pointer and capacity alone, even when it is smaller. Unlike
// CPUMemory, a failed request does not throw and does not keep the old block: the pointer becomes
// null and the capacity 0, so callers have to check data().
TEST(SimulatorMemory, KeepsABigEnoughBlockAndOnlyLogsAFailedOne) {
  hpc::nxrwrapper::SimulatorMemory m;
  m.reserve(100);
  void* first = m.data();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(m.capacity(), 100u);
  m.reserve(100);
  m.reserve(60);
  EXPECT_EQ(m.data(), first);
  EXPECT_EQ(m.capacity(), 100u);
  testing::internal::CaptureStderr();
  // One tebibyte, a request expected to fail in malloc.
  EXPECT_NO_THROW(m.reserve(uint64_t(1) << 40));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("malloc memory failed, "), std::string::npos);
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.capacity(), 0u);
  // After a failure the object can be used again, and release() takes it back to the empty state.
  m.reserve(16);
  ASSERT_NE(m.data(), nullptr);
  m.release();
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.capacity(), 0u);
}
