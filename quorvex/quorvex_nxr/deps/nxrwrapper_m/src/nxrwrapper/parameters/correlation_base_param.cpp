/*
 * Reads the settings of four matching layers and shapes their single output. Each inferShapes
 * first checks that enough bottoms and a top are bound, then hands them to shapeTop, which refuses
 * a top that is also an input, asks the kernel for the output dims and applies them. Where a
 * kernel check follows, it runs last because it reads the shaped top. The settings read by parse
 * feed those kernel calls, so parse comes before shaping.
 */
#include "nxrwrapper/parameters/correlation_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

// Has to run before inferShapes indexes the lists, since vector indexing does no bounds check.
// Extra bottoms are accepted and ignored.
void requireIo(const LayerParameter& p, std::size_t bottoms) {
  if (p.bottoms.size() < bottoms || p.tops.empty()) NXR_CHECK(kInvalidArguments);
}

// The output has another size than its inputs, so it cannot be one of them.
void requireOwnTop(const Tensor* top, const Tensor* a, const Tensor* b = nullptr) {
  // With one input b stays null, which no bound top equals, so the second comparison has no
  // effect.
  if (top == a || top == b) NXR_CHECK(kInvalidArguments);
}

// The window members both correlation descriptions share.
template <class Desc>
void readWindow(const caffe::CorrelationParameter& p, Desc& d) {
  // Works for either descriptor because both use these member names; a member renamed in one of
  // them breaks the template for that type.
  d.pad = p.pad();
  d.kernel_size = p.kernel_size();
  d.max_displacement = p.max_displacement();
  d.stride_1 = p.stride_1();
  d.stride_2 = p.stride_2();
  d.type = p.correlation_type();
}

// The field-name reader of both correlation types: the layer's fields with correlation_type by text.
void parseCorrelationFields(LayerParameter* p, const FieldView& layer) {
  // The text is written into a temporary message so that the usual parse can do the rest. Without
  // a correlation_type text the message keeps what readLayerFields left there.
  caffe::LayerParameter m;
  LayerParameter::readLayerFields(layer, &m);
  std::string type;
  if (LayerParameter::fieldText(layer, "correlation_param", "correlation_type", &type))
    m.mutable_correlation_param()->set_correlation_type(
        type == "MULTIPLY" ? caffe::CorrelationParameter::MULTIPLY : caffe::CorrelationParameter::SUBTRACT);
  // A virtual call: it reaches the parse of the concrete class, so the 1D layer also gets its
  // extra settings.
  p->parse(m);
}

}  // namespace

void CorrelationParameterBase::parseFields(const FieldView& layer) { parseCorrelationFields(this, layer); }

void Correlation1DParameterBase::parseFields(const FieldView& layer) { parseCorrelationFields(this, layer); }

void CorrelationParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::CorrelationParameter& p = layer.correlation_param();
  readWindow(p, kernelDesc);
}

void CorrelationParameterBase::shapeTop(const Tensor& in, Tensor* top) const {
  // Comes first because setShape on a shared tensor would change the input while its dims are
  // still needed.
  requireOwnTop(top, &in);
  uint64_t out[4];
  NXR_CHECK(nk_correlation_shape(in.desc(), kernelDesc, out));
  NXR_CHECK(top->setShape(out));
}

void CorrelationParameterBase::inferShapes() {
  requireIo(*this, 1);
  shapeTop(*bottoms[0], tops[0]);
}

void Correlation1DParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::CorrelationParameter& p = layer.correlation_param();
  readWindow(p, kernelDesc);
  // These three settings exist only in the 1D descriptor, so readWindow leaves them out.
  kernelDesc.single_direction = p.single_direction();
  kernelDesc.pad_shift = p.pad_shift();
  kernelDesc.mvn = p.mvn() ? 1 : 0;
}

void Correlation1DParameterBase::shapeTop(const Tensor& a, const Tensor& b, Tensor* top) const {
  requireOwnTop(top, &a, &b);
  for (int i = 0; i < 4; ++i)
    if (a.dim(i) != b.dim(i)) NXR_CHECK(kInvalidArguments);  // both maps are read at the same positions
  uint64_t out[4];
  // One descriptor is enough for the shape, as the loop above has proved the dims of both maps
  // equal.
  NXR_CHECK(nk_correlation1d_shape(a.desc(), kernelDesc, out));
  NXR_CHECK(top->setShape(out));
  NXR_CHECK(nk_correlation1d_check(kernelDesc, a.desc(), top->desc()));
}

void Correlation1DParameterBase::inferShapes() {
  requireIo(*this, 2);
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

void Correlation2dParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  groups = layer.correlation2d_param().groups();
}

void Correlation2dParameterX86_ARM::shapeTop(const Tensor& templ, const Tensor& search, Tensor* top) const {
  requireOwnTop(top, &templ, &search);
  uint64_t out[4];
  // The kernel takes the search map first, while the layer binds the template as bottom 0;
  // swapping these arguments would exchange the two roles.
  NXR_CHECK(nk_correlation2d_shape(search.desc(), templ.desc(), groups, out));
  NXR_CHECK(top->setShape(out));
  NXR_CHECK(nk_correlation2d_check(search.desc(), templ.desc(), top->desc(), groups));
}

void Correlation2dParameterX86_ARM::inferShapes() {
  requireIo(*this, 2);
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

void BTCostVolumeParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::BTCostVolumeParameter& p = layer.btcostvolume_param();
  // The setter validates while it fills the descriptor, so a bad cost domain already stops the
  // layer here, before any shape is computed.
  NXR_CHECK(nk_btcostvolume_desc_set(&kernelDesc, p.min_disparity(), p.disparity_num(), p.step_w(), p.step_h(),
                                     p.step_mode(), p.cost_domain_type()));
}

void BTCostVolumeParameterBase::shapeTop(const Tensor& in, Tensor* top) const {
  requireOwnTop(top, &in);
  uint64_t out[4];
  NXR_CHECK(nk_btcostvolume_shape(in.desc(), kernelDesc, out));
  NXR_CHECK(top->setShape(out));
  NXR_CHECK(nk_btcostvolume_check(in.desc(), top->desc()));
}

void BTCostVolumeParameterBase::inferShapes() {
  requireIo(*this, 1);
  // Bottom 0 is the only input used for the shape.
  shapeTop(*bottoms[0], tops[0]);
}

}  // namespace hpc::nxrwrapper
