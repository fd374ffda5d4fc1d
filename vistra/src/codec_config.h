// Reading the small JSON configurations of the facade's video source and image codecs.
#ifndef VISTRA_CODEC_CONFIG_H
#define VISTRA_CODEC_CONFIG_H

#include <string>

namespace vistra {

// The text members `first` (and `second` when given) of a JSON object; a member that is not a string reads
// as "". 0; -1 after "Failed to parse config\n" for a text that does not parse; -2 when the document is no
// object or lacks a member (the caller writes its own message).
int codec_config_members(const char* json, const char* first, std::string* first_value, const char* second = nullptr,
                         std::string* second_value = nullptr);

}  // namespace vistra

#endif
