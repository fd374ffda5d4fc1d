// What the framework's source files share among themselves; nothing here is exported.
#pragma once

#include <string>
#include <vector>

#include "quorvex.h"

#define QV_LOG(level, ...) QUORVEX_LOGF((level), "", __VA_ARGS__)

namespace qv {

// Allocation hooks of the documents.
void* doc_alloc(size_t size);
void doc_free(void* ptr);
void* doc_realloc(void* ptr, size_t size);  // null when no reallocate hook is installed
bool doc_has_realloc();

char* doc_strdup(const char* text);
qvon_t* new_item(uint32_t type);
// Releases the extension objects held in an item and the siblings that follow it.
void release_ext_chain(qvon_t* item);
// Frees an item and the siblings that follow it, without releasing extension objects.
void delete_chain(qvon_t* item);

// Extension registry lookup.
const quorvex_ext_type_t* ext_type(uint8_t code);

// Base64 of the standard alphabet.
std::string base64_encode(const uint8_t* data, size_t size);
std::vector<uint8_t> base64_decode(const char* text, size_t size);

}  // namespace qv
