/*
 * Lets a convolution apply the activation that follows it, so the separate pass falls away. For
 * each adjacent pair of layers, fuseConvolutionActivations() checks types and wiring, turns the
 * activation's executor into an epilogue and tests whether the convolution may write straight to
 * the activation's top. Only then does it change the two executors. Executors must exist and
 * memory must be bound beforehand, because their pointers are read here.
 */
#include "nxrwrapper/x86_arm/layers/convolution_fusion_x86_arm.h"

#include <map>

#include "nxrwrapper/layer.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/subnet.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/activation_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/convolution_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/pointwise_x86_arm.h"

namespace hpc::nxrwrapper {

namespace {

// Each activation the convolution can stand in for: its type and how its executor becomes the convolution's
// epilogue (the flag that silences that executor, null when the executor is not of that kind).
using Absorb = bool* (*)(Executor*, NkEpilogue*);

bool* absorbReLU(Executor* e, NkEpilogue* ep) {
  auto* r = dynamic_cast<ReLUExecutorX86_ARM*>(e);
  if (!r) return nullptr;
  // A ReLU without a slope is the same epilogue with slope 0.
  ep->slope = r->hasSlope ? r->slope : 0.f;
  return &r->absorbed;
}

bool* absorbPReLU(Executor* e, NkEpilogue* ep) {
  auto* p = dynamic_cast<PReLUExecutorX86_ARM*>(e);
  if (!p || !p->slopes) return nullptr;
  // A shared slope is copied by value, while per-channel slopes stay borrowed from the parameter.
  if (p->shared)
    ep->slope = p->slopes[0];
  else
    ep->slopes = p->slopes;
  return &p->absorbed;
}

bool* absorbReLU6(Executor* e, NkEpilogue* ep) {
  auto* r6 = dynamic_cast<ReLU6ExecutorX86_ARM*>(e);
  if (!r6) return nullptr;
  ep->slope = r6->slope ? *r6->slope : 0.f;
  ep->clip = true;
  ep->hi = 6.f;
  return &r6->absorbed;
}

struct Absorbable {
  const char* type;
  Absorb absorb;
};
constexpr Absorbable kAbsorbable[] = {{"ReLU", absorbReLU}, {"PReLU", absorbPReLU}, {"ReLU6", absorbReLU6}};

const Absorbable* absorbableType(const Layer* act) {
  if (!act->parameter) return nullptr;
  for (const Absorbable& a : kAbsorbable)
    if (act->parameter->type == a.type) return &a;
  return nullptr;
}

// One Memory object counts as shared even before it has data; otherwise a tensor without data
// shares with nothing.
bool sharesMemory(const Tensor* a, const Tensor* b) {
  if (a == b) return true;
  if (a->memory() && a->memory() == b->memory()) return true;
  const char* pa = static_cast<const char*>(a->data());
  const char* pb = static_cast<const char*>(b->data());
  if (!pa || !pb) return false;
  // Half-open ranges: bytes 0 to 64 and 64 to 128 do not overlap, 0 to 64 and 32 to 96 do.
  return pa < pb + b->storageBytes() && pb < pa + a->storageBytes();
}

}  // namespace

bool convolutionAbsorbs(const Layer* conv, const Layer* act) {
  return conv->parameter && conv->parameter->type == "Convolution" && conv->tops.size() == 1 &&
         act->bottoms.size() == 1 && act->tops.size() == 1 && act->bottoms[0] == conv->tops[0] &&
         absorbableType(act);
}

void fuseConvolutionActivations(const std::vector<SubNet*>& subnets, const std::set<const Tensor*>& observed) {
  // Counted across all subnets, because a convolution's output may also be read in another one.
  std::map<const Tensor*, int> readers;
  for (const SubNet* s : subnets)
    for (const Layer* l : s->layers())
      for (const Tensor* b : l->bottoms) ++readers[b];
  for (const SubNet* s : subnets) {
    const auto& layers = s->layers();
    const auto& executors = s->executors();
    // Writing k + 1 < size keeps an empty list from wrapping, as size() - 1 would.
    for (std::size_t k = 0; k + 1 < layers.size() && k + 1 < executors.size(); ++k) {
      auto* conv = dynamic_cast<ConvExecutorX86*>(executors[k]);
      const Layer* cl = layers[k];
      const Layer* al = layers[k + 1];
      if (!conv || conv->fused || cl->bottoms.empty() || !convolutionAbsorbs(cl, al)) continue;
      NkEpilogue ep;
      ep.rectify = true;
      bool* absorbed = absorbableType(al)->absorb(executors[k + 1], &ep);
      // The epilogue is still a local copy, so every skip from here on leaves both executors
      // untouched.
      if (!absorbed || *absorbed) continue;
      const Tensor* mid = cl->tops[0];
      Tensor* top = al->tops[0];
      const bool inPlace = top == mid;
      if (!inPlace) {
        // Once fused, the convolution no longer writes its own top, so nobody but the activation
        // may need those values.
        if (readers[mid] != 1 || observed.count(mid)) continue;
        if (top->desc().count != mid->desc().count || !top->data()) continue;
        if (sharesMemory(top, mid)) continue;
        // Writing over the convolution's input is accepted only if the kernel reports, for this
        // algorithm and shape, that it reads the input first.
        if (sharesMemory(top, cl->bottoms[0])) {
          if (!nk_conv_reads_input_first(&conv->desc, conv->in, conv->weight, conv->out, conv->algorithm,
                                         conv->packed))
            continue;
          ep.overlapsInput = true;
        }
      }
      // These assignments belong together: an epilogue without the absorbed flag would activate
      // twice, and the flag without the epilogue not at all.
      conv->epilogue = ep;
      conv->fused = true;
      conv->y = top->dataAs<float>();
      *absorbed = true;
    }
  }
}

}  // namespace hpc::nxrwrapper
