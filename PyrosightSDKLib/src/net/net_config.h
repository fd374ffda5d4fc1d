// Local address settings read from files beside the running executable: "bindip.txt" pins the command socket
// to one address, "enumip.txt" lists extra enumeration targets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brx {

constexpr size_t kMaxEnumTargets = 32;

// Folder of the running executable, with a trailing '/'; empty when it cannot be found.
std::string executableFolder();

// "%u.%u.%u.%u" at the start of `text`, each number below 256; 0 when absent. Wire form (first octet lowest).
uint32_t parseLeadingAddress(const std::string& text);

// The appointed address of a "bindip.txt" text: more than 6 bytes that begin with an address; else 0.
uint32_t parseBindIp(const std::string& text);

// The addresses of an "enumip.txt" text, one per line, at most 32.
std::vector<uint32_t> parseEnumIp(const std::string& text);

// Reads up to `limit` bytes of a file beside the executable; empty when missing.
std::string readBesideExecutable(const char* fileName, size_t limit);

// Dotted text of a wire-form address.
std::string ipText(uint32_t ip);

}  // namespace brx
