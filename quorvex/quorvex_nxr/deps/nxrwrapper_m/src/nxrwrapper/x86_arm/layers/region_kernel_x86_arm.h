// RegionKernelLayer and RegionKernelExecutor: the CPU form shared by layers whose kernel reads the features
// (bottom 0) at every region of bottom 1 and writes top 0, with the top shaped by the parameter object.
#pragma once

#include <cstdint>

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

template <typename Desc>
using RegionForward = int32_t (*)(const void* ctx, const Desc& d, const TensorDesc& features, const float* x,
                                  const TensorDesc& rois, const float* r, const TensorDesc& out, float* y);

template <typename Desc, RegionForward<Desc> Forward>
class RegionKernelExecutor : public Executor {
 public:
  void run() override { NXR_CHECK(Forward(context, desc, features, x, rois, r, out, y)); }

  const void* context = nullptr;
  Desc desc;
  TensorDesc features, rois, out;
  const float* x = nullptr;
  const float* r = nullptr;
  float* y = nullptr;
};

// Param provides shapeTop(features, rois, top), kernelContext and desc().
template <typename Base, typename Param, typename Exec>
class RegionKernelLayer : public Base {
 public:
  void reshape() override {
    this->requireTensors(2, 1);
    this->template parameterAs<Param>()->shapeTop(*this->bottoms[0], *this->bottoms[1], this->tops[0]);
  }

  Executor* createExecutor(Executor* current) override {
    this->requireTensors(2, 1);
    auto* p = this->template parameterAs<Param>();
    auto* e = reuseOrMake<Exec>(current);
    e->context = p->kernelContext;
    e->desc = p->desc();
    e->features = this->bottoms[0]->desc();
    e->x = this->bottoms[0]->template dataAs<float>();
    e->rois = this->bottoms[1]->desc();
    e->r = this->bottoms[1]->template dataAs<float>();
    e->out = this->tops[0]->desc();
    e->y = this->tops[0]->template dataAs<float>();
    return e;
  }
};

}  // namespace hpc::nxrwrapper
