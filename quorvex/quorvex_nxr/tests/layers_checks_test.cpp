// The shape-time checks of layer types: a network whose layer settings or bottoms do not fit is refused when
// it loads, before any memory is planned or read; one that fits loads with the documented top shape.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/batchnorm_base_param.h"
#include "nxrwrapper/parameters/lrn_base_param.h"
#include "nxrwrapper/parameters/softmax_base_param.h"
#include "nxrwrapper/parameters/unsupported_base_param.h"
#include "nxrwrapper/tensor.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using Shape = std::array<uint64_t, 4>;

namespace {

struct Input {
  std::string name;
  int n, c, h, w;
};

// The top's (N, C, H, W) when the network loads, nothing when it is refused.
std::optional<Shape> loaded_top(const std::vector<Input>& inputs, const std::string& type,
                                const std::function<void(caffe::LayerParameter*)>& settings) {
  caffe::NetParameter net;
  std::vector<std::string> names;
  for (const Input& in : inputs) {
    addInput(&net, in.name, in.n, in.c, in.h, in.w);
    names.push_back(in.name);
  }
  caffe::LayerParameter* l = addLayer(&net, "l", type, names, {"y"});
  if (settings) settings(l);
  hpc::nxrwrapper::NetModel model;
  if (!model.create({}) || !model.load(net, {})) return std::nullopt;
  const auto* y = model.impl()->findBlob("y");
  if (!y) return std::nullopt;
  return Shape{y->batch(), y->channels(), y->height(), y->width()};
}

std::function<void(caffe::LayerParameter*)> bilateral(uint32_t len, bool offset) {
  return [=](caffe::LayerParameter* l) {
    l->mutable_bilateral_slice_apply_param()->set_coefficient_len(len);
    l->mutable_bilateral_slice_apply_param()->set_has_offset(offset);
  };
}

}  // namespace

TEST(LayerChecks, ShapeTimeChecksOnATableOfSettings) {
  const Input image{"image", 2, 1, 8, 6}, grid{"grid", 2, 96, 2, 2}, guide{"guide", 2, 3, 8, 6};
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    const char* type;
    std::function<void(caffe::LayerParameter*)> settings;
    std::optional<Shape> top;
  };
  const Case cases[] = {
      // (N of the image, C of the guide, H and W of the image): not the image's own shape.
      {"bilateral with offset", {image, grid, guide}, "BilateralSliceApply", bilateral(12, true), Shape{2, 3, 8, 6}},
      {"bilateral without offset", {image, {"grid", 2, 90, 2, 2}, guide}, "BilateralSliceApply", bilateral(12, false),
       Shape{2, 3, 8, 6}},
      {"bilateral grid of partial cells", {image, {"grid", 2, 90, 2, 2}, guide}, "BilateralSliceApply",
       bilateral(12, true), std::nullopt},
      {"bilateral cells unlike the guide", {image, grid, guide}, "BilateralSliceApply", bilateral(24, true),
       std::nullopt},
      {"bilateral guide of another size", {image, grid, {"guide", 2, 3, 8, 5}}, "BilateralSliceApply",
       bilateral(12, true), std::nullopt},
      {"bilateral without its guide", {image, grid}, "BilateralSliceApply", bilateral(12, true), std::nullopt},
      {"clip", {image}, "Clip", nullptr, Shape{2, 1, 8, 6}},
      {"pixel shuffle", {{"x", 1, 8, 3, 5}}, "PixelShuffle",
       [](caffe::LayerParameter* l) { l->mutable_pixelshuffle_param()->set_upscale_factor(2); }, Shape{1, 2, 6, 10}},
      {"pixel shuffle of partial blocks", {{"x", 1, 6, 3, 5}}, "PixelShuffle",
       [](caffe::LayerParameter* l) { l->mutable_pixelshuffle_param()->set_upscale_factor(2); }, std::nullopt},
      {"interp", {{"x", 1, 2, 33, 33}}, "Interp",
       [](caffe::LayerParameter* l) { l->mutable_interp_param()->set_zoom_factor(2); }, Shape{1, 2, 65, 65}},
      {"interp with a negative begin pad", {{"x", 1, 2, 33, 33}}, "Interp",
       [](caffe::LayerParameter* l) {
         l->mutable_interp_param()->set_zoom_factor(2);
         l->mutable_interp_param()->set_pad_beg(-1);
       },
       std::nullopt},
      {"interp with a negative end pad", {{"x", 1, 2, 33, 33}}, "Interp",
       [](caffe::LayerParameter* l) {
         l->mutable_interp_param()->set_height(4);
         l->mutable_interp_param()->set_width(4);
         l->mutable_interp_param()->set_pad_end(-2);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loaded_top(c.inputs, c.type, c.settings), c.top);
  }
}

// The two types without CPU arithmetic load with their shapes and are refused at prepare with their lines.
// The bilateral slice computes in floating point only: an image of another type is refused whatever the grid
// and the guide hold, and a float image with a grid or guide of another type too.
TEST(LayerChecks, BilateralSliceRefusesAnImageThatIsNotFloatingPoint) {
  using namespace hpc::nxrwrapper;
  struct Case {
    int32_t image, grid, guide;
    bool accepted;
  };
  const Case cases[] = {{kFloat32, kFloat32, kFloat32, true}, {kFloat16, kFloat16, kFloat16, true},
                        {kUInt8, kUInt8, kUInt8, false},      {kInt32, kInt32, kInt32, false},
                        {kFloat32, kUInt8, kFloat32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image << " " << c.grid << " " << c.guide);
    Tensor image("image"), grid("grid"), guide("guide"), top("top");
    const uint64_t imageDims[4] = {6, 8, 1, 2}, gridDims[4] = {2, 2, 96, 2}, guideDims[4] = {6, 8, 3, 2};
    ASSERT_EQ(image.setShapeTyped(c.image, 4, imageDims), 0);
    ASSERT_EQ(grid.setShapeTyped(c.grid, 4, gridDims), 0);
    ASSERT_EQ(guide.setShapeTyped(c.guide, 4, guideDims), 0);
    BilateralSliceDesc desc;
    testing::internal::CaptureStderr();
    bool accepted = true;
    try {
      bilateral_slice_shape_and_check(&desc, {&image, &grid, &guide}, &top);
    } catch (const check_error&) {
      accepted = false;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, c.accepted);
  }
}

TEST(LayerChecks, BilateralSliceAndClipRefuseToPrepare) {
  struct Case {
    const char* type;
    std::vector<Input> inputs;
    std::function<void(caffe::LayerParameter*)> settings;
    const char* line;
  };
  const Case cases[] = {
      {"BilateralSliceApply",
       {{"image", 1, 3, 4, 4}, {"grid", 1, 12, 1, 1}, {"guide", 1, 3, 4, 4}},
       bilateral(12, true),
       "not support BilateralSliceApply layer in x86\n"},
      {"Clip", {{"x", 1, 2, 4, 4}}, nullptr, "not support clip layer in x86\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    caffe::NetParameter net;
    std::vector<std::string> names;
    for (const Input& in : c.inputs) {
      addInput(&net, in.name, in.n, in.c, in.h, in.w);
      names.push_back(in.name);
    }
    caffe::LayerParameter* l = addLayer(&net, "l", c.type, names, {"y"});
    if (c.settings) c.settings(l);
    hpc::nxrwrapper::NetModel model;
    ASSERT_TRUE(model.create({}));
    ASSERT_TRUE(model.load(net, {}));
    hpc::nxrwrapper::Net n;
    ASSERT_TRUE(n.init(model));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(n.prepare());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
  }
}

// Softmax, LRN and BatchNorm check their data at shape time (the CPU model's blobs are always 4-D float32,
// so the parameter objects are given the tensors directly): Softmax takes uint8, float32 and float64 but not
// float16; LRN and BatchNorm want four-dimensional data of one type.
TEST(LayerChecks, NormalisationChecksAtShapeTime) {
  using namespace hpc::nxrwrapper;
  struct Case {
    const char* name;
    std::function<LayerParameter*()> make;
    int32_t dataType;
    int ndims;
    bool passes;
  };
  const auto softmax = [] { return static_cast<LayerParameter*>(new SoftmaxParameterBase); };
  const auto lrn = [] { return static_cast<LayerParameter*>(new LRNParameterBase); };
  const auto batchnorm = [] {
    auto* p = new BatchNormParameterBase;
    for (Tensor* t : {&p->mean, &p->variance, &p->factor}) t->desc().dataType = kFloat32;
    return static_cast<LayerParameter*>(p);
  };
  const Case cases[] = {
      {"softmax float32", softmax, kFloat32, 4, true},   {"softmax uint8", softmax, kUInt8, 4, true},
      {"softmax float16", softmax, kFloat16, 4, false},  {"lrn 4-D", lrn, kFloat32, 4, true},
      {"lrn 3-D", lrn, kFloat32, 3, false},              {"batchnorm 4-D", batchnorm, kFloat32, 4, true},
      {"batchnorm 3-D", batchnorm, kFloat32, 3, false},  {"batchnorm float64 data", batchnorm, kFloat64, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LayerParameter> p(c.make());
    Tensor in("x"), out("y");
    const uint64_t dims[4] = {2, 2, 3, 1};  // W, H, C, N
    ASSERT_EQ(in.setShapeTyped(c.dataType, c.ndims, dims), 0);
    out.desc().dataType = c.dataType;
    p->bottoms = {&in};
    p->tops = {&out};
    if (c.passes)
      EXPECT_NO_THROW(p->inferShapes());
    else
      EXPECT_THROW(p->inferShapes(), check_error);
  }
}
