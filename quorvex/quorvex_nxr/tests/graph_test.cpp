#include <gtest/gtest.h>

#include <set>

#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/netimpl.h"
#include "nxrwrapper/netmodel.h"
#include "nxrwrapper/subnet.h"
#include "nxrwrapper/tensor.h"

using namespace hpc::nxrwrapper;
using nxr_test::addLayer;
using nxr_test::inputNet;

namespace {

class GraphTest : public testing::Test {
 protected:
  void SetUp() override { nxr_test::registerTestLayers(); }

  NetModel& load(const caffe::NetParameter& net, const caffe::NetParameter& weights = {}) {
    ModelOptions o;
    EXPECT_TRUE(model.create(o));
    EXPECT_TRUE(model.load(net, weights));
    return model;
  }

  // data -> t1 -> t2 -> t3 through TestDouble layers.
  static caffe::NetParameter chain() {
    caffe::NetParameter net = inputNet(1, 1, 2, 2);
    addLayer(&net, "l1", "TestDouble", {"data"}, {"t1"});
    addLayer(&net, "l2", "TestDouble", {"t1"}, {"t2"});
    addLayer(&net, "l3", "TestDouble", {"t2"}, {"t3"});
    return net;
  }

  static std::set<Memory*> distinctMemories(NetImpl& g, std::initializer_list<const char*> names) {
    std::set<Memory*> out;
    for (const char* n : names) out.insert(g.findTensor(n)->memory());
    return out;
  }

  NetModel model;
};

TEST_F(GraphTest, ChainSharesMemoryOnlyWithReuse) {
  load(chain());
  NetImpl reuse;
  ASSERT_TRUE(reuse.init(model.impl()));
  reuse.planMemory();
  EXPECT_EQ(reuse.memories().size(), 2u);
  EXPECT_EQ(reuse.findTensor("data")->memory(), reuse.findTensor("t2")->memory());
  EXPECT_EQ(reuse.findTensor("t1")->memory(), reuse.findTensor("t3")->memory());

  NetImpl own;
  own.reuseMemory = false;
  ASSERT_TRUE(own.init(model.impl()));
  own.planMemory();
  EXPECT_EQ(own.memories().size(), 4u);
  EXPECT_EQ(distinctMemories(own, {"data", "t1", "t2", "t3"}).size(), 4u);

  NetImpl kept;
  kept.keptBlobs.insert("t1");
  ASSERT_TRUE(kept.init(model.impl()));
  kept.planMemory();
  EXPECT_EQ(distinctMemories(kept, {"data", "t1", "t2", "t3"}).size(), 3u);
  EXPECT_NE(kept.findTensor("t1")->memory(), kept.findTensor("t3")->memory());
}

// A convolution writes its activation's output itself, so that output must not take the memory of the
// convolution's own input: the convolution would overwrite what it still reads and has to copy all of its input
// first instead of working band by band.
TEST_F(GraphTest, ConvolutionInputStaysApartFromItsActivationsOutput) {
  caffe::NetParameter net = inputNet(1, 2, 8, 8), weights;
  std::string bottom = "data";
  const char* activations[] = {"ReLU", "PReLU", "ReLU6"};
  for (int k = 1; k <= 3; ++k) {
    const std::string conv = "c" + std::to_string(k), mid = "m" + std::to_string(k), top = "y" + std::to_string(k);
    nxr_test::addConv(&net, conv, bottom, mid, 2, 3, 1, 1);
    std::vector<float> values(2 * 2 * 3 * 3 + 2, 0.1f);
    nxr_test::addWeights(&weights, conv, values, {int64_t(values.size())});
    addLayer(&net, "a" + std::to_string(k), activations[k - 1], {mid}, {top});
    if (k == 2) nxr_test::addWeights(&weights, "a2", {0.1f, 0.2f}, {2});
    bottom = top;
  }
  load(net, weights);
  NetImpl g;
  ASSERT_TRUE(g.init(model.impl()));
  g.planMemory();
  for (const auto& [input, output] : {std::pair{"data", "y1"}, std::pair{"y1", "y2"}, std::pair{"y2", "y3"}}) {
    SCOPED_TRACE(output);
    EXPECT_NE(g.findTensor(input)->memory(), g.findTensor(output)->memory());
  }
  // The memory is still reused once the activation has run.
  EXPECT_LT(g.memories().size(), 7u);
}

TEST_F(GraphTest, PrepareSizesMemoryAndForwardRunsEveryLayer) {
  load(chain());
  Net net;
  ASSERT_TRUE(net.init(model));
  EXPECT_THROW(net.forward(), check_error);  // not prepared
  ASSERT_TRUE(net.prepare());
  Tensor* in = net.findTensor("data");
  for (int i = 0; i < 4; ++i) in->dataAs<float>()[i] = float(i);
  net.forward();
  EXPECT_EQ(net.findTensor("t3")->dataAs<float>()[3], 24.f);
  ASSERT_EQ(net.outputs().size(), 1u);
  EXPECT_EQ(net.outputs()[0]->name(), "t3");
  EXPECT_EQ(net.findTensor("nothing"), nullptr);

  // A second prepare with the same or smaller shapes keeps every block.
  void* block = net.findTensor("t3")->data();
  ASSERT_TRUE(net.prepare());
  EXPECT_EQ(net.findTensor("t3")->data(), block);
  in->setShape(1, 1, 1, 1);
  ASSERT_TRUE(net.prepare());
  EXPECT_EQ(net.findTensor("t3")->data(), block);
  EXPECT_EQ(net.findTensor("t3")->count(), 1u);

  // Growing the input without preparing again is refused instead of overrunning the blocks.
  in->setShape(8, 8, 1, 1);
  testing::internal::CaptureStderr();
  EXPECT_THROW(net.forward(), check_error);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(net.prepare());
  net.forward();

  // Shapes too large for any memory fail the prepare with a check instead of wrapping a size.
  in->setShape(uint64_t(1) << 22, uint64_t(1) << 22, 1, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(net.prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Tensor data is too large."), std::string::npos);
  EXPECT_THROW(net.forward(), check_error);
}

TEST_F(GraphTest, ModelThatDidNotLoadIsNeverBuilt) {
  caffe::NetParameter net = inputNet(1, 1, 2, 2);
  auto* fc = addLayer(&net, "fc", "InnerProduct", {"data"}, {"out"});
  fc->mutable_inner_product_param()->set_num_output(2);
  ModelOptions o;
  ASSERT_TRUE(model.create(o));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(model.load(net, caffe::NetParameter()));
  testing::internal::GetCapturedStderr();
  Net n;
  EXPECT_FALSE(n.init(model));
  EXPECT_FALSE(n.prepare());
}

TEST_F(GraphTest, SplitAtTheFirstProposalKeepsIndependentLayersFirst) {
  caffe::NetParameter net = inputNet(1, 1, 2, 2);
  addLayer(&net, "a", "TestDouble", {"data"}, {"x"});
  addLayer(&net, "prop", "RpnProposal", {"x"}, {"rois"});
  addLayer(&net, "after", "TestDouble", {"x"}, {"y"});
  addLayer(&net, "dep", "TestDouble", {"rois"}, {"r2"});
  addLayer(&net, "dep2", "TestDouble", {"r2"}, {"r3"});
  load(net);
  auto groups = splitAtProposal(model.impl()->layerParams);
  ASSERT_EQ(groups.size(), 2u);
  std::vector<std::string> a, b;
  for (auto* p : groups[0]) a.push_back(p->name);
  for (auto* p : groups[1]) b.push_back(p->name);
  EXPECT_EQ(a, (std::vector<std::string>{"a", "prop", "after"}));
  EXPECT_EQ(b, (std::vector<std::string>{"dep", "dep2"}));

  caffe::NetParameter last = inputNet(1, 1, 2, 2);
  addLayer(&last, "a", "TestDouble", {"data"}, {"x"});
  addLayer(&last, "prop", "RpnProposal", {"x"}, {"rois"});
  NetModel other;
  ASSERT_TRUE(other.create(ModelOptions{}));
  ASSERT_TRUE(other.load(last, caffe::NetParameter()));
  EXPECT_EQ(splitAtProposal(other.impl()->layerParams).size(), 1u);
}

// Both proposal kinds set their row count at every run, so the layers behind either are reshaped and
// prepared again when it changes, and compute on the new rows.
TEST_F(GraphTest, LayersBehindTheProposalAreReshapedWhenItsCountChanges) {
  for (const char* type : {"RpnProposal", "RpnProposal_VyraNet2"}) {
    SCOPED_TRACE(type);
    nxr_test::registerScriptedProposal(type);
    caffe::NetParameter net = inputNet(1, 1, 1, 1);
    addLayer(&net, "prop", type, {"data"}, {"rois"});
    addLayer(&net, "dep", "TestDouble", {"rois"}, {"scaled"});
    NetModel m;
    ASSERT_TRUE(m.create(ModelOptions{}));
    ASSERT_TRUE(m.load(net, caffe::NetParameter()));
    Net n;
    ASSERT_TRUE(n.init(m));
    ASSERT_EQ(n.impl()->subNets().size(), 2u);
    EXPECT_EQ(n.impl()->subNets()[0]->watchedOutput(), n.findTensor("rois"));
    ASSERT_TRUE(n.prepare());
    EXPECT_EQ(n.findTensor("scaled")->batch(), 8u);
    for (int rows : {3, 3, 5, 1}) {
      n.findTensor("data")->dataAs<float>()[0] = float(rows);
      n.forward();
      Tensor* scaled = n.findTensor("scaled");
      ASSERT_EQ(scaled->batch(), uint64_t(rows));
      EXPECT_EQ(scaled->dataAs<float>()[rows * 5 - 1], 2.f * (rows * 5 - 1));
    }
  }
}

// A layer that does not depend on the proposal still runs after a dependent layer ahead of it in the list
// when it overwrites that layer's input (in place): moved ahead, it would change what the dependent reads.
TEST_F(GraphTest, InPlaceLayerStaysBehindTheDependentReaderOfItsTensor) {
  caffe::NetParameter net = inputNet(1, 1, 2, 2);
  addLayer(&net, "a", "TestDouble", {"data"}, {"x"});
  addLayer(&net, "prop", "RpnProposal", {"data"}, {"rois"});
  addLayer(&net, "dep", "TestDouble", {"x", "rois"}, {"y"});  // y = 2x, after the proposal
  addLayer(&net, "inplace", "TestDouble", {"x"}, {"x"});      // then x = 2x
  addLayer(&net, "free", "TestDouble", {"data"}, {"z"});      // independent of everything behind the cut
  load(net);
  std::vector<std::vector<std::string>> names;
  for (const auto& g : splitAtProposal(model.impl()->layerParams)) {
    names.emplace_back();
    for (auto* p : g) names.back().push_back(p->name);
  }
  EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"a", "prop", "free"}, {"dep", "inplace"}}));
  Net n;
  ASSERT_TRUE(n.init(model));
  ASSERT_TRUE(n.prepare());
  float* in = n.findTensor("data")->dataAs<float>();
  for (int i = 0; i < 4; ++i) in[i] = float(i + 1);
  n.forward();
  const float* y = n.findTensor("y")->dataAs<float>();
  const float* x = n.findTensor("x")->dataAs<float>();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(y[i], 4.f * float(i + 1)) << i;
    EXPECT_EQ(x[i], 4.f * float(i + 1)) << i;
  }
}

TEST_F(GraphTest, EveryProposalCutsSoItsCountReachesTheLayersBehindIt) {
  struct Case {
    const char* label;
    // The second proposal's bottoms: its count comes from the first, "count2".
    std::vector<std::string> secondBottoms;
    std::vector<std::vector<std::string>> groups;
  };
  const Case cases[] = {
      {"independent", {"count2"}, {{"prop1"}, {"dep1", "prop2"}, {"dep2"}}},
      {"behind the first", {"count2", "s1"}, {{"prop1"}, {"dep1", "prop2"}, {"dep2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net = inputNet(1, 1, 1, 1);
    net.add_input("count2");
    for (int i = 0; i < 4; ++i) net.add_input_dim(1);
    addLayer(&net, "prop1", "RpnProposal", {"data"}, {"rois1"});
    addLayer(&net, "dep1", "TestDouble", {"rois1"}, {"s1"});
    addLayer(&net, "prop2", "RpnProposal", c.secondBottoms, {"rois2"});
    addLayer(&net, "dep2", "TestDouble", {"rois2"}, {"s2"});
    NetModel m;
    ASSERT_TRUE(m.create(ModelOptions{}));
    ASSERT_TRUE(m.load(net, caffe::NetParameter()));
    std::vector<std::vector<std::string>> names;
    for (const auto& g : splitAtProposal(m.impl()->layerParams)) {
      names.emplace_back();
      for (auto* p : g) names.back().push_back(p->name);
    }
    EXPECT_EQ(names, c.groups);
    Net n;
    ASSERT_TRUE(n.init(m));
    ASSERT_TRUE(n.prepare());
    // Per forward, which proposals change their count, and so how many parts behind them are prepared again:
    // each such part once, however many proposals ahead of it changed.
    struct Step {
      int rows1, rows2, prepares;
    };
    for (auto [rows1, rows2, prepares] : std::vector<Step>{{3, 3, 2}, {3, 5, 1}, {6, 2, 2}, {6, 2, 0}, {1, 7, 2}}) {
      n.findTensor("data")->dataAs<float>()[0] = float(rows1);
      n.findTensor("count2")->dataAs<float>()[0] = float(rows2);
      const int before = nxr_test::doublePrepares();
      n.forward();
      EXPECT_EQ(nxr_test::doublePrepares() - before, prepares) << rows1 << " " << rows2;
      for (auto [name, rows] : {std::pair<const char*, int>{"s1", rows1}, {"s2", rows2}}) {
        Tensor* t = n.findTensor(name);
        ASSERT_EQ(t->batch(), uint64_t(rows)) << name;
        EXPECT_EQ(t->dataAs<float>()[rows * 5 - 1], 2.f * float(rows * 5 - 1)) << name;
      }
    }
  }
}

TEST_F(GraphTest, SubNetWithoutLayersRunsNothing) {
  SubNet s;
  s.run();
  EXPECT_FALSE(s.proposalShapeChanged());
  EXPECT_EQ(s.watchedOutput(), nullptr);
}

TEST_F(GraphTest, BaseLayerCopiesTheShapeAndRunsNothing) {
  Tensor a("a"), b("b");
  a.desc().dataType = kFloat32;
  a.setShape(3, 2, 1, 1);
  Layer l;
  l.bottoms = {&a};
  l.tops = {&b};
  l.reshape();
  EXPECT_EQ(b.count(), 6u);
  Executor* e = l.createExecutor(nullptr);
  e->run();
  EXPECT_EQ(l.createExecutor(e), e);
  delete e;
  l.tops = {&a};
  l.reshape();
  EXPECT_EQ(a.count(), 6u);
}

}  // namespace
