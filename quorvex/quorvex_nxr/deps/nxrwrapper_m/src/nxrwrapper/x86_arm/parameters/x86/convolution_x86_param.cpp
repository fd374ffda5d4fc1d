/*
 * Picks a convolution algorithm for the layer's actual shapes and prepares its packed weights.
 * finalize keeps a preset algorithm that passes the kernel test, and otherwise asks the policy:
 * timed trial runs, the smallest buffers, or the first that fits. It needs shaped bottoms and tops
 * and filled weights, so it runs after inferShapes and weight loading. The packed buffer belongs
 * to this object and is replaced on a later finalize.
 */
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

namespace {
// The order settles ties: both the timed and the smallest-memory choice keep the earlier entry
// when two cost the same. kFirstFitOrder holds the same eight ids by preference, as its first
// usable one is taken.
constexpr int32_t kTrialOrder[] = {2, 3, 4, 6, 7, 8, 9, 10};
constexpr int32_t kFirstFitOrder[] = {4, 3, 6, 7, 8, 2, 9, 10};
// Timed runs per algorithm after the first, for the fastest choice.
constexpr int kChoiceRuns = 3;
}  // namespace

// Only finalize's packing goes through this pointer; the timing buffers call uniX86Malloc
// directly. A replacement must return memory that nk_free can release.
int32_t (*convolutionPackingAllocator)(void** out, uint64_t bytes) = uniX86Malloc;

ConvolutionParameterX86::~ConvolutionParameterX86() { nk_free(packedWeights); }

void ConvolutionParameterX86::inferShapes() {
  // The bias gets one value per output channel and its memory before the base class shapes the
  // rest.
  bias.setShape(static_cast<uint64_t>(num_output));
  bias.reserve();
  ConvolutionParameterBase::inferShapes();
}

// Returns seconds for one algorithm, or DBL_MAX when it is unusable or has no memory, which
// timedChoice skips. Workspace and packed weights share one block, workspace first: ws 1000 puts
// packedArea at byte 1000. That area is zeroed, not packed, and the input is zeroed too, so only
// the time of these runs means anything.
double ConvolutionParameterX86::timeOne(int32_t algo, void* in, void* out, int repetitions) {
  const TensorDesc& b = bottoms[0]->desc();
  const TensorDesc& t = tops[0]->desc();
  uint64_t ws = 0, packed = 0;
  if (nk_conv_algo_test(kernelContext, b, weight.desc(), t, &kernelDesc, algo, &ws) != 0) return DBL_MAX;
  if (nk_conv_packed_size(kernelContext, &kernelDesc, weight.desc(), algo, &packed) != 0) return DBL_MAX;
  void* buffer = nullptr;
  if (ws + packed > 0 && uniX86Malloc(&buffer, ws + packed) != 0) return DBL_MAX;
  char* packedArea = static_cast<char*>(buffer) + ws;
  if (packed) std::memset(packedArea, 0, packed);
  if (b.byteSize) std::memset(in, 0, b.byteSize);  // an empty input comes without a buffer
  const float* w = weight.dataAs<float>();
  const float* bi = bias.dataAs<float>();
  auto once = [&]() {
    double start = nk_seconds();
    nk_conv_forward(kernelContext, b, static_cast<float*>(in), weight.desc(), w, bias.desc(), bi, &kernelDesc, algo,
                    buffer, packed ? packedArea : nullptr, t, static_cast<float*>(out));
    return nk_seconds() - start;
  };
  // The first run also pays for what only a layer's first forward does (its scratch, fresh pages, waking the
  // threads); one timing of it picked between algorithms a few percent apart by the machine's noise. The fastest
  // of a few runs after it is what the layer's forwards take.
  double result = once();
  // With repetitions the first run is dropped and the rest are averaged; with 0 the minimum of all
  // four runs counts.
  if (repetitions > 0) {
    double sum = 0;
    for (int i = 0; i < repetitions; ++i) sum += once();
    result = sum / repetitions;
  } else {
    for (int i = 0; i < kChoiceRuns; ++i) result = std::min(result, once());
  }
  nk_free(buffer);
  return result;
}

int32_t ConvolutionParameterX86::timedChoice(int repetitions) {
  const uint64_t inBytes = bottoms[0]->byteSize(), outBytes = tops[0]->byteSize();
  void* buffer = nullptr;
  // A null buffer is accepted only when both tensors are empty. The input lies at the front of the
  // block and the output inBytes after it.
  if (uniX86Malloc(&buffer, inBytes + outBytes) != 0 || (!buffer && inBytes + outBytes)) {
    NXR_LOG_ERR("uniX86Malloc failed. %zu\n", static_cast<size_t>(inBytes + outBytes));
    return -1;
  }
  std::vector<std::pair<double, int32_t>> ranked;
  for (int32_t algo : kTrialOrder) {
    double t = timeOne(algo, buffer, static_cast<char*>(buffer) + inBytes, repetitions);
    if (t == DBL_MAX) continue;
    auto pos = ranked.begin();
    while (pos != ranked.end() && pos->first <= t) ++pos;
    // Insertion keeps the list sorted by time, so the front is the fastest.
    ranked.insert(pos, {t, algo});
  }
  nk_free(buffer);
  return ranked.empty() ? -1 : ranked.front().second;
}

int32_t ConvolutionParameterX86::smallestMemoryChoice() {
  int32_t best = -1;
  uint64_t bestCost = 0;
  for (int32_t algo : kTrialOrder) {
    uint64_t ws = 0, packed = 0;
    if (nk_conv_algo_test(kernelContext, bottoms[0]->desc(), weight.desc(), tops[0]->desc(), &kernelDesc, algo,
                          &ws) != 0)
      continue;
    if (nk_conv_packed_size(kernelContext, &kernelDesc, weight.desc(), algo, &packed) != 0) continue;
    // Workspace and packed weights count together: 1000 + 5000 loses to 4000 + 0.
    if (best < 0 || ws + packed < bestCost) {
      best = algo;
      bestCost = ws + packed;
    }
  }
  return best;
}

int32_t ConvolutionParameterX86::finalize() {
  if (bottoms.empty() || tops.empty()) return kInvalidArguments;
  const TensorDesc& b = bottoms[0]->desc();
  const TensorDesc& t = tops[0]->desc();
  uint64_t ws = 0;
  bool chosen = algorithm != -1 &&
                nk_conv_algo_test(kernelContext, b, weight.desc(), t, &kernelDesc, algorithm, &ws) == 0;
  if (!chosen) {
    switch (policy) {
      case kInferFastest: algorithm = timedChoice(0); break;
      case kForwardFastest: algorithm = timedChoice(1); break;
      case kLowestMemoryCost: algorithm = smallestMemoryChoice(); break;
      default:
        for (int32_t algo : kFirstFitOrder) {
          if (nk_conv_algo_test(kernelContext, b, weight.desc(), t, &kernelDesc, algo, &ws) == 0) {
            algorithm = algo;
            chosen = true;
            break;
          }
        }
        break;
    }
    if (!chosen) {
      // The timed and memory choices keep their workspace size to themselves, so this test fills
      // ws for the packing below. It also yields the error status when nothing fitted, since
      // algorithm then still holds -1 or the refused preset.
      int32_t status = nk_conv_algo_test(kernelContext, b, weight.desc(), t, &kernelDesc, algorithm, &ws);
      if (status != 0) return status;
    }
  }
  uint64_t packed = 0;
  if (nk_conv_packed_size(kernelContext, &kernelDesc, weight.desc(), algorithm, &packed) != 0 || packed == 0) return 0;
  void* scratch = nullptr;
  void* buffer = nullptr;
  if (convolutionPackingAllocator(&buffer, packed) != 0 || convolutionPackingAllocator(&scratch, ws) != 0) {
    // Without its packed weights the layer runs GEMM, which reads the weight tensor as it is (kept: the
    // weights are released only after a successful packing).
    nk_free(buffer);
    NXR_LOG_ERR("uniX86Malloc failed. %zu\n", static_cast<size_t>(packed));
    algorithm = kAlgoGemm;
    return nk_conv_algo_test(kernelContext, b, weight.desc(), t, &kernelDesc, algorithm, &ws);
  }
  int32_t status =
      nk_conv_pack(kernelContext, &kernelDesc, weight.desc(), algorithm, weight.dataAs<float>(), scratch, buffer);
  nk_free(scratch);
  if (status != 0) {
    nk_free(buffer);
    return status;
  }
  // The old buffer is freed only once the new one is packed, so finalize can run again without
  // leaking it.
  nk_free(packedWeights);
  packedWeights = buffer;
  packedBytes = packed;
  // Comes last because nk_conv_pack reads these weights.
  if (freeOriginalWeights && weight.memory()) weight.memory()->release();
  return 0;
}

}  // namespace hpc::nxrwrapper
