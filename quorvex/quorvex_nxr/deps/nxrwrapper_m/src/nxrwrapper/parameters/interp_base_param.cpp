/*
 * Chooses how a resize gets its output size and applies it to the top. parse records the settings
 * and picks one mode from the fields present and the number of bottoms; outputShape takes the size
 * from a second bottom or has the kernel compute it from the descriptor. inferShapes then sets the
 * top and checks the pair. The bottoms have to be the same in parse and in shaping, because both
 * look at their count.
 */
#include "nxrwrapper/parameters/interp_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void InterpParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::InterpParameter& p = layer.interp_param();
  NkInterpDesc& d = kernelDesc;
  d.zoom = p.zoom_factor();
  d.shrink = p.shrink_factor();
  d.height = p.height();
  d.width = p.width();
  d.padBeg = p.pad_beg();
  d.padEnd = p.pad_end();
  d.alignCorners = p.align_corners();
  const bool sized = p.has_height() && p.has_width();
  // Counts the ways the size is given: a zoom factor plus a second bottom makes 2, none at all
  // makes 0. Height and width count as one, and only together.
  const int specs = int(p.has_zoom_factor()) + int(p.has_shrink_factor()) + int(sized) + int(bottoms.size() == 2);
  d.mode = kInterpNone;
  // Later assignments win, so an explicit size or second bottom overrides shrink, and shrink
  // overrides zoom.
  if (p.has_zoom_factor()) d.mode = kInterpZoom;
  if (p.has_shrink_factor()) d.mode = kInterpShrink;
  if (sized || bottoms.size() == 2) d.mode = kInterpExplicit;
  if (specs != 1) NXR_LOG_ERR("Output dimension IS NOT SET. num_specs: %d.\n", specs);
  // Pads are refused either way: positive ones would read outside the input, and the size rules know none.
  if (d.padBeg != 0 || d.padEnd != 0) {
    NXR_LOG_ERR("Only supports non-pos padding (cropping).\n");
    NXR_CHECK(kInvalidArguments);
  }
  if (d.mode == kInterpExplicit && !saneShape(std::vector<int64_t>{d.height, d.width}.data(), 2))
    NXR_CHECK(kInvalidArguments);
}

void InterpParameterBase::outputShape(const std::vector<Tensor*>& ins, uint64_t out[4]) const {
  if (ins.empty()) NXR_CHECK(kInvalidArguments);
  const Tensor& b = *ins[0];
  // A resize changes width and height only, so channels and batch come from bottom 0.
  out[2] = b.channels();
  out[3] = b.batch();
  // The second bottom lends only its width and height; the kernel's size rule is not asked.
  if (ins.size() == 2) {
    out[0] = ins[1]->width();
    out[1] = ins[1]->height();
  } else {
    NXR_CHECK(nk_interp_shape(&kernelDesc, b.desc(), out));
  }
  // Catches a zero width or height from either source before the top is shaped.
  if (!saneShape(out, 4) || out[0] == 0 || out[1] == 0) NXR_CHECK(kInvalidArguments);
}

void InterpParameterBase::check(const Tensor& in, const Tensor& out) {
  const int32_t t = in.dataType();
  const bool typed = (t == kUInt8 || t == kFloat16 || t == kFloat32 || t == kFloat64) && out.dataType() == t;
  if (!typed || in.desc().ndims != 4 || out.desc().ndims != 4 || in.width() == 0 || in.height() == 0 ||
      in.channels() != out.channels() || in.batch() != out.batch())
    NXR_CHECK(kInvalidArguments);
}

void InterpParameterBase::inferShapes() {
  if (tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  outputShape(bottoms, out);
  tops[0]->setShape(out);
  // Runs after setShape because it compares the top's type and dims with the input's.
  check(*bottoms[0], *tops[0]);
}

}  // namespace hpc::nxrwrapper
