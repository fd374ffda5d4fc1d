#include "network_setup.h"

#include <rapidjson/document.h>

#include <cstring>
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

namespace quorvex_nxr {

using hpc::nxrwrapper::ModelOptions;
using hpc::nxrwrapper::Net;
using hpc::nxrwrapper::NetModel;

int32_t MemoryEntries::read(const std::string& entry, const Callback& callback) {
  auto it = files.find(entry);
  if (it == files.end()) return kEntryFileNotFound;
  return callback(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
}

int32_t FolderEntries::read(const std::string& entry, const Callback& callback) {
  std::stringstream parts(entry);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (part == "..") return kEntryFileNotFound;
  std::ifstream in(root_ + "/" + entry, std::ios::binary);
  if (!in) return kEntryFileNotFound;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return callback(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int32_t onBinaryDescription(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  return parseBinaryMessage(ctx.description, bytes, count, kStandardTotalLimit) ? 0 : kEntryParseFailed;
}

int32_t onTextDescription(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  parseTextMessage(ctx.description, bytes, count);
  return 0;
}

int32_t onWeightsFile(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  if (count >= 6 && std::memcmp(bytes, "VYMF", 4) == 0) {
    if (!(bytes[5] & 2)) {
      backendLog(4, "Illegal half compressed model!\n");
      return kEntryParseFailed;
    }
    bool ok = readHalfPrecisionWeights(ctx.description, bytes + 6, count - 6);
    ctx.weights->CopyFrom(*ctx.description);
    return ok ? 0 : kEntryParseFailed;
  }
  bool parsed = parseLargeMessage(ctx.weights, bytes, count);
  if (!parsed) backendLog(4, "Can not parse proto!\n");
  if (!expandCompressedBlobs(ctx.weights)) {
    // A half-decoded weights message is never used: the layers that need weights then fail to load.
    ctx.weights->Clear();
    return kEntryParseFailed;
  }
  return parsed ? 0 : kEntryParseFailed;
}

int32_t onExtraText(LoadContext& ctx, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return kEntryFileNotFound;
  ctx.policy = parseAlgoPolicy(std::string(reinterpret_cast<const char*>(bytes), count));
  return 0;
}

namespace {

const rapidjson::Value* member(const rapidjson::Value* item, const char* key) {
  if (!item || !item->IsObject()) return nullptr;
  auto it = item->FindMember(key);
  return it == item->MemberEnd() ? nullptr : &it->value;
}

}  // namespace

bool setupNetwork(NetHandle& handle, ModelEntries* entries, const std::string& name, const std::string& extra) {
  if (!entries || name.empty()) return false;
  caffe::NetParameter description, weights;
  LoadContext ctx{&description, &weights, 1};
  auto with = [&](int32_t (*fn)(LoadContext&, const uint8_t*, std::size_t)) {
    return [&ctx, fn](const uint8_t* b, std::size_t n) { return fn(ctx, b, n); };
  };
  int32_t binary = entries->read(name + "/rel.prototxt.bin", with(onBinaryDescription));
  int32_t text = entries->read(name + "/rel.prototxt", with(onTextDescription));
  if (binary != 0 && text != 0) return false;
  entries->read(name + "/model.bin", with(onWeightsFile));
  entries->read(name + "/extra.txt", with(onExtraText));

  handle.model = std::make_unique<NetModel>();
  ModelOptions options;
  options.dataType = 101;
  options.deviceKind = 1;
  options.threadCount = 1;
  if (!handle.model->create(options)) return false;

  std::string algorithms;
  if (!extra.empty()) {
    rapidjson::Document doc;
    doc.Parse(extra.c_str(), extra.size());
    if (!doc.HasParseError()) {
      const rapidjson::Value* own = member(&doc, "quorvex_nxr");
      const rapidjson::Value* algos = member(own, "algorithms");
      if (algos && algos->IsString()) algorithms.assign(algos->GetString(), algos->GetStringLength());
      const rapidjson::Value* policy = member(own, "algo_policy");
      if (policy && policy->IsString())
        ctx.policy = parseAlgoPolicy(std::string(policy->GetString(), policy->GetStringLength()));
    }
  }
  if (algorithms.empty()) {
    handle.model->setAlgorithmPolicy(ctx.policy);
  } else {
    std::string decoded = base64Decode(algorithms.data(), algorithms.size());
    rapidjson::Document doc;
    doc.Parse(decoded.c_str(), decoded.size());
    if (!doc.HasParseError()) {
      const rapidjson::Value* entry = member(&doc, name.c_str());
      if (entry) {
        std::string text = entry->IsString() ? std::string(entry->GetString(), entry->GetStringLength()) : "";
        handle.model->setAlgorithmText(base64Decode(text.data(), text.size()));
      }
    }
  }

  bool loaded = handle.model->load(description, weights);
  for (int i = 0; i < 4; ++i) handle.properties[i] = i < 3 ? 1 : -1;
  handle.properties[kPreparedProperty] = 0;
  handle.net = std::make_unique<Net>();
  handle.net->setMemoryReuse(false);
  if (!loaded || !handle.net->init(*handle.model)) {
    backendLog(4, "Can not setup model!\n");
    return false;
  }
  return true;
}

}  // namespace quorvex_nxr
