/*
 * Works out the top shapes of layers that cut, merge, reorder or repeat data. Parsing stores the
 * settings, with the slice axis and the permute order converted to innermost-first numbering. Each
 * inferShapes first makes sure that a bottom and a top exist, then asks the layer's shape rule for
 * dims and hands them to setTop. The rules leave the object unchanged, so they can be applied
 * again to another input.
 */
#include "nxrwrapper/parameters/movement_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {
namespace {

void needOneEach(const LayerParameter& p) {
  if (p.bottoms.empty() || p.tops.empty()) NXR_CHECK(kInvalidArguments);
}

// Every computed shape passes through saneShape here, so a refused one raises the error before the
// top is changed.
void setTop(Tensor* top, const Dims4& d) {
  if (!saneShape(d.data(), 4)) NXR_CHECK(kInvalidArguments);
  top->setShape(d.data());
}

Dims4 dimsOf(const Tensor& t) { return {t.dim(0), t.dim(1), t.dim(2), t.dim(3)}; }

}  // namespace

void SliceParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::SliceParameter& p = layer.slice_param();
  // slice_dim wins when both fields are given; with neither, the slice runs along axis 0, the
  // batch.
  int32_t a = p.has_slice_dim() ? int32_t(p.slice_dim()) : (p.has_axis() ? p.axis() : 0);
  // Negative axes count from the end: -3 becomes 1, which is stored as internal axis 2, the
  // channels.
  if (a < 0) a += 4;
  if (a < 0 || a > 3) NXR_CHECK(kInvalidArguments);
  axis = 3 - a;
  points.assign(p.slice_point().begin(), p.slice_point().end());
}

std::vector<Dims4> SliceParameterBase::outputShapes(const Tensor& bottom, const std::vector<Tensor*>& tops) const {
  for (const Tensor* t : tops)
    if (t == &bottom) {
      NXR_LOG_ERR("Slice does not support in-place operation. %s\n", bottom.name().c_str());
      NXR_CHECK(kInvalidArguments);
    }
  const uint64_t extent = bottom.dim(axis);
  std::vector<uint64_t> sizes;
  if (!points.empty()) {
    if (tops.size() != points.size() + 1) NXR_CHECK(kInvalidArguments);
    uint64_t previous = 0;
    for (uint64_t p : points) {
      // Points must lie strictly above the previous one, starting from 0, and below the extent, so
      // no slice is empty. Extent 10 with points 3 and 7 gives the sizes 3, 4 and 3.
      if (p <= previous || p >= extent) NXR_CHECK(kInvalidArguments);
      sizes.push_back(p - previous);
      previous = p;
    }
    sizes.push_back(extent - previous);
  } else {
    // Without points the extent is shared evenly: 12 over 3 tops gives 4 each, while 10 over 3 is
    // refused. The empty test comes first because the remainder would otherwise divide by zero.
    if (tops.empty() || extent % tops.size() != 0) NXR_CHECK(kMismatchedDimensions);
    sizes.assign(tops.size(), extent / tops.size());
  }
  std::vector<Dims4> out;
  for (uint64_t s : sizes) {
    Dims4 d = dimsOf(bottom);
    d[axis] = s;
    out.push_back(d);
  }
  return out;
}

void SliceParameterBase::inferShapes() {
  needOneEach(*this);
  // All shapes are computed before the first top is resized, so a slicing refused by outputShapes
  // leaves the tops as they were.
  auto shapes = outputShapes(*bottoms[0], tops);
  for (std::size_t i = 0; i < tops.size(); ++i) setTop(tops[i], shapes[i]);
}

void FlattenParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::FlattenParameter& p = layer.flatten_param();
  axis = p.axis() < 0 ? p.axis() + 4 : p.axis();
  end_axis = p.end_axis() < 0 ? p.end_axis() + 4 : p.end_axis();
  // An end before the start would leave nothing to merge, and the bounds keep outputShape inside
  // its four-entry array.
  if (axis < 0 || axis > 3 || end_axis < axis || end_axis > 3) NXR_CHECK(kInvalidArguments);
}

// Works outermost first: dims before axis are kept, those from axis to end_axis are multiplied
// into one, and ones fill the end up to four. With axis 1 and end_axis 3, (2, 3, 4, 5) becomes (2,
// 60, 1, 1), returned reversed as {1, 1, 60, 2}.
Dims4 FlattenParameterBase::outputShape(const Tensor& bottom) const {
  const uint64_t nchw[4] = {bottom.batch(), bottom.channels(), bottom.height(), bottom.width()};
  std::vector<uint64_t> r(nchw, nchw + axis);
  uint64_t merged = 1;
  for (int i = axis; i <= end_axis; ++i) merged *= nchw[i];
  r.push_back(merged);
  for (int i = end_axis + 1; i < 4; ++i) r.push_back(nchw[i]);
  while (r.size() < 4) r.push_back(1);
  return {r[3], r[2], r[1], r[0]};
}

void FlattenParameterBase::inferShapes() {
  needOneEach(*this);
  setTop(tops[0], outputShape(*bottoms[0]));
}

void PermuteParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::PermuteParameter& p = layer.permute_param();
  if (p.order_size() != 4) NXR_CHECK(kInvalidArguments);
  bool seen[4] = {false, false, false, false};
  for (int i = 0; i < 4; ++i) {
    // The order is read backwards and each value mirrored, so index and entry both count from the
    // innermost dim. Order 0, 2, 3, 1 is stored as {2, 0, 1, 3}.
    const uint32_t o = p.order(3 - i);
    // The range test has to precede the lookup, or a large entry would index past seen.
    if (o > 3 || seen[o]) NXR_CHECK(kInvalidArguments);
    seen[o] = true;
    order[i] = 3 - int32_t(o);
  }
}

Dims4 PermuteParameterBase::outputShape(const Tensor& bottom) const {
  return {bottom.dim(order[0]), bottom.dim(order[1]), bottom.dim(order[2]), bottom.dim(order[3])};
}

void PermuteParameterBase::inferShapes() {
  needOneEach(*this);
  setTop(tops[0], outputShape(*bottoms[0]));
}

void CropParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::CropParameter& p = layer.crop_param();
  if (p.type() != caffe::CropParameter::CENTER) NXR_CHECK(kNotSupported);
  crop_h = p.crop_h();
  crop_w = p.crop_w();
}

Dims4 CropParameterBase::outputShape(const Tensor& bottom) const {
  // The copy reads crop_h rows and crop_w columns: both must fit the input.
  if (crop_h == 0 || crop_w == 0 || crop_h > bottom.height() || crop_w > bottom.width()) NXR_CHECK(kInvalidArguments);
  return {crop_w, crop_h, bottom.channels(), bottom.batch()};
}

void CropParameterBase::inferShapes() {
  needOneEach(*this);
  setTop(tops[0], outputShape(*bottoms[0]));
}

void ChannelShuffleParameterBase::parse(const caffe::LayerParameter& layer) {
  group = layer.channel_shuffle_param().group();
}

Dims4 ChannelShuffleParameterBase::outputShape(const Tensor& bottom) const {
  // The zero test must stay first, since the remainder by a zero group is undefined.
  if (group == 0 || bottom.channels() % group != 0) {
    NXR_LOG_ERR("ChannelShuffle: group %llu does not divide %llu channels.\n", (unsigned long long)group,
                (unsigned long long)bottom.channels());
    NXR_CHECK(kInvalidArguments);
  }
  return dimsOf(bottom);
}

void ChannelShuffleParameterBase::inferShapes() {
  needOneEach(*this);
  if (tops[0] == bottoms[0]) NXR_CHECK(kInvalidArguments);  // channels are moved across each other
  setTop(tops[0], outputShape(*bottoms[0]));
}

void NNUpsampleParameterBase::parse(const caffe::LayerParameter& layer) {
  resize = layer.nn_upsample_param().resize();
  // Bounds the factor that outputShape later multiplies into width and height; zero would give an
  // empty top.
  if (resize == 0 || resize > uint64_t(kMaxDimension)) NXR_CHECK(kInvalidArguments);
}

Dims4 NNUpsampleParameterBase::outputShape(const Tensor& bottom) const {
  return {bottom.width() * resize, bottom.height() * resize, bottom.channels(), bottom.batch()};
}

void NNUpsampleParameterBase::inferShapes() {
  needOneEach(*this);
  setTop(tops[0], outputShape(*bottoms[0]));
}

// A (2, 3, 4, 5) bottom gives (5, 2, 3, 4), written here innermost first as {4, 3, 2, 5}.
Dims4 ExchangeParameterBase::outputShape(const Tensor& b) { return {b.height(), b.channels(), b.batch(), b.width()}; }

void ExchangeParameterBase::inferShapes() {
  needOneEach(*this);
  setTop(tops[0], outputShape(*bottoms[0]));
}

}  // namespace hpc::nxrwrapper
