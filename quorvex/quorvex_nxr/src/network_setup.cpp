/*
 * Builds a ready-to-prepare network from a model's entries. setupNetwork reads the description,
 * weights and policy through ModelEntries; each entry's bytes go to a callback that fills the
 * shared LoadContext. It then creates the engine model, chooses the algorithms, loads the messages
 * and initialises the net. The description must be read before the weights, because half-precision
 * records are matched to its layers.
 */
#include "network_setup.h"

#include <cstring>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "algo_policy.h"
#include "backend_log.h"
#include "base64.h"
#include "caffe/proto/caffe.pb.h"
#include "compressed_blobs.h"
#include "half_weights.h"
#include "message_parsing.h"
#include "qvon.h"

namespace quorvex_nxr {

using hpc::nxrwrapper::ModelOptions;
using hpc::nxrwrapper::Net;
using hpc::nxrwrapper::NetModel;

// The callback's result becomes the result of the read; the bytes it sees belong to the map.
int32_t MemoryEntries::read(const std::string& entry, const Callback& callback) {
  auto it = files.find(entry);
  if (it == files.end()) return kEntryFileNotFound;
  return callback(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
}

// Compares whole path components: "a/../b" is refused, while "a..b" is an ordinary name.
int32_t FolderEntries::read(const std::string& entry, const Callback& callback) {
  std::stringstream parts(entry);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (part == "..") return kEntryFileNotFound;
  // Only a regular file is an entry: a name that leads to a folder (or a device) is none, and reading one
  // would throw out of the stream.
  const std::string path = root_ + "/" + entry;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kEntryFileNotFound;
  std::string bytes;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kEntryFileNotFound;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return kEntryFileNotFound;  // a read error of the disk
  }
  return callback(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int32_t onBinaryDescription(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  return parseBinaryMessage(ctx.description, bytes, count, kStandardTotalLimit) ? 0 : kEntryParseFailed;
}

// Any non-empty text counts as found: after a syntax error the fields read so far remain and the
// result is still 0.
int32_t onTextDescription(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  parseTextMessage(ctx.description, bytes, count);
  return 0;
}

int32_t onWeightsFile(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  // Four tag bytes and two more form the header; bit 1 of the last must be set, and the records
  // start at byte 6.
  if (count >= 6 && std::memcmp(bytes, "VYMF", 4) == 0) {
    if (!(bytes[5] & 2)) {
      backendLog(4, "Illegal half compressed model!\n");
      return kEntryParseFailed;
    }
    bool ok = readHalfPrecisionWeights(ctx.description, bytes + 6, count - 6);
    // The records were read into the description's layers, so the whole message is copied to serve
    // as the weights, even after a failed read.
    ctx.weights->CopyFrom(*ctx.description);
    return ok ? 0 : kEntryParseFailed;
  }
  bool parsed = parseLargeMessage(ctx.weights, bytes, count);
  if (!parsed) backendLog(4, "Can not parse proto!\n");
  // Runs even after a failed parse, on whatever was read; 0 is returned only when both steps
  // succeed.
  if (!expandCompressedBlobs(ctx.weights)) {
    // A half-decoded weights message is never used: the layers that need weights then fail to load.
    ctx.weights->Clear();
    return kEntryParseFailed;
  }
  return parsed ? 0 : kEntryParseFailed;
}

int32_t onExtraText(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  // The whole content must equal a name, so a trailing line break makes it unknown and gives the
  // default 1.
  ctx.policy = parseAlgoPolicy(std::string(reinterpret_cast<const char*>(bytes), count));
  return 0;
}

namespace {

// The member of an object with that key; none for anything else.
const qvon_t* qvon_member(const qvon_t* item, const char* key) {
  return qvon_is_object(item) ? qvon_get_object_item(item, key) : nullptr;
}

// The text of a string member; empty for a member that is not a string.
std::string textOf(const qvon_t* item) {
  const char* text = qvon_get_string(item);
  return text ? std::string(text) : std::string();
}

}  // namespace

bool setupNetwork(NetHandle& handle, ModelEntries* entries, const std::string& name, const std::string& extra) {
  if (!entries || name.empty()) return false;
  caffe::NetParameter description, weights;
  LoadContext ctx{&description, &weights, 1};
  // Binds the context to a handler, giving the two-argument form that read expects.
  auto with = [&](int32_t (*fn)(LoadContext&, const uint8_t*, std::size_t)) {
    return [&ctx, fn](const uint8_t* b, std::size_t n) { return fn(ctx, b, n); };
  };
  // Both forms are tried. Parsing text clears the message first, so a non-empty text description
  // replaces the binary one; setup stops only if neither succeeds.
  int32_t binary = entries->read(name + "/rel.prototxt.bin", with(onBinaryDescription));
  int32_t text = entries->read(name + "/rel.prototxt", with(onTextDescription));
  if (binary != 0 && text != 0) return false;
  // The results of these two reads are not checked: without weights the message stays empty and
  // load decides, and without a policy entry ctx.policy stays 1.
  entries->read(name + "/model.bin", with(onWeightsFile));
  entries->read(name + "/extra.txt", with(onExtraText));

  handle.model = std::make_unique<NetModel>();
  ModelOptions options;
  options.dataType = 101;
  options.deviceKind = 1;
  options.threadCount = 1;
  if (!handle.model->create(options)) return false;

  // Both configuration texts are qvon documents: a byte-order mark is skipped, text after the object ignored.
  std::string algorithms;
  if (!extra.empty()) {
    qvon_t* doc = qvon_parse(extra.c_str());
    const qvon_t* own = qvon_member(doc, "quorvex_nxr");
    const qvon_t* algos = qvon_member(own, "algorithms");
    if (qvon_is_string(algos)) algorithms = textOf(algos);
    const qvon_t* policy = qvon_member(own, "algo_policy");
    // Runs after extra.txt was read, so a policy given here overrides that one.
    if (qvon_is_string(policy)) ctx.policy = parseAlgoPolicy(textOf(policy));
    // The texts were copied into std::string, so nothing refers to the document once it is
    // deleted.
    qvon_deep_delete(&doc);
  }
  // Policy and algorithm text are alternatives: with a non-empty "algorithms" member the policy is
  // not passed to the model at all.
  if (algorithms.empty()) {
    handle.model->setAlgorithmPolicy(ctx.policy);
  } else {
    // Two layers of base64: the outer one gives a document keyed by network name, and the entry
    // for this network is encoded once more. With no entry for the name, neither setting is made.
    std::string decoded = base64Decode(algorithms.data(), algorithms.size());
    qvon_t* doc = qvon_parse(decoded.c_str());
    if (const qvon_t* entry = qvon_member(doc, name.c_str())) {
      const std::string text = textOf(entry);
      handle.model->setAlgorithmText(base64Decode(text.data(), text.size()));
    }
    qvon_deep_delete(&doc);
  }

  bool loaded = handle.model->load(description, weights);
  // Resets the handle to 1, 1, 1, -1 and unprepared, so that prepareNetwork does its work on the
  // new net.
  for (int i = 0; i < 4; ++i) handle.properties[i] = i < 3 ? 1 : -1;
  handle.properties[kPreparedProperty] = 0;
  handle.net = std::make_unique<Net>();
  handle.net->setMemoryReuse(false);
  // init runs only if load succeeded. On failure the handle still holds the model and the net.
  if (!loaded || !handle.net->init(*handle.model)) {
    backendLog(4, "Can not setup model!\n");
    return false;
  }
  return true;
}

}  // namespace quorvex_nxr
