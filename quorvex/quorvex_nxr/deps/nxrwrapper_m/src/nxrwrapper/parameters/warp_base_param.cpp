/*
 * Checks the bottoms of the two warp layers against bottom 0 and then gives the tops its shape.
 * The blob counts are tested first, because the later checks index the bottoms directly. The tops
 * are shaped last, so a refused input leaves them unchanged.
 */
#include "nxrwrapper/parameters/warp_base_param.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

// The do-while makes the macro a single statement, so it can stand behind an if without braces.
#define WARP_REFUSE(...)                  \
  do {                                    \
    NXR_LOG_ERR(__VA_ARGS__);             \
    NXR_CHECK(kInvalidArguments);         \
  } while (0)

void giveShape(const std::vector<Tensor*>& bottoms, const std::vector<Tensor*>& tops) {
  for (Tensor* t : tops)
    if (t != bottoms[0]) t->copyShape(*bottoms[0]);
}

// Dims count from the innermost: 0 is width, 1 height, 2 channels and 3 batch. The caller must
// have checked that each listed bottom exists.
bool sameAs(const std::vector<Tensor*>& b, std::initializer_list<int> which, int dim) {
  for (int i : which)
    if (b[std::size_t(i)]->dim(dim) != b[0]->dim(dim)) return false;
  return true;
}

}  // namespace

void shapeBackwardWarp(const std::vector<Tensor*>& b, const std::vector<Tensor*>& tops) {
  if (b.size() != 2 || tops.size() != 1) WARP_REFUSE("Number of bottom blobs should be 2 and top blob should be 1\n");
  if (!sameAs(b, {1}, 3)) WARP_REFUSE("Num of the inputs should be the same\n");
  if (b[1]->channels() != 2) WARP_REFUSE("The 2nd input Flow should have 2 channels: x-flow and y-flow\n");
  if (!sameAs(b, {1}, 1)) WARP_REFUSE("Height of the inputs should be the same\n");
  if (!sameAs(b, {1}, 0)) WARP_REFUSE("Width of the inputs should be the same\n");
  giveShape(b, tops);
}

void shapeForwardWarp(const std::vector<Tensor*>& b, const std::vector<Tensor*>& tops) {
  if (b.size() != 4 || tops.size() != 2) WARP_REFUSE("Number of inputs should be 4 and outputs should be 2\n");
  if (!sameAs(b, {1, 2, 3}, 3)) WARP_REFUSE("Num of all inputs should be the same\n");
  // Bottoms 1 and 3 are the flows, bottoms 0 and 2 the images, so only the images take part in the
  // channel comparison below.
  if (b[1]->channels() != 2 || b[3]->channels() != 2)
    WARP_REFUSE("The Flow inputs should have 2 channels: x-flow and y-flow\n");
  if (!sameAs(b, {1, 2, 3}, 1)) WARP_REFUSE("Height of all inputs should be the same\n");
  if (!sameAs(b, {1, 2, 3}, 0)) WARP_REFUSE("Width of all inputs should be the same\n");
  if (!sameAs(b, {2}, 2)) WARP_REFUSE("Channels of both images should be the same\n");
  giveShape(b, tops);
}

}  // namespace hpc::nxrwrapper
