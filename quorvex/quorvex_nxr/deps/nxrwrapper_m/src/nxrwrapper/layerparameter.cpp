/*
 * Default handling of a layer's settings, shapes and weights. Settings read by field name are
 * turned into a message and go through parse(). The weight methods all walk weightTensors(), so
 * its order and the takesValues() answers must not change between weightCount() and bindWeights().
 */
#include "nxrwrapper/layerparameter.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void LayerParameter::initWeights() {
  for (Tensor* t : weightTensors()) {
    t->desc().dataType = kFloat32;
    t->desc().format = 0;
    t->setMemory(model ? model->createMemory(0) : nullptr, MT_Owned);
  }
}

void LayerParameter::parse(const caffe::LayerParameter&) {}

void LayerParameter::readLayerFields(const FieldView& layer, caffe::LayerParameter* message) {
  readFields(layer, message);
  message->clear_quantize_param();
  message->clear_blobs();
}

bool LayerParameter::fieldText(const FieldView& layer, const char* sub, const char* field, std::string* out) {
  // Holding the shared pointer keeps the sub-view alive during the read; a null view gives false
  // and leaves `out` untouched.
  const std::shared_ptr<const FieldView> v = layer.view(sub);
  return v && v->get(field, out);
}

void LayerParameter::parseFields(const FieldView& layer) {
  caffe::LayerParameter message;
  readLayerFields(layer, &message);
  parse(message);
}

void LayerParameter::inferShapes() {
  if (tops.empty() || bottoms.empty() || tops[0] == bottoms[0]) return;
  tops[0]->copyShape(*bottoms[0]);
}

uint64_t LayerParameter::weightCount() const {
  uint64_t n = 0;
  for (Tensor* t : const_cast<LayerParameter*>(this)->weightTensors())
    if (takesValues(t)) n += t->count();
  return n;
}

void LayerParameter::bindWeights(const float* values) {
  for (Tensor* t : weightTensors()) {
    // A skipped tensor is zeroed and consumes no input. With counts 12, 4 (skipped) and 3, the
    // reads start at offsets 0 and 12, matching a weightCount() of 15.
    if (!takesValues(t)) {
      t->zeroMemory();
      continue;
    }
    t->setMemoryData(values);
    values += t->count();
  }
}

Memory* LayerParameter::createMemory(int kind) { return model ? model->createMemory(kind) : nullptr; }

}  // namespace hpc::nxrwrapper
