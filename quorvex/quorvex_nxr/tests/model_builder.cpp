/*
 * Builds network descriptions and weight data in memory for the tests, and registers small layers
 * whose results are known beforehand. A test starts from an input, appends layers through the
 * returned pointers, which stay owned by the network message, and then hands the message on
 * directly, as bytes or as text. Weights can be written as plain blobs, as a VYMF string or as a
 * compressed bit stream. In the registered layers, `createExecutor` ties an executor to the
 * layer's tensors and `run` does the work.
 */
#include "model_builder.h"

#include <google/protobuf/text_format.h>
#include <zlib.h>

#include <cstring>

#include "half_weights.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/tensor.h"

namespace nxr_test {

caffe::NetParameter inputNet(int n, int c, int h, int w) {
  caffe::NetParameter net;
  net.set_name("test");
  net.add_input("data");
  for (int d : {n, c, h, w}) net.add_input_dim(d);
  return net;
}

caffe::LayerParameter* addLayer(caffe::NetParameter* net, const std::string& name, const std::string& type,
                                const std::vector<std::string>& bottoms, const std::vector<std::string>& tops) {
  caffe::LayerParameter* l = net->add_layer();
  l->set_name(name);
  l->set_type(type);
  for (const auto& b : bottoms) l->add_bottom(b);
  for (const auto& t : tops) l->add_top(t);
  return l;
}

caffe::NetParameter oneLayer(const std::string& type, std::array<int, 4> shape,
                             const std::function<void(caffe::LayerParameter*)>& configure,
                             const std::vector<std::string>& tops) {
  caffe::NetParameter net = inputNet(shape[0], shape[1], shape[2], shape[3]);
  caffe::LayerParameter* l = addLayer(&net, "l", type, {"data"}, tops);
  // The default `configure` is an empty function, and calling that would throw
  // std::bad_function_call.
  if (configure) configure(l);
  return net;
}

caffe::LayerParameter* addConv(caffe::NetParameter* net, const std::string& name, const std::string& bottom,
                               const std::string& top, int outputs, int kernel, int stride, int pad) {
  caffe::LayerParameter* l = addLayer(net, name, "Convolution", {bottom}, {top});
  auto* c = l->mutable_convolution_param();
  c->set_num_output(outputs);
  c->set_kernel_size(kernel);
  c->set_stride(stride);
  c->set_pad(pad);
  return l;
}

void addWeights(caffe::NetParameter* weights, const std::string& layer, const std::vector<float>& values,
                const std::vector<int64_t>& shape) {
  caffe::LayerParameter* l = weights->add_layer();
  l->set_name(layer);
  caffe::BlobProto* b = l->add_blobs();
  // An empty `shape` never touches the shape field, so the blob then carries values without dims.
  for (int64_t d : shape) b->mutable_shape()->add_dim(d);
  for (float v : values) b->add_data(v);
}

namespace {
void putInt(std::string* s, int32_t v) { s->append(reinterpret_cast<const char*>(&v), 4); }

uint16_t toHalf(float f) {
  // Test values are exact in half precision: take the conversion the engine offers.
  return hpc::nxrwrapper::floatToHalf(f);
}
}  // namespace

// After six header bytes comes a blob count for each layer, and for each blob its dim count, dims
// and values. The number of values is not stored, so the shape must account for them. One layer
// with one 2 x 3 blob takes 6 + 4 + 4 + 8 + 12 = 34 bytes in half precision.
std::string vymfFile(const caffe::NetParameter& description, const std::vector<std::vector<VymfBlob>>& blobs,
                     uint8_t flags) {
  std::string out = "VYMF";
  out.push_back('\0');
  out.push_back(static_cast<char>(flags));
  for (int i = 0; i < description.layer_size(); ++i) {
    const bool single = description.layer(i).type().find("BN") != std::string::npos;
    // Layers beyond the end of `blobs` still write a count of 0, which keeps the file in step with
    // the description.
    const auto& layerBlobs = i < int(blobs.size()) ? blobs[i] : std::vector<VymfBlob>{};
    putInt(&out, int32_t(layerBlobs.size()));
    for (const VymfBlob& b : layerBlobs) {
      putInt(&out, int32_t(b.shape.size()));
      for (int32_t d : b.shape) putInt(&out, d);
      for (float v : b.values) {
        if (single) {
          out.append(reinterpret_cast<const char*>(&v), 4);
        } else {
          uint16_t h = toHalf(v);
          out.append(reinterpret_cast<const char*>(&h), 2);
        }
      }
    }
  }
  return out;
}

void BitWriter::put(uint32_t value, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i, ++bit_) {
    // A new word starts at zero and only set bits are written, so the unused top of the last word
    // stays zero. Writing 5 in 3 bits at position 31 sets bit 31 of one word and bit 1 of the
    // next. `bits` must not exceed 32, the width of `value`.
    if (bit_ / 32 >= words_.size()) words_.push_back(0);
    if ((value >> i) & 1) words_[bit_ / 32] |= 1u << (bit_ % 32);
  }
}

std::vector<uint32_t> BitWriter::words() const { return words_; }

std::vector<float> packCompressed(const std::vector<uint32_t>& stream) {
  uLongf bound = compressBound(stream.size() * 4);
  std::vector<uint8_t> z(bound);
  compress(z.data(), &bound, reinterpret_cast<const Bytef*>(stream.data()), stream.size() * 4);
  z.resize(bound);
  std::vector<uint32_t> words = {uint32_t(stream.size() * 4), uint32_t(z.size())};
  // The byte length is rounded up to whole words, 13 bytes taking 4, with zeros at the end. The
  // exact length stays in the second word.
  words.resize(2 + (z.size() + 3) / 4, 0);
  std::memcpy(words.data() + 2, z.data(), z.size());
  std::vector<float> out(words.size());
  // Copies the bits; assigning the integers to floats would convert their values.
  std::memcpy(out.data(), words.data(), words.size() * 4);
  return out;
}

void putExactCodebook(BitWriter* w, const std::vector<float>& values) {
  w->put(uint32_t(values.size()), 32);
  w->put(0, 1);    // no subnormal normalisation
  w->put(7, 3);    // exp_length 8
  w->put(22, 5);   // fraction_length 23
  w->put(1, 8);    // offset 1: E = e - 1 + 1 = e
  // Each entry takes 1 + 8 + 23 bits; 1.0f gives the fields 0, 127 and 0.
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    w->put(bits >> 31, 1);
    w->put((bits >> 23) & 0xff, 8);
    w->put(bits & 0x7fffff, 23);
  }
}

std::string serialize(const caffe::NetParameter& net) { return net.SerializeAsString(); }

std::string textOf(const caffe::NetParameter& net) {
  std::string text;
  google::protobuf::TextFormat::PrintToString(net, &text);
  return text;
}

namespace {

using hpc::nxrwrapper::Executor;
using hpc::nxrwrapper::Layer;
using hpc::nxrwrapper::LayerParameter;
using hpc::nxrwrapper::Tensor;

class ProposalExecutor : public Executor {
 public:
  void run() override {
    // Truncates the input to whole rows and clamps it to 0..8, the size declared beforehand: 3.7
    // gives 3 rows with values 0 to 14, and a negative input gives no rows.
    const int rows = std::max(0, std::min(8, static_cast<int>(in->dataAs<float>()[0])));
    out->setShape(5, 1, 1, uint64_t(rows));  // W H C N
    for (int i = 0; i < rows * 5; ++i) out->dataAs<float>()[i] = float(i);
  }
  Tensor* in = nullptr;
  Tensor* out = nullptr;
};

class ProposalLayer : public Layer {
 public:
  void reshape() override { tops[0]->setShape(5, 1, 1, 8); }
  Executor* createExecutor(Executor* current) override {
    auto* e = dynamic_cast<ProposalExecutor*>(current);
    if (!e) e = new ProposalExecutor();
    e->in = bottoms[0];
    e->out = tops[0];
    return e;
  }
};

class ProposalParameter : public LayerParameter {
 public:
  void inferShapes() override { tops[0]->setShape(5, 1, 1, 8); }
};

class DoubleExecutor : public Executor {
 public:
  void run() override {
    for (uint64_t i = 0; i < n; ++i) y[i] = 2.f * x[i];
  }
  const float* x = nullptr;
  float* y = nullptr;
  uint64_t n = 0;
};

// Counts over all TestDouble layers and is not reset, so a test must compare the values before and
// after.
int g_doublePrepares = 0;

class DoubleLayer : public Layer {
 public:
  void prepare() override { ++g_doublePrepares; }
  Executor* createExecutor(Executor* current) override {
    auto* e = dynamic_cast<DoubleExecutor*>(current);
    if (!e) e = new DoubleExecutor();
    // These are raw data pointers, so they must be taken again after the tensors move or change
    // size.
    e->x = bottoms[0]->dataAs<float>();
    e->y = tops[0]->dataAs<float>();
    e->n = tops[0]->count();
    return e;
  }
};

}  // namespace

int doublePrepares() { return g_doublePrepares; }

void registerScriptedProposal(const std::string& type) {
  hpc::nxrwrapper::cpuLayerRegistry().replace(
      type, []() -> Layer* { return new ProposalLayer(); }, []() -> LayerParameter* { return new ProposalParameter(); });
}

void registerTestLayers() {
  // The static initialiser runs once per process, so later calls leave the registry alone.
  static bool done = [] {
    auto& r = hpc::nxrwrapper::cpuLayerRegistry();
    // The engine's own proposal layer gives way to the scripted one.
    registerScriptedProposal("RpnProposal");
    r.add("TestDouble", []() -> Layer* { return new DoubleLayer(); },
          []() -> LayerParameter* { return new LayerParameter(); });
    return true;
  }();
  (void)done;
}

}  // namespace nxr_test
