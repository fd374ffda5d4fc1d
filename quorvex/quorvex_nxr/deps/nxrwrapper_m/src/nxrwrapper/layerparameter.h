// LayerParameter: one layer's parsed settings, weight tensors and shape rule, owned by the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace caffe {
class LayerParameter;
}

namespace hpc::nxrwrapper {

class FieldView;
class Tensor;
class Memory;
class NetModelImpl;

class LayerParameter {
 public:
  LayerParameter() = default;
  virtual ~LayerParameter() = default;
  LayerParameter(const LayerParameter&) = delete;
  LayerParameter& operator=(const LayerParameter&) = delete;

  // Gives every weight tensor the model's weight data type and a memory object it owns.
  virtual void initWeights();
  // Reads the type's settings from the layer's message.
  virtual void parse(const caffe::LayerParameter& layer);
  // Reads the same settings by field name from a view of the layer. An absent field keeps the default the
  // view gives: the schema's, 0 for a required field. Base: the layer's fields are read by name into a
  // message that parse() then reads, so both readers give the same values; a type whose field-name reading
  // differs overrides this.
  virtual void parseFields(const FieldView& layer);
  // Base: top 0 takes bottom 0's dimensions, data type and layout.
  virtual void inferShapes();
  // Floats the weights file must hold for this layer.
  virtual uint64_t weightCount() const;
  // Receives exactly weightCount() floats.
  virtual void bindWeights(const float* values);
  virtual int32_t finalize() { return 0; }

  // A list of 64-bit values kept with the parameter object (Eltwise, Concat); the base drops it.
  virtual void setExtraList(std::vector<uint64_t> list) { (void)list; }
  virtual std::vector<uint64_t> extraList() const { return {}; }

  Memory* createMemory(int kind);

  void* kernelContext = nullptr;
  NetModelImpl* model = nullptr;
  std::vector<Tensor*> bottoms;
  std::vector<Tensor*> tops;
  std::string name;
  std::string type;

  // The layer's fields read by name, without its quantisation entries and blobs (the model applies the
  // entries, the weights come from their own file).
  static void readLayerFields(const FieldView& layer, caffe::LayerParameter* message);
  // The text under `field` of the layer's sub-message `sub`; false when there is none.
  static bool fieldText(const FieldView& layer, const char* sub, const char* field, std::string* out);

 protected:
  // The weight tensors in file order; the generic weight operations walk this list.
  virtual std::vector<Tensor*> weightTensors() { return {}; }
  // Whether a weight tensor takes values from the file (an absent bias does not).
  virtual bool takesValues(const Tensor*) const { return true; }
};

// Base of the types that keep the extra list (Eltwise, Concat); nothing in the layers reads it.
class ExtraListParameter : public LayerParameter {
 public:
  void setExtraList(std::vector<uint64_t> list) override { extra_ = std::move(list); }
  std::vector<uint64_t> extraList() const override { return extra_; }

 private:
  std::vector<uint64_t> extra_;
};

}  // namespace hpc::nxrwrapper
