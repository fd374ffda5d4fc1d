#include "nxrwrapper/x86_arm/layers/convolution_fusion_x86_arm.h"

#include <map>

#include "nxrwrapper/layer.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/subnet.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/activation_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/convolution_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/pointwise_x86_arm.h"

namespace hpc::nxrwrapper {

namespace {

// The activation as a convolution epilogue, and the flag that silences its own executor; null when the executor
// is not one the convolution can stand in for.
bool* absorbable(Executor* e, NkEpilogue* out) {
  NkEpilogue ep;
  ep.rectify = true;
  bool* flag = nullptr;
  if (auto* r = dynamic_cast<ReLUExecutorX86_ARM*>(e)) {
    ep.slope = r->hasSlope ? r->slope : 0.f;
    flag = &r->absorbed;
  } else if (auto* p = dynamic_cast<PReLUExecutorX86_ARM*>(e)) {
    if (!p->slopes) return nullptr;
    if (p->shared)
      ep.slope = p->slopes[0];
    else
      ep.slopes = p->slopes;
    flag = &p->absorbed;
  } else if (auto* r6 = dynamic_cast<ReLU6ExecutorX86_ARM*>(e)) {
    ep.slope = r6->slope ? *r6->slope : 0.f;
    ep.clip = true;
    ep.hi = 6.f;
    flag = &r6->absorbed;
  }
  if (flag) *out = ep;
  return flag;
}

bool sharesMemory(const Tensor* a, const Tensor* b) {
  if (a == b) return true;
  if (a->memory() && a->memory() == b->memory()) return true;
  const char* pa = static_cast<const char*>(a->data());
  const char* pb = static_cast<const char*>(b->data());
  if (!pa || !pb) return false;
  return pa < pb + b->storageBytes() && pb < pa + a->storageBytes();
}

}  // namespace

void fuseConvolutionActivations(const std::vector<SubNet*>& subnets, const std::set<const Tensor*>& observed) {
  std::map<const Tensor*, int> readers;
  for (const SubNet* s : subnets)
    for (const Layer* l : s->layers())
      for (const Tensor* b : l->bottoms) ++readers[b];
  for (const SubNet* s : subnets) {
    const auto& layers = s->layers();
    const auto& executors = s->executors();
    for (std::size_t k = 0; k + 1 < layers.size() && k + 1 < executors.size(); ++k) {
      auto* conv = dynamic_cast<ConvExecutorX86*>(executors[k]);
      const Layer* cl = layers[k];
      const Layer* al = layers[k + 1];
      if (!conv || conv->fused || cl->tops.size() != 1 || cl->bottoms.empty()) continue;
      if (al->bottoms.size() != 1 || al->tops.size() != 1 || al->bottoms[0] != cl->tops[0]) continue;
      NkEpilogue ep;
      bool* absorbed = absorbable(executors[k + 1], &ep);
      if (!absorbed || *absorbed) continue;
      const Tensor* mid = cl->tops[0];
      Tensor* top = al->tops[0];
      const bool inPlace = top == mid;
      if (!inPlace) {
        if (readers[mid] != 1 || observed.count(mid)) continue;
        if (top->desc().count != mid->desc().count || !top->data()) continue;
        if (sharesMemory(top, mid)) continue;
        if (sharesMemory(top, cl->bottoms[0])) {
          if (!nk_conv_reads_input_first(&conv->desc, conv->in, conv->weight, conv->out, conv->algorithm,
                                         conv->packed))
            continue;
          ep.overlapsInput = true;
        }
      }
      conv->epilogue = ep;
      conv->fused = true;
      conv->y = top->dataAs<float>();
      *absorbed = true;
    }
  }
}

}  // namespace hpc::nxrwrapper
