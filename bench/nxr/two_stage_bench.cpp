// The two networks of the synthetic two-stage detector container ("rpn" on the 384 x 288 frame, "det" on 50
// proposals): our engine against OpenCV dnn reading the same description and weights, at 1 and 4 threads each,
// in the same run. The agreement check compares the two engines' outputs.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "caffe/proto/caffe.pb.h"
#include "mkmodel.h"
#include "nxrwrapper/netmodel.h"

namespace {

// What both engines need for one network. The strings are copies, so a NetFiles does not depend on
// the container; inputs pairs each blob name with its shape.
struct NetFiles {
  std::string description, weights, output;
  std::vector<std::pair<std::string, std::vector<int>>> inputs;
};

// Returns a reference into c, so c must outlive the result. An unknown name yields a static empty
// string, which keeps the returned reference valid.
const std::string& entry(const mkmodel::Container& c, const std::string& name) {
  static const std::string none;
  for (const mkmodel::Entry& e : c)
    if (e.name == name) return e.bytes;
  return none;
}

NetFiles files(int which) {
  // Built on the first call and reused, so both engines read the same description and weight
  // bytes.
  static const mkmodel::Container container = mkmodel::build(mkmodel::Variant::TwoStage);
  const std::string net = which == 0 ? "rpn" : "det";
  NetFiles f{entry(container, net + "/rel.prototxt"), entry(container, net + "/model.bin"), "score",
             {}};
  if (which == 0)
    f.inputs = {{"data", {1, 1, 288, 384}}};
  else
    f.inputs = {{"data", {1, 1, 72, 160}}, {"roi", {50, 5, 1, 1}}};
  return f;
}

std::vector<float> values(const std::string& input, const std::vector<int>& shape) {
  std::size_t n = 1;
  // The product of the dimensions: {50, 5, 1, 1} gives 250 values, which the roi branch fills as
  // 250 / 5 = 50 rows.
  for (int d : shape) n *= std::size_t(d);
  std::vector<float> v(n);
  // The fixed seed makes repeated calls with the same arguments return the same numbers. Each
  // engine calls this for itself, so the agreement check depends on it.
  std::mt19937 gen(11);
  if (input == "roi") {
    // Rows [0, x1, y1, x2, y2] inside the 640 x 288 input of the det network's 0.25-scaled map.
    std::uniform_real_distribution<float> x(0.f, 500.f), y(0.f, 200.f), s(8.f, 120.f);
    for (std::size_t r = 0; r < n / 5; ++r) {
      const float x1 = x(gen), y1 = y(gen);
      v[5 * r] = 0.f;
      v[5 * r + 1] = x1;
      v[5 * r + 2] = y1;
      // A side of 8 to 120 is added to the corner, so x2 > x1 and y2 > y1 hold for each row.
      v[5 * r + 3] = x1 + s(gen);
      v[5 * r + 4] = y1 + s(gen);
    }
    return v;
  }
  std::uniform_real_distribution<float> d(0.f, 255.f);
  for (float& x : v) x = d(gen);
  return v;
}

struct Ours {
  Ours(const NetFiles& f, int threads) : files(f) {
    caffe::NetParameter description, weights;
    if (!google::protobuf::TextFormat::ParseFromString(f.description, &description) ||
        !weights.ParseFromString(f.weights))
      return;
    hpc::nxrwrapper::ModelOptions o;
    o.threadCount = threads;
    // Each step needs the one before it, and the chain stops at the first failure. run() uses the
    // tensors without checking them, so callers test ok first.
    ok = model.create(o) && model.load(description, weights) && net.init(model) && net.prepare();
  }
  std::vector<float> run() {
    for (const auto& [name, shape] : files.inputs) {
      const auto v = values(name, shape);
      std::memcpy(net.findTensor(name)->data(), v.data(), v.size() * sizeof(float));
    }
    net.forward();
    const hpc::nxrwrapper::Tensor* t = net.findTensor(files.output);
    // Copies the scores out, so the result stays valid after the next forward().
    return std::vector<float>(t->dataAs<float>(), t->dataAs<float>() + t->count());
  }
  NetFiles files;
  hpc::nxrwrapper::NetModel model;
  hpc::nxrwrapper::Net net;
  bool ok = false;
};

struct Theirs {
  explicit Theirs(const NetFiles& f) : files(f) {
    net = cv::dnn::readNetFromCaffe(f.description.data(), f.description.size(), f.weights.data(), f.weights.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  }
  std::vector<float> run() {
    // The Mat only wraps the temporary vector from values(), which dies at the end of the
    // statement; clone() gives the network a buffer that outlives it.
    for (const auto& [name, shape] : files.inputs)
      net.setInput(cv::Mat(int(shape.size()), shape.data(), CV_32F, values(name, shape).data()).clone(), name);
    cv::Mat y = net.forward(files.output);
    return std::vector<float>(y.ptr<float>(), y.ptr<float>() + y.total());
  }
  NetFiles files;
  cv::dnn::Net net;
};

// Arguments: network (0 rpn, 1 det) and thread count.
void BM_TwoStage_Ours(benchmark::State& state) {
  Ours ours(files(int(state.range(0))), int(state.range(1)));
  if (!ours.ok) {
    state.SkipWithError("our engine did not build the network");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ours.run().data());
}

void BM_TwoStage_OpenCV(benchmark::State& state) {
  cv::setNumThreads(int(state.range(1)));
  Theirs theirs(files(int(state.range(0))));
  // One untimed pass, so that set-up done on the first forward() is not measured.
  theirs.run();
  for (auto _ : state) benchmark::DoNotOptimize(theirs.run().data());
  // The thread count is global to OpenCV, so it is put back for the benchmarks that follow.
  cv::setNumThreads(1);
}

void BM_TwoStage_Agreement(benchmark::State& state) {
  Ours ours(files(int(state.range(0))), 4);
  Theirs theirs(files(int(state.range(0))));
  double worst = 0, largest = 0;
  for (auto _ : state) {
    if (!ours.ok) {
      state.SkipWithError("our engine did not build the network");
      return;
    }
    const auto a = ours.run(), b = theirs.run();
    if (a.size() != b.size()) {
      state.SkipWithError("output sizes differ");
      return;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Relative error with a divisor of at least 1, so small values are compared absolutely: 0.6
      // against 0.5 counts as 0.1, while 201 against 200 counts as 0.005.
      worst = std::max(worst, std::fabs(double(a[i]) - b[i]) / std::max(1.0, std::fabs(double(b[i]))));
      largest = std::max(largest, std::fabs(double(b[i])));
    }
  }
  state.counters["max_rel_err"] = worst;
  state.counters["max_abs_value"] = largest;  // an all-zero output would agree trivially
}

}  // namespace

BENCHMARK(BM_TwoStage_Agreement)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
// Four runs, each network at 1 and 4 threads. Wall time is used because the main thread's CPU time
// would leave out the work of other threads.
BENCHMARK(BM_TwoStage_Ours)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TwoStage_OpenCV)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
