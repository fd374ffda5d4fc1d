/*
 * Builds and tears down one detector. Opening runs from the configuration to the model, its
 * parameters, the proposal network, the optional second-stage and filter networks and last the
 * frame pool; later steps use what earlier ones settled, above all the input memory type and the
 * batch limit. Local owners hold everything until the end, so an early return frees what was
 * built. Success hands a raw pointer to the caller, who gives it back through close_instance.
 */
#include "detector_instance.h"

#include <algorithm>
#include <string>

#include "annotator_config.h"
#include "drovak_log.h"
#include "quorvex_frame.h"
#include "quorvex_model.h"
#include "qvon.h"

namespace drovak {
namespace {

struct ModelDeleter {
  void operator()(quorvex_model_t* model) const { quorvex_model_unload(&model); }
};
using ModelRef = std::unique_ptr<quorvex_model_t, ModelDeleter>;

// The configuration text of a network: "extra_cfg" (when given) with "max_batch_size" added unless present.
std::string network_config(const qvon_t* config, int64_t batch) {
  if (!qvon_is_object(config)) return "{}";
  const qvon_t* extra = qvon_get_object_item(config, "extra_cfg");
  // Works on a duplicate, since the same "extra_cfg" serves both the proposal and the second-stage
  // network with different batch sizes.
  qvon_t* object = extra ? qvon_duplicate(extra, 1) : qvon_create_object();
  if (qvon_is_object(object)) {
    // A batch size already in "extra_cfg" wins over the computed one; the error line does not stop
    // the open.
    if (qvon_get_object_item(object, "max_batch_size")) {
      DROVAK_ERR("Key exists: %s!\n", "max_batch_size");
    } else {
      qvon_add_item_to_object(object, "max_batch_size", qvon_create_int(batch));
    }
  }
  char* text = qvon_print(object, 0);
  std::string out = text ? text : "";
  qvon_free_string(&text);
  qvon_deep_delete(&object);
  return out;
}

// False when the network has no "data" input, or when the query, the reshape or the prepare fails.
// The tensor keeps its data type and gets a contiguous layout for the new extents.
bool size_input(NeuralNetwork& net, const uint64_t extents[4]) {
  const auto it = net.inputs().find("data");
  if (it == net.inputs().end() || !net.handle()) return false;
  quorvex_tensor_shape_t info{};
  if (quorvex_nn_tensor_info(net.handle(), it->second.c_str(), &info) != 0) return false;
  quorvex_tensor_shape_t shape{};
  quorvex_tensor_generate_contiguous_shape(&shape, info.data_type, 4, extents);
  return quorvex_nn_reshape(net.handle(), it->second.c_str(), &shape) == 0 && quorvex_nn_prepare(net.handle()) == 0;
}

// A missing tensor or one without a buffer counts as host memory.
uint32_t mem_type_of(const Tensor& t) { return t && t->buffer ? quorvex_buffer_mem_type(t->buffer) : QUORVEX_MEM_HOST; }

void* fail_model() {
  DROVAK_ERR("Model initialization error!\n");
  return nullptr;
}

}  // namespace

DetectorInstance::~DetectorInstance() {
  // The buffer and the pool are raw handles that need freeing by hand. Resetting the networks
  // here, instead of leaving them to member destruction after this body, lets them go before the
  // pool.
  rpn.reset();
  if (!parameters.single_stage) det.reset();
  quorvex_buffer_free(&work_buffer);
  filter.reset();
  quorvex_mempool_free(&image_pool);
}

void* open_instance(const char* config_text) {
  AnnotatorConfig config;
  if (!read_annotator_config(config_text, &config)) return nullptr;
  quorvex_model_t* raw = nullptr;
  if (quorvex_model_load(config.model.c_str(), &raw) != 0 || !raw) return nullptr;
  // Declared before the detector, so on a failed open the networks are destroyed before the model
  // is unloaded.
  ModelRef model(raw);
  const std::string parameters = read_model_text(model.get(), "parameters.json");

  std::unique_ptr<DetectorInstance> d(new DetectorInstance);
  d->write_without_resize = config.write_without_resize;
  if (!parse_parameters(&d->parameters, parameters)) {
    DROVAK_ERR("parse parameters.json error!\n");
    return nullptr;
  }
  DetectorParameters& p = d->parameters;
  d->channels = p.input_image_format == "GREY" ? 1 : 3;

  d->rpn.reset(new NeuralNetwork(model.get(), "rpn", network_config(config.document, config.requested_batch)));
  if (!d->rpn->handle()) return fail_model();
  // A threshold in the configuration overrides the one read from the model's "filter" section.
  if (const qvon_t* t = qvon_get_object_item(config.document, "filter_thres"))
    p.high_score_threshold = static_cast<float>(qvon_get_double(t));
  const uint64_t short_side = static_cast<uint64_t>(std::max<int64_t>(p.short_side, 1));
  const uint64_t long_side = static_cast<uint64_t>(std::max<int64_t>(p.long_side, 1));
  // Batch, channels, height, width: the short side is the height.
  uint64_t extents[4] = {1, d->channels, short_side, long_side};
  if (!size_input(*d->rpn, extents)) return fail_model();
  d->input_mem_type = mem_type_of(d->rpn->GetTensor("data"));
  // The memory type is read from the tensor after size_input has prepared it. On the host the
  // input then becomes a square of the long side: 600 by 1000 is reshaped to 1000 by 1000.
  if (d->input_mem_type == QUORVEX_MEM_HOST && !p.all_in_one) {
    extents[2] = long_side;
    if (!size_input(*d->rpn, extents)) return fail_model();
  }
  const int32_t limit = d->rpn->Properties();
  // With -1 the requested batch stands. Otherwise the network's limit caps a batch the
  // configuration gave, so 4 against 8 yields 4, and it replaces the default when none was given.
  if (limit == -1) d->batch_limit = config.requested_batch;
  else if (config.batch_given) d->batch_limit = std::min(limit, config.requested_batch);
  else d->batch_limit = limit;

  if (!p.single_stage) {
    quorvex_tensor_shape_t shared{};
    if (Tensor t = d->rpn->GetTensor("shared_rpn_layer")) shared = t->shape;
    // Sized for the kept proposals of a whole batch: a keep limit of 300 and a batch of 8 ask for
    // 2400.
    const std::string det_config =
        network_config(config.document, p.keep_limit * static_cast<int64_t>(d->batch_limit));
    d->det.reset(new NeuralNetwork(model.get(), "det", det_config));
    if (!d->det->handle()) return fail_model();
    const auto it = d->det->inputs().find("data");
    if (it == d->det->inputs().end() || quorvex_nn_reshape(d->det->handle(), it->second.c_str(), &shared) != 0 ||
        quorvex_nn_prepare(d->det->handle()) != 0)
      return fail_model();
  }
  if (p.filter_enabled) {
    d->filter.reset(new NeuralNetwork(model.get(), "filter", ""));
    if (!d->filter->handle()) return fail_model();
  }

  d->input_width = static_cast<int32_t>(long_side);
  d->input_height = static_cast<int32_t>(short_side);
  if (d->input_mem_type == QUORVEX_MEM_HOST) {
    // Set after the second stage was configured, whose batch size therefore still comes from the
    // earlier limit.
    d->batch_limit = 1;
    d->input_height = d->input_width;
  }
  const int64_t frame_size = quorvex_frame_inferred_size(QUORVEX_PIX_FMT_RGB24, d->input_width, d->input_height, nullptr);
  // Capacity for two frames per image of the batch, in the memory type of the network's input. A
  // frame size that is not positive gives no pool, and the open fails.
  d->image_pool = frame_size > 0 ? quorvex_mempool_alloc(d->input_mem_type,
                                                         static_cast<uint64_t>(d->batch_limit) * frame_size * 2,
                                                         static_cast<uint64_t>(frame_size), 0)
                                 : nullptr;
  if (!d->image_pool) {
    DROVAK_ERR("Can not alloc image memory when call quorvex_frame_pool_alloc.\n");
    return nullptr;
  }
  return d.release();
}

void close_instance(DetectorInstance* instance) { delete instance; }

OutputReader output_reader(DetectorInstance* d, const NeuralNetwork& net, const char* name) {
  // The map entry is created on first use, and std::map keeps its address when others are added,
  // so the reader's pointer stays valid.
  return OutputReader(net, name, &d->host_outputs[name], &d->output_faults);
}

}  // namespace drovak
