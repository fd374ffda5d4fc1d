// Every type name of the backend's registration list is known, and the types without arithmetic on this
// backend load and shape but refuse to prepare instead of running with the top unwritten.
#include <gtest/gtest.h>

#include <string>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/layerregistry.h"

using nxr_test::addInput;
using nxr_test::addLayer;

namespace {

const char* const kRegisteredTypes[] = {
    "Convolution", "ReLU", "Pooling", "Eltwise", "Interp", "Concat", "Softmax", "Reshape", "InnerProduct",
    "ArgMax", "ROIPooling", "Power", "Slice", "PReLU", "Flatten", "Dropout", "Sigmoid", "BN", "AlignmentToRoi",
    "ROIAlign", "Mirror", "LRN", "TanH", "Exchange", "Deconvolution", "BatchNorm", "BTCostVolume",
    "ChannelShuffle", "Correlation1D", "Correlation2d", "Correlation", "Crop", "CTC", "DetectionOutput", "GetSum",
    "MovingAvg", "NNUpsample", "Normalize", "Permute", "PoolingSpecific", "PriorBox", "PSROIAlignPooling",
    "SLLSTM", "PSROIPooling", "Reverse", "ROIAlignPooling", "Scale", "Scales", "Transpose", "Unpooling", "ZXYBN",
    "SLGRNN", "AdaptiveBilateralSliceApply", "ROIMaskPooling", "RpnProposal", "RpnProposal_VyraNet2",
    "SubpixelDown", "SubpixelUp", "Split", "Tile", "Exp", "Localconvolution", "Reduce", "InstanceNorm",
    "ReflectionPad", "ReLU6", "Clip", "BilateralSliceApply", "Axpy", "HSwish", "ReflectionPadConvolution",
    "BilinearSample", "MatMul", "BGemm", "Abs", "Log", "ForwardWarp", "BackwardWarp", "Parameter", "PixelShuffle",
    "ROIAlignPoolingPod", "ROITransform"};

// Types this backend does not compute, with the line their refusal writes.
struct Refused {
  const char* type;
  const char* line;
};
const Refused kRefusedTypes[] = {
    {"Correlation", "Correlation X86 NOT-IMPLEMENTED\n"},
    {"Clip", "not support clip layer in x86\n"},
    // BilateralSliceApply needs its grid and guide bottoms: layers_checks_test.cpp refuses it at prepare.
    {"ReflectionPadConvolution", "not supported"},
};

}  // namespace

TEST(RegisteredTypes, EveryListedNameIsRegisteredExactly) {
  const auto& r = hpc::nxrwrapper::cpuLayerRegistry();
  for (const char* type : kRegisteredTypes) EXPECT_TRUE(r.contains(type)) << type;
  EXPECT_FALSE(r.contains("Correlation2D"));
  EXPECT_FALSE(r.contains("LocalConvolution"));
  EXPECT_FALSE(r.contains("MemoryData"));
}

TEST(RegisteredTypes, TypesWithoutArithmeticLoadAndShapeButDoNotPrepare) {
  for (const Refused& c : kRefusedTypes) {
    SCOPED_TRACE(c.type);
    caffe::NetParameter net;
    addInput(&net, "data", 1, 2, 3, 4);
    addLayer(&net, "l", c.type, {"data"}, {"y"});
    hpc::nxrwrapper::NetModel model;
    ASSERT_TRUE(model.create(hpc::nxrwrapper::ModelOptions{}));
    testing::internal::CaptureStderr();
    const bool loaded = model.load(net, caffe::NetParameter());
    hpc::nxrwrapper::Net n;
    const bool initialised = loaded && n.init(model);
    const bool prepared = initialised && n.prepare();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(initialised);
    EXPECT_FALSE(prepared);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(err.find("not registered"), std::string::npos) << err;
  }
}
