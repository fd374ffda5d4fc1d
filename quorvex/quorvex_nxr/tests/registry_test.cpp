/*
 * Checks how layers, network backends and CPU features are chosen at run time. Layer factories are
 * looked up by exact type name and a numeric key, backends by device kind, and CPU features from
 * named settings or probed values. Objects handed out by either registry belong to the caller, so
 * the tests delete them.
 */
#include <gtest/gtest.h>

#include "nxrwrapper/kernels/nk_cpu_features.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/parameters/innerproduct_base_param.h"
#include "nxrwrapper/x86_arm/layers/innerproduct_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/innerproduct_x86_arm_param.h"

using namespace hpc::nxrwrapper;

namespace {
Layer* makeLayer() { return new Layer(); }
// Returns null so that a second registration replacing the first would show up as a null layer.
Layer* makeOther() { return nullptr; }
LayerParameter* makeParam() { return new LayerParameter(); }
}  // namespace

TEST(LayerRegistry, FirstRegistrationWinsAndKeysFallBackToTheLargest) {
  LayerRegistry r;
  EXPECT_TRUE(r.add("Thing", makeLayer, makeParam, 0));
  EXPECT_FALSE(r.add("Thing", makeOther, makeParam, 0));
  // Only key 0 is registered, yet 5 and the largest key still find it. Passing null for the
  // parameter output asks for the layer alone.
  for (uint64_t key : {uint64_t(0), uint64_t(5), LayerRegistry::kLargestKey}) {
    Layer* l = nullptr;
    ASSERT_TRUE(r.create("Thing", &l, nullptr, key));
    ASSERT_NE(l, nullptr);
    delete l;
  }
  Layer* l = nullptr;
  // Type names are case-sensitive, and a failed lookup leaves the output pointer as it was.
  EXPECT_FALSE(r.create("thing", &l, nullptr, 0));
  EXPECT_EQ(l, nullptr);
}

TEST(LayerRegistry, CpuRegistryHoldsTheEngineTypesExactly) {
  auto& r = cpuLayerRegistry();
  for (const char* type : {"Convolution", "Pooling", "InnerProduct", "Deconvolution"}) EXPECT_TRUE(r.contains(type));
  EXPECT_FALSE(r.contains("convolution"));
  Layer* layer = nullptr;
  LayerParameter* param = nullptr;
  ASSERT_TRUE(r.create("InnerProduct", &layer, &param, 0));
  EXPECT_NE(dynamic_cast<FCX86_ARM*>(layer), nullptr);
  EXPECT_NE(dynamic_cast<FCParameterX86_ARM*>(param), nullptr);
  EXPECT_EQ(layer->workspaceSize, 0u);
  // The registry creates the layer and its parameter without linking them, so each is deleted
  // separately.
  EXPECT_EQ(layer->parameter, nullptr);
  delete layer;
  delete param;
}

TEST(BackendRegistry, DeviceKindsAndNames) {
  ModelOptions options;
  options.deviceKind = 16;
  NetModelImpl* simulator = BackendRegistry::instance().create(options);
  EXPECT_NE(simulator, nullptr);
  delete simulator;
  options.deviceKind = 2;
  EXPECT_EQ(BackendRegistry::instance().create(options), nullptr);
  EXPECT_STREQ(deviceKindName(3), "unknown-DEVICE");
  EXPECT_STREQ(deviceKindName(16), "QUAN-SIMULATOR");
  EXPECT_STREQ(deviceKindName(1), "X86_ARM");
}

TEST(CpuFeatures, NamedFeaturesReplaceProbing) {
  // Everything is probed as present, so a feature that turns false below can only have been
  // dropped by the named settings. Naming one feature switches off the others.
  CpuFeatures probed{true, true, true};
  CpuFeatures f = settleCpuFeatures(nullptr, nullptr, nullptr, probed);
  EXPECT_TRUE(f.sse && f.avx && f.fma);
  f = settleCpuFeatures("1", nullptr, nullptr, probed);
  EXPECT_TRUE(f.sse);
  EXPECT_FALSE(f.avx || f.fma);
  // The reverse case: nothing is probed, and the named features are still switched on.
  f = settleCpuFeatures(nullptr, "1", "1", CpuFeatures{});
  EXPECT_TRUE(f.avx && f.fma && !f.sse);
}
