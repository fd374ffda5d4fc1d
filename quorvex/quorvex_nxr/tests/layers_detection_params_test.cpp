// Parameter objects of the detection-side types (PoolingSpecific, PriorBox, DetectionOutput, CTC): what they
// read, the shapes they give at load, their refusals, and that a network holding PoolingSpecific or CTC
// prepares and runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/netmodel.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/ctc_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/detectionoutput_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/poolingspecific_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/priorbox_x86_arm_param.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using namespace hpc::nxrwrapper;

namespace {

// Builds a network of a single layer in memory, loads it, and checks what loading leaves behind:
// whether it was accepted, the shape of its tops and the settings in its parameter object. Each
// test passes a configuring callback to load(), which returns a Loaded. The test then looks at ok
// before anything else, because the shapes and the parameter object mean something only after a
// successful load. Loaded owns the model, so the pointers it hands out must not be used once it is
// gone.
struct Loaded {
  std::unique_ptr<NetModel> model = std::make_unique<NetModel>();
  bool ok = false;
  // Takes the last entry, which is the layer under test because load() adds it last. back() needs
  // a non-empty list, so call this only once ok is true.
  LayerParameter* parameter() const { return model->impl()->layerParams.back(); }
  const Tensor* blob(const char* name) const { return model->impl()->findBlob(name); }
  // Copies only the ndims entries in use, innermost first: N 2, C 3, H 6, W 6 reads {6, 6, 3, 2}.
  // An unknown blob gives an empty vector, so a comparison fails instead of dereferencing null.
  std::vector<uint64_t> dims(const char* name) const {
    const Tensor* t = blob(name);
    return t ? std::vector<uint64_t>(t->desc().dims, t->desc().dims + t->desc().ndims) : std::vector<uint64_t>{};
  }
};

// Inputs "a" and "b" of the given shapes (b only when given), then one layer of the type.
Loaded load(const std::string& type, const std::function<void(caffe::LayerParameter*)>& configure,
            std::array<int, 4> a, std::array<int, 4> b = {0, 0, 0, 0}, std::vector<std::string> tops = {"y"}) {
  caffe::NetParameter net;
  std::vector<std::string> bottoms = {"a"};
  addInput(&net, "a", a[0], a[1], a[2], a[3]);
  // A first dimension of 0 stands for "no second bottom", so a second bottom with a batch of 0
  // cannot be described through this helper.
  if (b[0]) {
    addInput(&net, "b", b[0], b[1], b[2], b[3]);
    bottoms.push_back("b");
  }
  // The callback has to run before the load below, which reads the finished description. A
  // callback that does nothing leaves the type's sub-message absent, and the defaults apply.
  configure(addLayer(&net, "l", type, bottoms, tops));
  Loaded l;
  // The load is attempted only if create succeeds. Failure is recorded rather than asserted, so
  // the refusal tests can share this helper.
  l.ok = l.model->create({}) && l.model->load(net, {});
  return l;
}

// The sizes are captured by value because the callback runs after this function has returned. Zero
// is passed on unchecked, which the refusal cases depend on.
auto poolingSpecific(uint32_t speW, uint32_t speH) {
  return [=](caffe::LayerParameter* l) {
    auto* p = l->mutable_pooling_specific_param();
    p->set_pool(caffe::PoolingSpecificParameter::AVE);
    p->set_spe_w(speW);
    p->set_spe_h(speH);
  };
}

auto priorBox(float minSize, float maxSize, std::vector<float> ratios, std::vector<float> variances, bool flip = true) {
  return [=](caffe::LayerParameter* l) {
    auto* p = l->mutable_prior_box_param();
    p->set_min_size(minSize);
    // A maxSize of 0 leaves the field unset instead of storing 0. An empty variances list likewise
    // adds nothing, so the default variance is used.
    if (maxSize != 0.f) p->set_max_size(maxSize);
    for (float r : ratios) p->add_aspect_ratio(r);
    for (float v : variances) p->add_variance(v);
    p->set_flip(flip);
  };
}

}  // namespace

// Every case is loaded while the table is being initialised, before the first assertion. For 14 to
// 6 the kernel is 14 / 6 rounded up, 3; six windows span 18, 4 too many, so the pad is 2 and (14 +
// 4 - 3) / 3 + 1 gives 6 again.
TEST(DetectionSideParameters, ShapesAtLoad) {
  auto none = [](caffe::LayerParameter*) {};
  struct Case {
    const char* label;
    Loaded loaded;
    std::vector<uint64_t> dims;  // innermost first
  } cases[] = {
      // Kernel 3, pad 2, stride 3.
      {"PoolingSpecific 14 x 14 to 6 x 6", load("PoolingSpecific", poolingSpecific(6, 6), {2, 3, 14, 14}), {6, 6, 3, 2}},
      // Kernel 2, pad 0.
      {"PoolingSpecific 12 x 12 to 6 x 6", load("PoolingSpecific", poolingSpecific(6, 6), {1, 1, 12, 12}), {6, 6, 1, 1}},
      // W 10, spe_w 3: kernel 4, pad 1, 3 columns; H 9, spe_h 3: kernel 3, pad 0.
      {"PoolingSpecific 9 x 10 to 3 x 3", load("PoolingSpecific", poolingSpecific(3, 3), {1, 4, 9, 10}), {3, 3, 4, 1}},
      // Ratios 1, 2, 0.5 and one more prior for max_size: 10 x 10 x 4 x 4.
      {"PriorBox with max_size and a flipped ratio", load("PriorBox", priorBox(30, 60, {2}, {}), {1, 8, 10, 10}, {1, 3, 300, 300}),
       {1600, 2, 1}},
      {"PriorBox without flip or max_size", load("PriorBox", priorBox(30, 0, {2, 3}, {0.1f, 0.1f, 0.2f, 0.2f}, false),
                                                 {1, 8, 5, 4}, {1, 3, 300, 300}),
       {5 * 4 * 3 * 4, 2, 1}},
      // max_size not above min_size adds no prior.
      {"PriorBox with max_size below min_size", load("PriorBox", priorBox(30, 20, {}, {0.1f}), {1, 8, 2, 2}, {1, 3, 9, 9}),
       {16, 2, 1}},
      {"DetectionOutput", load("DetectionOutput", none, {1, 12, 1, 1}, {1, 6, 1, 1}), {7, 64, 1, 1}},
      {"DetectionOutput without a sub-message", load("DetectionOutput", none, {3, 1, 5, 5}), {7, 64, 1, 1}},
      // Bottom 0 (N 2, C 5, T 7): each top is (N, C).
      {"CTC", load("CTC", none, {2, 5, 7, 1}, {0, 0, 0, 0}, {"y", "y1", "y2"}), {5, 2}},
      // Two bottoms: indicators (T 2, S 5) and probabilities (T, S, K 3, 1).
      {"CTC with an indicator bottom", load("CTC", none, {2, 5, 1, 1}, {2, 5, 3, 1}, {"y", "y1", "y2"}), {5, 2}},
  };
  for (const Case& c : cases) {
    // A failed load ends the test here, so no shape is read from a model that did not load.
    ASSERT_TRUE(c.loaded.ok) << c.label;
    EXPECT_EQ(c.loaded.dims("y"), c.dims) << c.label;
  }
}

// For 13 to 6 the kernel is 3 and six windows span 18, an excess of 5; half of that rounded up is
// the pad of 3. In the flipped case, 2 brings in 0.5 by itself, so the given 0.5 is a duplicate.
TEST(DetectionSideParameters, UndefinedSettingsAreRefusedAtLoad) {
  auto none = [](caffe::LayerParameter*) {};
  struct Case {
    const char* label;
    Loaded loaded;
  } cases[] = {
      // Pad 3 is not smaller than kernel 3.
      {"PoolingSpecific 13 x 13 to 6 x 6", load("PoolingSpecific", poolingSpecific(6, 6), {1, 1, 13, 13})},
      {"PoolingSpecific spe_w 0", load("PoolingSpecific", poolingSpecific(0, 2), {1, 1, 8, 8})},
      {"PoolingSpecific spe_h 0", load("PoolingSpecific", poolingSpecific(2, 0), {1, 1, 8, 8})},
      {"PriorBox ratio 1 repeats the leading 1.0", load("PriorBox", priorBox(30, 0, {1}, {}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox flipped ratio repeats a given one", load("PriorBox", priorBox(30, 0, {2, 0.5f}, {}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox two variances", load("PriorBox", priorBox(30, 0, {2}, {0.1f, 0.2f}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox negative variance", load("PriorBox", priorBox(30, 0, {2}, {-0.1f}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox five ratios", load("PriorBox", priorBox(30, 0, {2, 3, 4, 5, 6}, {}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox five variances", load("PriorBox", priorBox(30, 0, {2}, {1, 1, 1, 1, 1}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox min_size 0", load("PriorBox", priorBox(0, 0, {2}, {}), {1, 1, 4, 4}, {1, 3, 9, 9})},
      {"PriorBox with one bottom", load("PriorBox", priorBox(30, 0, {2}, {}), {1, 1, 4, 4})},
      {"CTC with two tops", load("CTC", none, {2, 5, 7, 1}, {0, 0, 0, 0}, {"y", "y1"})},
      // Probabilities that do not hold the indicators' T x S frames would be read past their end.
      {"CTC probabilities of other sequences", load("CTC", none, {2, 5, 7, 1}, {1, 1, 3, 1}, {"y", "y1", "y2"})},
      {"CTC probabilities of width 2", load("CTC", none, {2, 5, 1, 1}, {2, 5, 3, 2}, {"y", "y1", "y2"})},
  };
  // Only the refusal is checked, not its reason, so a new case should differ from a valid one in a
  // single setting. EXPECT lets the remaining cases report after a failure.
  for (const Case& c : cases) EXPECT_FALSE(c.loaded.ok) << c.label;
}

TEST(DetectionSideParameters, StoredSettings) {
  {
    Loaded l = load("PriorBox", priorBox(30, 60, {2}, {}), {1, 8, 10, 10}, {1, 3, 300, 300});
    ASSERT_TRUE(l.ok);
    const NkPriorBoxDesc* d = dynamic_cast<PriorBoxParameterX86_ARM*>(l.parameter())->kernelDesc;
    // The order matters as well as the values: the leading 1, then the given ratio 2, then its
    // inverse 0.5 from the flip.
    EXPECT_EQ(std::vector<float>(d->ratios, d->ratios + d->ratioCount), (std::vector<float>{1.f, 2.f, 0.5f}));
    // Three ratios plus one prior for max_size 60, which is above min_size 30.
    EXPECT_EQ(d->priorCount, 4u);
    // Without variances a single 0.1 is used.
    EXPECT_EQ(std::vector<float>(d->variances, d->variances + d->varianceCount), std::vector<float>{0.1f});
    // priorBox() never sets clip, so this is the default; flip was set by the helper.
    EXPECT_TRUE(d->clip);
    EXPECT_TRUE(d->flip);
  }
  {
    Loaded l = load("PoolingSpecific", poolingSpecific(6, 6), {1, 1, 14, 14});
    ASSERT_TRUE(l.ok);
    auto* p = dynamic_cast<PoolingSpecificParameterX86_ARM*>(l.parameter());
    // The helper asks for AVE, which is stored as 1.
    EXPECT_EQ(p->mode, 1);
    const NkPoolingSpecificDesc* d = p->kernelDesc;
    // Width and height are derived separately but agree for a square input: kernel 3, an excess of
    // 18 - 14 = 4 split into a pad of 2, and a stride equal to the kernel.
    EXPECT_EQ((std::vector<uint64_t>{d->kernel_w, d->kernel_h, d->pad_w, d->pad_h, d->stride_w, d->stride_h}),
              (std::vector<uint64_t>{3, 3, 2, 2, 3, 3}));
  }
  {
    // Absent nms_param and keep_top_k read as their defaults.
    Loaded l = load("DetectionOutput", [](caffe::LayerParameter* l) {
      l->mutable_detection_output_param()->set_num_classes(21);
      l->mutable_detection_output_param()->set_confidence_threshold(0.25f);
    }, {1, 12, 1, 1});
    ASSERT_TRUE(l.ok);
    const NkDetectionOutputDesc* d = dynamic_cast<DetectionOutputParameterX86_ARM*>(l.parameter())->kernelDesc;
    EXPECT_EQ(d->numClasses, 21u);
    // The background label is not set either, so 0 is its default as well.
    EXPECT_EQ(d->backgroundLabelId, 0u);
    EXPECT_FLOAT_EQ(d->nmsThreshold, 0.3f);
    EXPECT_EQ(d->topK, 0);
    EXPECT_EQ(d->keepTopK, -1);
    EXPECT_FLOAT_EQ(d->confidenceThreshold, 0.25f);
  }
  {
    // The class count comes from the second bottom's height when there are two.
    struct CtcCase {
      int decodeType;  // -1: absent
      bool twoBottoms;
      int32_t decode;
      uint64_t steps;
    } cases[] = {{-1, false, 0, 7}, {1, true, 1, 3}, {2, false, 2, 7}, {0, true, 0, 3}};
    for (const CtcCase& c : cases) {
      Loaded l = load("CTC", [&](caffe::LayerParameter* l) {
        // Touching mutable_ctc_param() would create the sub-message, so the -1 case avoids it and
        // checks that an entirely absent message decodes as 0.
        if (c.decodeType >= 0) l->mutable_ctc_param()->set_decode_type(caffe::CTCParameter::Decoder(c.decodeType));
      }, {2, 5, 7, 1}, c.twoBottoms ? std::array<int, 4>{2, 5, 3, 1} : std::array<int, 4>{0, 0, 0, 0}, {"y", "y1", "y2"});
      ASSERT_TRUE(l.ok);
      auto* p = dynamic_cast<CTCParameterX86_ARM*>(l.parameter());
      EXPECT_EQ(p->decode, c.decode) << c.decodeType;
      // No case sets a threshold, so 0.7 must hold with and without the sub-message.
      EXPECT_FLOAT_EQ(p->threshold, 0.7f);
      // A single bottom {2, 5, 7, 1} gives 7; with the second bottom {2, 5, 3, 1} the value is 3,
      // whatever the decode type.
      EXPECT_EQ(p->sequenceDesc.dims[0], c.steps) << c.decodeType;
      // The third top has the same N x C shape as the first, innermost first, and the second
      // bottom does not change it.
      EXPECT_EQ(l.dims("y2"), (std::vector<uint64_t>{5, 2}));
    }
  }
}

// Both now compute on the CPU (their results: layers_ctc_test.cpp).
TEST(DetectionSideParameters, NetworkHoldingOnePreparesAndRuns) {
  auto none = [](caffe::LayerParameter*) {};
  Loaded cases[] = {
      load("PoolingSpecific", poolingSpecific(6, 6), {1, 1, 12, 12}),
      load("CTC", none, {2, 5, 7, 1}, {0, 0, 0, 0}, {"y", "y1", "y2"}),
  };
  for (Loaded& l : cases) {
    ASSERT_TRUE(l.ok);
    Net n;
    // The net is initialised from the loaded model, then prepared, then run. The models stay in
    // the array throughout, so they outlive each net.
    ASSERT_TRUE(n.init(*l.model));
    EXPECT_TRUE(n.prepare()) << l.parameter()->type;
    // No input values are set, so this shows only that the run does not throw; nothing is said
    // about the output.
    EXPECT_NO_THROW(n.forward()) << l.parameter()->type;
  }
}
