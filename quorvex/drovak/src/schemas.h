// The detector's three JSON Schema texts (configuration, request, result), handed out unchanged by the
// annotator operations table.
#ifndef DROVAK_SCHEMAS_H
#define DROVAK_SCHEMAS_H

namespace drovak {

extern const char* const kConfigSchema;
extern const char* const kRequestSchema;
extern const char* const kResultSchema;

}  // namespace drovak

#endif
