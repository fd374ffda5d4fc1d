// A network's policy entry (extra.txt) and the configuration text beside it (its algorithm table, Base64 inside
// qvon inside Base64), read from memory or from a folder, with the entry name the caller gives.
// Input: byte 0 (bit 0: a folder, bit 1: the name comes from the input); 16-bit lengths with the extra.txt
// bytes, the configuration text and the text description (none: a one-layer network); with bit 1 a length byte
// and the name; the rest is the weights entry.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "backend_log.h"
#include "network_ops.h"
#include "network_setup.h"

namespace {
void quiet(int, const char*) {}

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  std::string take(size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
  size_t length(int bytes) {
    size_t n = 0;
    for (int i = 0; i < bytes && at < size; ++i) n |= size_t(data[at++]) << (8 * i);
    return n;
  }
};

const char kOneLayer[] =
    "input: \"data\" input_dim: 1 input_dim: 1 input_dim: 4 input_dim: 4\n"
    "layer { name: \"l\" type: \"Clip\" bottom: \"data\" top: \"y\" }\n";

// The folder the entries are written to, made once; the name's own folders are made under it as needed.
const std::string& folder() {
  static const std::string root = [] {
    char name[] = "/tmp/pyro-nxr-extra-XXXXXX";
    return std::string(mkdtemp(name) ? name : "");
  }();
  return root;
}

bool writeEntry(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return bool(out.write(bytes.data(), std::streamsize(bytes.size())));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  quorvex_nxr::setLogSink(quiet);
  Input in{data, size};
  const uint8_t flags = data[in.at++];
  const std::string extraTxt = in.take(in.length(2));
  const std::string config = in.take(in.length(2));
  std::string description = in.take(in.length(2));
  if (description.empty()) description = kOneLayer;
  std::string name = "n";
  if (flags & 2) name = in.take(in.length(1));
  const std::string weights = in.take(size);

  quorvex_nxr::NetHandle handle;
  if (flags & 1) {
    // Entries as files: only a plain one-part name is written out; any other is read as it stands.
    if (folder().empty()) return 0;
    const bool plain = !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
                       name.find('\0') == std::string::npos;
    const std::string dir = folder() + "/" + (plain ? name : "n");
    ::mkdir(dir.c_str(), 0700);
    if (!writeEntry(dir + "/rel.prototxt", description) || !writeEntry(dir + "/extra.txt", extraTxt) ||
        !writeEntry(dir + "/model.bin", weights))
      return 0;
    quorvex_nxr::FolderEntries entries(folder());
    if (quorvex_nxr::setupNetwork(handle, &entries, name, config) && quorvex_nxr::prepareNetwork(handle) == 0)
      quorvex_nxr::forwardNetwork(handle);
    ::unlink((dir + "/rel.prototxt").c_str());
    ::unlink((dir + "/extra.txt").c_str());
    ::unlink((dir + "/model.bin").c_str());
    ::rmdir(dir.c_str());
  } else {
    quorvex_nxr::MemoryEntries entries;
    entries.files[name + "/rel.prototxt"] = description;
    entries.files[name + "/extra.txt"] = extraTxt;
    entries.files[name + "/model.bin"] = weights;
    if (quorvex_nxr::setupNetwork(handle, &entries, name, config) && quorvex_nxr::prepareNetwork(handle) == 0)
      quorvex_nxr::forwardNetwork(handle);
  }
  return 0;
}
