/*
 * Runs a convolution through the nk_conv kernels. prepare() settles on an algorithm and a
 * workspace size for the current shapes, createExecutor() copies that choice with the descriptors
 * and pointers into an executor, and run() makes one kernel call from them. The layer keeps its
 * own algorithm field, so a fallback leaves the parameter's choice in place.
 */
#include "nxrwrapper/x86_arm/layers/convolution_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"

namespace hpc::nxrwrapper {

void ConvExecutorX86::run() {
  NXR_CHECK(nk_conv_forward_fused(context, in, x, weight, w, bias, b, &desc, algorithm, workspace, packed, out, y,
                                  fused ? &epilogue : nullptr));
}

void ConvolutionX86::prepare() {
  requireTensors(1, 1);
  auto* p = parameterAs<ConvolutionParameterX86>();
  uint64_t ws = 0;
  int32_t status = nk_conv_algo_test(p->kernelContext, bottoms[0]->desc(), p->weight.desc(), tops[0]->desc(),
                                     &p->kernelDesc, p->algorithm, &ws);
  if (status != kNotSupported) {
    algorithm = p->algorithm;
    workspaceSize = ws;
    return;
  }
  // GEMM reads the plain weights, so there is nothing to fall back on once the parameter may have
  // given them up.
  if (p->freeOriginalWeights) {
    NXR_LOG_ERR("Resize is not supported, when \"freeOriginalWeights\" is enabled.\n");
    return;
  }
  // The test is repeated because the workspace size belongs to the algorithm tested; this time a
  // refusal raises an error.
  algorithm = kAlgoGemm;
  NXR_CHECK(nk_conv_algo_test(p->kernelContext, bottoms[0]->desc(), p->weight.desc(), tops[0]->desc(),
                              &p->kernelDesc, kAlgoGemm, &ws));
  workspaceSize = ws;
}

Executor* ConvolutionX86::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ConvolutionParameterX86>();
  auto* e = reuseOrMake<ConvExecutorX86>(current);
  e->context = p->kernelContext;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->weight = p->weight.desc();
  e->w = p->weight.dataAs<float>();
  e->bias = p->bias.desc();
  e->b = p->bias.dataAs<float>();
  e->desc = p->kernelDesc;
  e->algorithm = algorithm;
  // Only the pointer is copied, so the executor has to be refilled if the workspace moves.
  e->workspace = workspace;
  // Packed weights belong to the parameter's algorithm; a GEMM fallback runs on the plain weights.
  e->packed = algorithm == p->algorithm ? p->packedWeights : nullptr;
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  // The graph's fusion pass decides again after every refill.
  e->epilogue = NkEpilogue();
  e->fused = false;
  return e;
}

}  // namespace hpc::nxrwrapper
