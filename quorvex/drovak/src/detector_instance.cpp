#include "detector_instance.h"

#include <memory>
#include <string>

#include "annotator_config.h"
#include "detection_parameters.h"
#include "drovak_log.h"
#include "quorvex_model.h"
#include "qvon.h"

namespace drovak {
namespace {

struct ModelDeleter {
  void operator()(quorvex_model_t* model) const { quorvex_model_unload(&model); }
};
using ModelRef = std::unique_ptr<quorvex_model_t, ModelDeleter>;

// A missing entry reads as an empty text.
std::string read_model_text(quorvex_model_t* model, const char* name) {
  const uint64_t size = quorvex_model_file_size(model, name);
  if (size == 0) return {};
  std::string text(size, '\0');
  uint64_t got = size;
  if (quorvex_model_get_file(model, name, text.data(), &got) != 0) return {};
  text.resize(got);
  return text;
}

}  // namespace

void* open_instance(const char* config_text) {
  AnnotatorConfig config;
  if (!read_annotator_config(config_text, &config)) return nullptr;
  quorvex_model_t* raw = nullptr;
  if (quorvex_model_load(config.model.c_str(), &raw) != 0 || !raw) return nullptr;
  ModelRef model(raw);  // held only while open runs
  const std::string parameters = read_model_text(model.get(), "parameters.json");

  std::unique_ptr<DetectorInstance> instance(new DetectorInstance);
  instance->write_without_resize = config.write_without_resize;
  if (!parse_parameters(&instance->parameters, parameters)) {
    DROVAK_ERR("parse parameters.json error!\n");
    return nullptr;
  }
  instance->channels = instance->parameters.input_image_format == "GREY" ? 1 : 3;
  // The networks are not built yet: no instance can be completed.
  DROVAK_ERR("Model initialization error!\n");
  close_instance(instance.release());
  return nullptr;
}

void close_instance(DetectorInstance* instance) { delete instance; }

}  // namespace drovak
