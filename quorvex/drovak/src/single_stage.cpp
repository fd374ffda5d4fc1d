/*
 * Runs one network on one frame at one scale pair and decodes its outputs. The order is fixed:
 * reshape the input, prepare, fetch the input tensor, fill it, run, decode. Ratios are written
 * before the run, while the boxes are left in network-input coordinates for the caller to map.
 */
#include "single_stage.h"

#include <cstring>

#include "detector_instance.h"
#include "drovak_log.h"
#include "image_preparation.h"
#include "proposal_decoding.h"
#include "quorvex_aux.h"

namespace drovak {

// Must follow a forward run, as it reads the outputs currently held. If they cannot be gathered,
// `list` is left as it was.
void decode_image_outputs(DetectorInstance* d, int32_t width, int32_t height, std::vector<DetectionBox>* list) {
  LevelTables tables;
  if (!gather_proposal_outputs(output_reader(d, *d->rpn, "rpn"), d->parameters, &tables)) return;
  decode_class_boxes(tables, &d->parameters, width, height, list);
}

void detect_single_stage(DetectorInstance* d, const quorvex_frame_t* frame, size_t scale_index, float* ratio_y,
                         float* ratio_x, std::vector<DetectionBox>* list) {
  if (!d || !d->rpn || !d->rpn->handle() || !frame) return;
  NeuralNetwork& rpn = *d->rpn;
  Tensor data = rpn.GetTensor("data");
  const uint32_t data_type = data ? data->shape.data_type : QUORVEX_DT_FLOAT32;
  // Only the element type was wanted; the reference is dropped so that it is not held across the
  // reshape.
  data.reset();

  ResizeResult size;
  if (!compute_resize(d->parameters, scale_index, frame->width, frame->height, &size)) return;
  quorvex_tensor_shape_t shape{};
  const uint64_t extents[4] = {1, d->channels, static_cast<uint64_t>(size.height), static_cast<uint64_t>(size.width)};
  quorvex_tensor_generate_contiguous_shape(&shape, data_type, 4, extents);
  rpn.ReshapeInput("data", shape);

  int32_t words[5] = {};
  const int32_t status = quorvex_nn_get_properties(rpn.handle(), reinterpret_cast<quorvex_nn_properties*>(words));
  if (status != 0) {
    DROVAK_ERR("NeuralNetwork::Properties() failed, error code: %d.\n", status);
    words[0] = 0;  // unknown: keep the frame's aspect ratio
  }
  quorvex_nn_prepare(rpn.handle());
  data = rpn.GetTensor("data");
  if (!data) return;

  const TargetSize target = single_network_target(d->write_without_resize, frame->width, frame->height, size.width,
                                                  size.height, words[0]);
  // An unscaled frame is written pixel for pixel, so box x 100 is frame x 100; with an inverse
  // ratio of 2 it would map to 200.
  const float ratio = target.unscaled ? 1.0f : size.inverse_ratio;
  *ratio_y = ratio;
  *ratio_x = ratio;

  quorvex_frame_t* source = const_cast<quorvex_frame_t*>(frame);  // only read by the transform
  const quorvex_rect_t region{0, 0, frame->width, frame->height};
  const quorvex_frame_size_t target_size{target.width, target.height};
  // The request stores pointers to locals and to the input tensor, which must all stay alive until
  // the preprocess call returns.
  quorvex_transform_param_t request{};
  request.tensor = data.get();
  request.color_type = d->channels == 1 ? QUORVEX_TRANSFORM_GREY : QUORVEX_TRANSFORM_BGR;
  request.flags = QUORVEX_TRANSFORM_CROP_RESIZE;
  request.count = 1;
  request.frames = &source;
  request.regions = &region;
  request.target_sizes = &target_size;
  std::memcpy(request.mean, d->parameters.mean, sizeof(request.mean));
  std::memcpy(request.std, d->parameters.std, sizeof(request.std));
  request.pad_values = d->parameters.pad;
  request.scratch = &d->work_buffer;
  quorvex_nn_preprocess(rpn.handle(), &request);
  quorvex_nn_forward(rpn.handle());
  decode_image_outputs(d, size.width, size.height, list);
}

}  // namespace drovak
