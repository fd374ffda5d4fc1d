/* Schema validation of qvon documents: a fixed subset of JSON Schema draft-04 ("$ref" with "definitions",
 * "allOf", "type", "enum", "required", "properties", "maxItems", "minItems", "items") plus the type names of
 * the extension objects ("QVON_FRAME" ...). Every other keyword is ignored. */
#ifndef QVON_SCHEMA_H
#define QVON_SCHEMA_H

#include "qvon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The validator is the parsed schema with its references resolved; the caller deletes it with
 * qvon_deep_delete. Null when the text does not parse or a reference cannot be resolved. */
qvon_t* qvon_schema_build(const char* schema_text);
/* 0 when the document matches the schema (a validator or any schema item inside one), -4 otherwise. */
int qvon_schema_validate(const qvon_t* schema, const qvon_t* document);

#ifdef __cplusplus
}
#endif

#endif
