/*
 * Validates the settings of four matrix-style layers and sizes their top 0. Transpose turns the
 * outermost-first axes of the description into the innermost-first numbering of tensor dims.
 * Reverse copies a bottom's shape, while the two product layers get their dims from the kernel
 * functions and have the shaped top checked by them afterwards.
 */
#include "nxrwrapper/parameters/matrix_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ReverseParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty() || bottoms.size() > 2) {
    NXR_LOG_ERR("Reverse takes one or two bottoms and one top, has %zu and %zu.\n", bottoms.size(), tops.size());
    NXR_CHECK(kInvalidArguments);
  }
  const Tensor& source = *bottoms[bottoms.size() == 2 ? 1 : 0];
  if (bottoms.size() == 1 && source.desc().ndims < 2) {
    NXR_LOG_ERR("Reverse of one bottom needs at least two dims.\n");
    NXR_CHECK(kInvalidArguments);
  }
  // The top may be the very tensor that supplies the shape; it then has it already and the copy is
  // skipped.
  if (tops[0] != &source) tops[0]->copyShape(source);
}

void TransposeParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.transpose_param();
  if (p.dim_size() > 4) {
    NXR_LOG_ERR("Transpose: %d dims given, at most 4. Layer info: %s\n", p.dim_size(), layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  for (int k = 0; k < p.dim_size(); ++k) {
    if (p.dim(k) < 0 || p.dim(k) > 3) {
      NXR_LOG_ERR("Transpose: invalid dim %d. Layer info: %s\n", p.dim(k), layer.name().c_str());
      NXR_CHECK(kInvalidArguments);
    }
    // Position and value are both mirrored. Dims 0, 2, 3, 1 set perm[3] = 3, perm[2] = 1, perm[1]
    // = 0 and perm[0] = 2, so an NCHW bottom gives an NHWC top.
    perm[3 - k] = uint32_t(3 - p.dim(k));
  }
  // A repeated axis would size the top differently from the bottom and write outside it.
  bool seen[4] = {false, false, false, false};
  // With fewer than four dims the remaining entries keep their defaults and are tested too. A lone
  // dim 1 sets perm[3] = 2, which collides with the default perm[2] = 2 and is refused.
  for (uint32_t i : perm) {
    if (seen[i]) {
      NXR_LOG_ERR("Transpose: dims are not a permutation. Layer info: %s\n", layer.name().c_str());
      NXR_CHECK(kInvalidArguments);
    }
    seen[i] = true;
  }
}

void TransposeParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  for (int i = 0; i < 4; ++i) dims[i] = bottoms[0]->dim(int(perm[i]));
  NXR_CHECK(tops[0]->setShape(dims));
}

void MatMulParameterBase::parse(const caffe::LayerParameter& layer) {
  mode = layer.matmul_param().has_mode() ? int32_t(layer.matmul_param().mode()) : 1;
  if (mode < 1 || mode > 4) {
    NXR_LOG_ERR("MatMul: invalid mode %d. Layer info: %s\n", mode, layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
}

void MatMulParameterBase::inferShapes() {
  if (tops.empty() || bottoms.size() < 2) {
    NXR_LOG_ERR("MatMul takes two bottoms and one top, has %zu and %zu.\n", bottoms.size(), tops.size());
    NXR_CHECK(kInvalidArguments);
  }
  uint64_t dims[4];
  NXR_CHECK(nk_matmul_shape(mode, *bottoms[0], *bottoms[1], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  // The check compares against the top as well, so it has to follow setShape.
  NXR_CHECK(nk_matmul_check(mode, *bottoms[0], *bottoms[1], *tops[0]));
}

void BGemmParameterBase::inferShapes() {
  if (tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  NXR_CHECK(nk_bgemm_shape(bottoms.data(), bottoms.size(), dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_bgemm_check(bottoms.data(), bottoms.size(), *tops[0]));
}

}  // namespace hpc::nxrwrapper
