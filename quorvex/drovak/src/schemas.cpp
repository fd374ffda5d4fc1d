/*
 * Holds the schema texts as constants that live for the whole program, so their pointers need no
 * freeing. The keys must stay in step with the names that request processing reads and writes.
 * Including the header here matters: its extern declarations give these constants external
 * linkage, which a const at namespace scope does not have by default.
 */
#include "schemas.h"

namespace drovak {

// Only "model" is required. No minimum is set for max_batch_size, so the schema itself accepts 0
// and negative integers.
const char* const kConfigSchema = R"(
{
    "type":"object",
    "required":[
        "model"
    ],
    "properties":{
        "model":{
            "type":"string"
        },
        "max_batch_size":{
            "type":"integer"
        }
    }
}
)";

// An empty targets array is valid. The frame type is a reference into another schema document,
// which a validator must be able to resolve.
const char* const kRequestSchema = R"(
{
    "type":"object",
    "required":[
        "id",
        "targets"
    ],
    "properties":{
        "id":{
            "type":"integer"
        },
        "targets":{
            "type":"array",
            "items":{
                "type":"object",
                "required":[
                    "image",
                    "image_id"
                ],
                "properties":{
                    "image":{
                        "$ref":"quorvex_schema.json#/QVON_FRAME"
                    },
                    "image_id":{
                        "type":"integer"
                    }
                }
            }
        }
    }
}
)";

// Describes the successful response: result_item writes the six required keys of a target. The
// error response has no "targets" and so does not match this schema.
const char* const kResultSchema = R"(
{
    "type":"object",
    "required":[
        "id",
        "targets"
    ],
    "properties":{
        "failures":{
            "type":"array"
        },
        "id":{
            "type":"integer"
        },
        "targets":{
            "type":"array",
            "items":{
                "type":"object",
                "required":[
                    "confidence",
                    "id",
                    "image",
                    "image_id",
                    "label",
                    "roi"
                ],
                "properties":{
                    "confidence":{
                        "type":"number"
                    },
                    "id":{
                        "type":"integer"
                    },
                    "image":{
                        "$ref":"quorvex_schema.json#/QVON_FRAME"
                    },
                    "image_id":{
                        "type":"integer"
                    },
                    "label":{
                        "type":"integer"
                    },
                    "roi":{
                        "$ref":"quorvex_schema.json#/QVON_AREA2D"
                    },
                    "actionness":{
                        "type":"number"
                    }
                }
            }
        }
    }
}
)";

}  // namespace drovak
