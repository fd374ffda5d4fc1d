// The parts of NetModelImpl that read description messages.
#include <cstring>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

namespace {

// Holds everything made by a build that may still fail. It has no destructor, so each failing path
// must call destroy(); inputs only refer to entries of blobs.
struct BuildLists {
  std::vector<BlobDesc*> blobs;
  std::vector<BlobDesc*> inputs;
  std::vector<LayerParameter*> params;
  void destroy() {
    for (LayerParameter* p : params) delete p;
    for (BlobDesc* b : blobs) delete b;
    params.clear();
    blobs.clear();
    inputs.clear();
  }
};

}  // namespace

// Creates the declared inputs first, then walks the layers in order and links them to blobs by
// name. All objects stay in a local list until the end, so a failed build leaves the model's own
// lists untouched.
bool NetModelImpl::buildFromDescription(const caffe::NetParameter& net) {
  if (net.input_dim_size() > 0 && net.input_shape_size() > 0) {
    NXR_LOG_ERR("You cannot specify \"input_dim\" and \"input_shape\" at one time.\n");
    return false;
  }
  // The flat form carries four values per input, so two inputs need exactly 8.
  if (net.input_dim_size() > 0 && net.input_dim_size() != 4 * net.input_size()) {
    NXR_LOG_ERR("input_size: %d, input_dim_size: %d\n", net.input_size(), net.input_dim_size());
    return false;
  }
  if (net.input_shape_size() > 0 && net.input_shape_size() != net.input_size()) {
    NXR_LOG_ERR("input size and input shape do not equal.\n");
    return false;
  }

  BuildLists made;
  // Lets findBlob() see the blobs made so far.
  building_ = &made.blobs;
  // building_ points at a local and must be reset before leaving. Returning false lets callers
  // write return fail().
  auto fail = [&]() {
    building_ = nullptr;
    made.destroy();
    return false;
  };
  auto newBlob = [&](const std::string& name) {
    auto* b = new BlobDesc(name);
    b->desc().dataType = static_cast<int32_t>(options.dataType);
    b->desc().format = static_cast<int32_t>(options.blobLayout);
    // Listed at once, so destroy() frees the blob if a later step fails.
    made.blobs.push_back(b);
    return b;
  };

  try {
    for (int i = 0; 4 * i < net.input_dim_size(); ++i) {
      const std::string& name = net.input(i);
      if (findBlob(name)) {
        NXR_LOG_ERR("Duplicate input specified: %s\n", name.c_str());
        return fail();
      }
      int64_t nchw[4];
      for (int k = 0; k < 4; ++k) nchw[k] = net.input_dim(4 * i + k);
      // Checked before the casts to unsigned, where a negative dimension would turn into a huge
      // one.
      if (!saneShape(nchw, 4)) {
        NXR_LOG_ERR("Invalid input shape of %s.\n", name.c_str());
        return fail();
      }
      BlobDesc* b = newBlob(name);
      // The message lists batch first while setShape() takes width first: 1, 3, 224, 320 becomes
      // setShape(320, 224, 3, 1).
      b->setShape(uint64_t(nchw[3]), uint64_t(nchw[2]), uint64_t(nchw[1]), uint64_t(nchw[0]));
      made.inputs.push_back(b);
    }
    for (int i = 0; i < net.input_shape_size(); ++i) {
      const std::string& name = net.input(i);
      if (findBlob(name)) {
        NXR_LOG_ERR("Duplicate input specified: %s\n", name.c_str());
        return fail();
      }
      const caffe::BlobShape& shape = net.input_shape(i);
      int d = shape.dim_size();
      if (d < 1 || d > 4) {
        NXR_LOG_ERR("Invalid dim size: %d of shape.\n", d);
        return fail();
      }
      // Missing trailing dimensions count as 1: a shape of 2, 10 means batch 2 with 10 channels,
      // height 1 and width 1.
      int64_t nchw[4] = {1, 1, 1, 1};
      for (int k = 0; k < d; ++k) nchw[k] = shape.dim(k);
      if (!saneShape(nchw, 4)) {
        NXR_LOG_ERR("Invalid input shape of %s.\n", name.c_str());
        return fail();
      }
      BlobDesc* b = newBlob(name);
      b->setShape(uint64_t(nchw[3]), uint64_t(nchw[2]), uint64_t(nchw[1]), uint64_t(nchw[0]));
      made.inputs.push_back(b);
    }

    for (const caffe::LayerParameter& layer : net.layer()) {
      // Data layers get no parameter object; each of their tops becomes a network input, and all
      // tops of one layer share the same shape.
      if (layer.type() == "MemoryData" || layer.type() == "Data") {
        const caffe::MemoryDataParameter& m = layer.memory_data_param();
        int64_t nchw[4] = {m.batch_size(), m.channels(), m.height(), m.width()};
        if (!saneShape(nchw, 4)) {
          NXR_LOG_ERR("Invalid input shape of %s.\n", layer.name().c_str());
          return fail();
        }
        for (const std::string& top : layer.top()) {
          if (findBlob(top)) {
            NXR_LOG_ERR("Duplicated input specified: %s.\n", top.c_str());
            return fail();
          }
          BlobDesc* b = newBlob(top);
          b->setShape(uint64_t(nchw[3]), uint64_t(nchw[2]), uint64_t(nchw[1]), uint64_t(nchw[0]));
          made.inputs.push_back(b);
        }
        continue;
      }
      LayerParameter* p = createLayerParameter(layer.type(), 0);
      if (!p) {
        NXR_LOG_ERR("layer type is not registered, which type and name are %s, %s\n", layer.type().c_str(),
                    layer.name().c_str());
        return fail();
      }
      // Listed before anything else can fail, so that destroy() also frees this one.
      made.params.push_back(p);
      p->model = this;
      p->name = layer.name();
      p->type = layer.type();
      for (const std::string& bottom : layer.bottom()) {
        // A bottom must be an input or the top of an earlier layer, so the description has to list
        // layers in execution order.
        BlobDesc* b = findBlob(bottom);
        if (!b) {
          NXR_LOG_ERR("Inexistent bottom blob: %s\n", bottom.c_str());
          return fail();
        }
        p->bottoms.push_back(b);
      }
      for (const std::string& top : layer.top()) {
        // An existing blob is reused, which is how an in-place layer gets the same tensor as
        // bottom and top.
        BlobDesc* b = findBlob(top);
        if (!b) b = newBlob(top);
        p->tops.push_back(b);
      }
      // Bottoms and tops are already linked when these hooks run. Both branches keep one order:
      // quantize entries, weight setup, then settings.
      if (layerReading == LayerReading::kFieldNames) {
        const MessageFieldView view(layer);
        applyQuantizeParamsFromView(p, view);
        p->initWeights();
        p->parseFields(view);
      } else {
        applyQuantizeParams(p, layer);
        p->initWeights();
        p->parse(layer);
      }
    }
  } catch (...) {
    // Frees the partial build, then passes the exception on; NetModel::load() logs it.
    fail();
    throw;
  }

  building_ = nullptr;
  // The swaps hand ownership to the model, leaving nothing in the local lists that the new model
  // uses.
  blobs.swap(made.blobs);
  inputs.swap(made.inputs);
  layerParams.swap(made.params);
  return true;
}

namespace {

// All blob values of one weight layer in blob order; false when they would exceed the limit.
bool collectLayerWeights(const caffe::LayerParameter& layer, std::vector<float>* out) {
  // Summed first, so the limit is tested before memory is reserved.
  uint64_t total = 0;
  for (const caffe::BlobProto& blob : layer.blobs()) total += static_cast<uint64_t>(blob.data_size());
  if (total > kMaxElements) return false;
  out->clear();
  out->reserve(total);
  for (const caffe::BlobProto& blob : layer.blobs()) out->insert(out->end(), blob.data().begin(), blob.data().end());
  return true;
}

}  // namespace

// Needs the shapes already inferred, since weightCount() is compared with what the file gives.
// Float models match layers by name directly; other data types go through a table.
bool NetModelImpl::assignWeights(const caffe::NetParameter& weights) {
  if (options.dataType != kFloat32) {
    std::map<std::string, std::vector<float>> table;
    for (const caffe::LayerParameter& layer : weights.layer()) {
      if (layer.name().empty()) continue;
      std::vector<float> values;
      // A layer over the limit is left out of the table. For a repeated name the last one stays,
      // while the float path below takes the first.
      if (collectLayerWeights(layer, &values)) table[layer.name()] = std::move(values);
    }
    return assignWeightsFromMap(table);
  }
  for (LayerParameter* p : layerParams) {
    uint64_t need = p->weightCount();
    if (need == 0) continue;
    const caffe::LayerParameter* match = nullptr;
    for (const caffe::LayerParameter& layer : weights.layer()) {
      if (layer.name() == p->name) {
        match = &layer;
        break;
      }
    }
    if (!match) {
      NXR_LOG_ERR("Model not found, but required: %zu %s\n", static_cast<size_t>(need), p->name.c_str());
      return false;
    }
    // A single blob is already contiguous, so no joined copy is needed.
    if (match->blobs_size() == 1) {
      const caffe::BlobProto& blob = match->blobs(0);
      if (static_cast<uint64_t>(blob.data_size()) != need) {
        NXR_LOG_ERR("Model given: %d, but required: %zu %s\n", blob.data_size(), static_cast<size_t>(need),
                    p->name.c_str());
        return false;
      }
      p->bindWeights(blob.data().data());
      continue;
    }
    std::vector<float> values;
    uint64_t given = 0;
    // Several blobs are joined in blob order: 432 filter values and 16 biases match a need of 448.
    // A layer without blobs also lands here and fails, as 0 given never equals a nonzero need.
    for (const caffe::BlobProto& blob : match->blobs()) given += static_cast<uint64_t>(blob.data_size());
    if (given != need || !collectLayerWeights(*match, &values)) {
      NXR_LOG_ERR("Model given: %zu, but required: %zu %s\n", static_cast<size_t>(given),
                  static_cast<size_t>(need), p->name.c_str());
      return false;
    }
    // The joined buffer ends with this iteration, so the pointer is good only during the call.
    p->bindWeights(values.data());
  }
  return true;
}

}  // namespace hpc::nxrwrapper
