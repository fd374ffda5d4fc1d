// The embedded configuration schema (JSON Schema draft-04). The SDK validator enforces "$ref", "type",
// "required", "properties", "enum", "items", "minItems" and "maxItems"; the other keywords document what the
// modules assume for callers.
#include "config_schema.h"

namespace Quorvex {
namespace Diviz {

// Only "modules" is required at the root, so {"modules": {}} meets this schema and "models" may be
// left out. The strings under "module" and in a model_list are plain text here: nothing in the
// schema ties them to an entry of "models", so a misspelt name is not caught by it. In JSON Schema
// a "default" is only an annotation; it puts no value into the configuration, so changing one here
// does not change what a module uses. The DEVODSCHEMA delimiter lets the JSON keep its quotes
// unescaped, and everything between the parentheses is part of the text.
const char* const k_config_schema_text = R"DEVODSCHEMA({
  "$schema": "http://json-schema.org/draft-04/schema#",
  "description": "Quorvex Diviz configure json schema",
  "definitions": {
    "module": {
      "type": "object",
      "properties": {
        "plugin": {
          "type": "string",
          "description": "plugin name"
        },
        "plugin_lib": {
          "type": "string",
          "description": "plugin.qvp"
        },
        "signature": {
          "type": "string",
          "default": ""
        },
        "model": {
          "type": "string"
        },
        "max_batch_size": {
          "type": "integer",
          "default": 1
        },
        "extra_cfg": {
          "type": "object",
          "default": {}
        },
        "net_option": {
          "type": "string",
          "description": "model backend"
        }
      },
      "required": [
        "plugin",
        "plugin_lib",
        "model"
      ],
      "additionalProperties": false
    },
    "bound": {
      "type": "object",
      "properties": {
        "min": {
          "type": "number",
          "default": -1000000
        },
        "max": {
          "type": "number",
          "default": 1000000
        }
      },
      "minProperties": 1,
      "additionalProperties": false
    },
    "model_list": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "minItems": 1
    }
  },
  "type": "object",
  "properties": {
    "modules": {
      "type": "object",
      "description": "modules to create, by name, with their settings",
      "properties": {
        "detect_track": {
          "type": "object",
          "description": "detect and track configs",
          "properties": {
            "detect": {
              "$ref": "#/definitions/model_list"
            },
            "detect_nms_thres": {
              "type": "number",
              "description": "threshold for nms of detect",
              "default": 0.3,
              "minimum": 0.0,
              "maximum": 1.0
            },
            "mot_tracker": {
              "type": "object",
              "description": "multi object tracking",
              "properties": {
                "drop_len": {
                  "type": "integer",
                  "description": "drop duration",
                  "default": 25,
                  "minimum": 0
                },
                "conf_decay": {
                  "type": "number",
                  "default": 0.85,
                  "minimum": 0.0
                }
              },
              "additionalProperties": false
            },
            "sot_tracker": {
              "type": "object",
              "description": "single object tracking",
              "properties": {
                "period": {
                  "type": "integer",
                  "default": 1,
                  "minimum": 1
                },
                "depatch": {
                  "type": "array",
                  "items": {
                    "type": "object",
                    "properties": {
                      "quorvex_id": {
                        "type": "integer"
                      },
                      "module": {
                        "type": "string"
                      }
                    },
                    "minItems": 1,
                    "required": [
                      "quorvex_id",
                      "module"
                    ]
                  }
                }
              },
              "required": [
                "depatch"
              ],
              "additionalProperties": false
            },
            "verify_checker": {
              "type": "object",
              "description": "verify checker for tracking",
              "properties": {
                "module": {
                  "type": "string"
                },
                "threshold": {
                  "type": "number",
                  "default": 0.4
                },
                "interval": {
                  "type": "integer",
                  "default": 1
                },
                "queue_size": {
                  "type": "integer",
                  "default": 1
                }
              },
              "additionalProperties": false
            }
          },
          "required": [
            "detect"
          ],
          "additionalProperties": false
        },
        "face_quality": {
          "type": "object",
          "description": "key for module，empty for no model",
          "properties": {
            "aligner": {
              "type": "string"
            },
            "illumination": {
              "type": "string"
            },
            "eyestate": {
              "type": "string"
            },
            "headpose": {
              "type": "string"
            },
            "mouth": {
              "type": "string"
            },
            "occlusion": {
              "type": "string"
            },
            "blur": {
              "type": "object",
              "properties": {
                "type": {
                  "type": "string",
                  "enum": [
                    "blur",
                    "face_blur",
                    "veskar"
                  ]
                },
                "module": {
                  "type": "string"
                }
              }
            }
          },
          "minProperties": 1,
          "additionalProperties": false
        },
        "liveness": {
          "type": "object",
          "properties": {
            "threshold": {
              "type": "number",
              "default": 0.95
            },
            "module": {
              "type": "string"
            }
          },
          "required": [
            "module"
          ],
          "additionalProperties": false
        },
        "face_feature": {
          "type": "object",
          "properties": {
            "threshold": {
              "type": "number",
              "default": 0.95
            },
            "topK": {
              "type": "integer",
              "default": 1,
              "minimum": 0
            },
            "module": {
              "type": "string"
            }
          },
          "required": [
            "module"
          ],
          "additionalProperties": false
        },
        "body_feature": {
          "type": "object",
          "properties": {
            "module": {
              "type": "string"
            }
          },
          "required": [
            "module"
          ],
          "additionalProperties": false
        },
        "face_filters": {
          "type": "object",
          "description": "filter config for face identity",
          "properties": {
            "face_size": {
              "$ref": "#/definitions/bound"
            },
            "quality": {
              "$ref": "#/definitions/bound"
            },
            "detect_confidence": {
              "$ref": "#/definitions/bound"
            },
            "align_confidence": {
              "$ref": "#/definitions/bound"
            },
            "blur": {
              "$ref": "#/definitions/bound"
            },
            "yaw": {
              "$ref": "#/definitions/bound"
            },
            "pitch": {
              "$ref": "#/definitions/bound"
            },
            "roll": {
              "$ref": "#/definitions/bound"
            },
            "type": {
              "type": "string",
              "enum": [
                "largest",
                "center",
                "none"
              ],
              "default": "none"
            }
          },
          "additionalProperties": false
        },
        "selector": {
          "type": "object",
          "description": "frame selector config",
          "properties": {
            "capacity": {
              "type": "integer",
              "description": "buffer capacity",
              "default": 1,
              "minimum": 1
            },
            "expand_ratio": {
              "type": "number",
              "description": "crop extend ratio",
              "default": 1,
              "minimum": 0
            },
            "max_size": {
              "type": "integer",
              "description": "resize to max_resize if larger than max_size",
              "default": 500,
              "minimum": 1
            },
            "crop_image": {
              "type": "boolean",
              "default": "false"
            },
            "keep_full_image": {
              "type": "boolean",
              "default": "false"
            }
          },
          "additionalProperties": false
        },
        "face_attribute": {
          "$ref": "#/definitions/model_list"
        },
        "classifier": {
          "$ref": "#/definitions/model_list"
        },
        "matcher": {
          "type": "object",
          "description": "no module for fast mode",
          "properties": {
            "module": {
              "type": "string"
            }
          },
          "additionalProperties": false
        },
        "action": {
          "type": "object",
          "properties": {
            "module": {
              "type": "string"
            },
            "frame_rate": {
              "type": "integer",
              "default": 25,
              "minimum": 2
            },
            "context_x": {
              "type": "number",
              "default": 0.2
            }
          },
          "additionalProperties": false
        },
        "body_landmark": {
          "type": "object",
          "description": "body landmark",
          "properties": {
            "module": {
              "type": "string"
            }
          },
          "required": [
            "module"
          ],
          "additionalProperties": false
        },
        "carplate": {
          "type": "object",
          "description": "key for module，empty for no model",
          "properties": {
            "carplate_detection": {
              "type": "string"
            },
            "carplate_keypoint": {
              "type": "string"
            },
            "text_detection": {
              "type": "string"
            },
            "text_recognition": {
              "type": "string"
            }
          },
          "required": [
            "carplate_detection",
            "carplate_keypoint",
            "text_detection",
            "text_recognition"
          ],
          "additionalProperties": false
        },
        "segmentor": {
          "type": "object",
          "description": "segmentor",
          "properties": {
            "module": {
              "type": "string"
            }
          },
          "required": [
            "module"
          ],
          "additionalProperties": false
        },
        "counter": {
          "type": "object",
          "description": "counter",
          "properties": {
            "module": {
              "type": "string"
            }
          },
          "required": [
            "module"
          ],
          "additionalProperties": false
        },
        "temperature": {
          "type": "object",
          "properties": {
            "single_size": {
              "type": "integer",
              "default": 5
            },
            "momentum": {
              "type": "number",
              "default": 0.6
            },
            "env_compensation": {
              "type": "boolean",
              "default": false
            },
            "max_temp": {
              "type": "number",
              "default": 37.2
            },
            "min_temp": {
              "type": "number",
              "default": 35.8
            },
            "env_size": {
              "type": "integer",
              "default": 50
            },
            "average_temp": {
              "type": "number",
              "default": 36.5
            }
          },
          "additionalProperties": false
        }
      }
    },
    "models": {
      "type": "object",
      "patternProperties": {
        "^.*$": {
          "anyOf": [
            {
              "$ref": "#/definitions/module"
            },
            {
              "type": "null"
            }
          ]
        }
      },
      "additionalProperties": false
    }
  },
  "required": [
    "modules"
  ]
})DEVODSCHEMA";

}  // namespace Diviz
}  // namespace Quorvex
