// The pipeline configuration's schema text: {"modules": {name: settings}, "models": {name: model entry}}.
#ifndef DEVOD_CONFIG_SCHEMA_H
#define DEVOD_CONFIG_SCHEMA_H

namespace Quorvex {
namespace Diviz {

extern const char* const k_config_schema_text;

}  // namespace Diviz
}  // namespace Quorvex

#endif
