/*
 * Shapes the tops of two layer types and throws check_error when the inputs do not fit together.
 * The parameter classes only pass on their bottoms and first top, so the free functions hold all
 * the rules. For the bilateral slice, parse supplies coefficientLen and hasOffset, from which the
 * check derives the coefficient count.
 */
#include "nxrwrapper/parameters/unsupported_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

bool floating(int32_t type) { return type == kFloat16 || type == kFloat32 || type == kFloat64; }

[[noreturn]] void refuse(const char* type, const char* why) {
  NXR_LOG_ERR("%s: %s.\n", type, why);
  throw check_error(kInvalidArguments);
}

}  // namespace

void bilateral_slice_shape_and_check(BilateralSliceDesc* d, const std::vector<Tensor*>& bottoms, Tensor* top) {
  const char* type = "BilateralSliceApply";
  if (bottoms.size() < 3 || !bottoms[0] || !bottoms[1] || !bottoms[2] || !top)
    refuse(type, "three bottoms (image, coefficient grid, guide) and a top are needed");
  const Tensor &image = *bottoms[0], &grid = *bottoms[1], &guide = *bottoms[2];
  if (image.desc().ndims != 4 || grid.desc().ndims != 4 || guide.desc().ndims != 4)
    refuse(type, "every bottom must be 4-D");
  const uint64_t c2 = guide.channels();
  // Both values are unsigned, so without this test the subtraction below would wrap to a huge
  // count.
  if (!d->hasOffset && d->coefficientLen < c2) refuse(type, "coefficient_len is smaller than the guide's channels");
  d->coefficients = d->hasOffset ? d->coefficientLen : d->coefficientLen - c2;
  // Output in the image's type (dims innermost first: W, H, C, N).
  const uint64_t dims[4] = {image.width(), image.height(), c2, image.batch()};
  // The top is shaped before the remaining checks, so a refusal further down leaves it with the
  // new dims. Its type is then the one the grid and the guide are compared with.
  NXR_CHECK(top->setShapeTyped(image.dataType(), 4, dims));
  if (!floating(image.dataType())) refuse(type, "unsupported data type");
  if (grid.dataType() != top->dataType() || guide.dataType() != top->dataType())
    refuse(type, "the grid and the guide must have the output's type");
  if (guide.width() != image.width() || guide.height() != image.height())
    refuse(type, "the guide must have the image's height and width");
  const uint64_t n = d->coefficients;
  // The zero test comes first because the remainder would otherwise divide by zero.
  if (n == 0 || grid.channels() % n != 0) refuse(type, "the grid's channels are no whole number of cells");
  // A guide of 3 channels needs (3 + 1) * 3 = 12 coefficients with an offset. Without one, a
  // coefficient_len of 12 leaves 12 - 3 = 9 = 3 * 3, which fits as well.
  if (n != (d->hasOffset ? (c2 + 1) * c2 : c2 * c2))
    refuse(type, "the coefficients per cell do not fit the guide's channels");
}

void clip_shape_and_check(const std::vector<Tensor*>& bottoms, Tensor* top) {
  if (bottoms.empty() || !bottoms[0] || !top) refuse("Clip", "a bottom and a top are needed");
  const Tensor& in = *bottoms[0];
  top->copyShape(in);
  if (!floating(in.dataType()) || top->dataType() != in.dataType())
    refuse("Clip", "bottom and top must share one floating-point type");
}

void BilateralSliceApplyParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.bilateral_slice_apply_param();
  kernelDesc.coefficientLen = p.coefficient_len();
  kernelDesc.hasOffset = p.has_offset();
}

void BilateralSliceApplyParameterBase::inferShapes() {
  // An empty top list is passed as null, which the check refuses, instead of being indexed.
  bilateral_slice_shape_and_check(&kernelDesc, bottoms, tops.empty() ? nullptr : tops[0]);
}

void ClipParameterBase::inferShapes() { clip_shape_and_check(bottoms, tops.empty() ? nullptr : tops[0]); }

}  // namespace hpc::nxrwrapper
