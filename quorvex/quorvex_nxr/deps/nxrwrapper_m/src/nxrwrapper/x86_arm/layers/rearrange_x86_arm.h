// CPU layers that only move data: "SubpixelDown" / "SubpixelUp" (blocks of pixels to and from channels),
// "Split" (every top a view of bottom 0), "Tile" (bottom 0 repeated along one axis) and "ReflectionPad"
// (each plane inside a mirrored border). Shapes are checked at reshape; a type the movement cannot handle
// fails prepare with check_error 1 rather than leaving the top unwritten.
#pragma once

#include "nxrwrapper/kernels/nk_rearrange.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

// Bottom 0 and top 0 as the movement kernels see them.
class RearrangeExecutorX86_ARM : public Executor {
 public:
  const Tensor* in = nullptr;
  const Tensor* out = nullptr;
  const void* x = nullptr;
  void* y = nullptr;
};

class SubpixelExecutorX86_ARM : public RearrangeExecutorX86_ARM {
 public:
  void run() override;
  NkSubpixelDesc desc;
};

class SubpixelX86_ARM : public Layer {
 public:
  void reshape() override;
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class SubpixelDownX86_ARM : public SubpixelX86_ARM {};
class SubpixelUpX86_ARM : public SubpixelX86_ARM {};

// Depth to space as SubpixelUp unfolds; input channels past C / r^2 whole groups are not read.
class PixelShuffleX86_ARM : public SubpixelX86_ARM {
 public:
  void reshape() override;
};

class ParameterExecutorX86_ARM : public Executor {
 public:
  void run() override;
  const void* values = nullptr;
  void* y = nullptr;
  uint64_t bytes = 0;
};

// Top 0 receives the stored values on every run; check_error 1 at prepare unless it is 32-bit float.
class ParameterX86_ARM : public Layer {
 public:
  void reshape() override;
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class SplitX86_ARM : public Layer {
 public:
  // Every top other than bottom 0 reads bottom 0's memory; nothing is copied.
  void hook() override;
  void reshape() override;
};

class TileExecutorX86_ARM : public RearrangeExecutorX86_ARM {
 public:
  void run() override;
  NkTileDesc desc;
};

class TileX86_ARM : public Layer {
 public:
  void reshape() override;
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class ReflectionPadExecutorX86_ARM : public RearrangeExecutorX86_ARM {
 public:
  void run() override;
  NkReflectionPadDesc desc;
};

class ReflectionPadX86_ARM : public Layer {
 public:
  void reshape() override;
  // check_error 1 for element types other than 16-bit and 32-bit float.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
