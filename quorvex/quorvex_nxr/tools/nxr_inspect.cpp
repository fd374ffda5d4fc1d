// nxr-inspect <container> <net>: loads one network of a model container (a plain folder of entries, or, when
// built with the SDK, any container the SDK reads: ZIP, TAR, "folder://") and prints its inputs, layers with
// their types and shapes, and the form of its weights.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "caffe/proto/caffe.pb.h"
#include "pyro_cli.h"
#include "message_parsing.h"
#include "network_setup.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"
#ifdef NXR_INSPECT_CONTAINERS
#include "container_entries.h"
#include "quorvex_model.h"
#endif

namespace {

// The extents come out in batch, channels, height, width order, for example 1x3x224x224. The casts
// match %llu whatever integer type the accessors return, and 128 bytes hold even four 20-digit
// numbers with their separators.
std::string shapeText(const hpc::nxrwrapper::Tensor& t) {
  char text[128];
  std::snprintf(text, sizeof(text), "%llux%llux%llux%llu", (unsigned long long)t.batch(),
                (unsigned long long)t.channels(), (unsigned long long)t.height(), (unsigned long long)t.width());
  return text;
}

// The text starts as "none" and keeps that value unless read runs the callback, which sets it
// through the reference capture. The entry is examined on its own, without the loaded network, so
// its form can be named even when no model was built.
std::string weightForm(quorvex_nxr::ModelEntries& entries, const std::string& net) {
  std::string form = "none";
  entries.read(net + "/model.bin", [&](const uint8_t* bytes, std::size_t count) -> int32_t {
    // Six bytes are the least needed here, because the flag tested below sits in byte 5. Shorter
    // entries go on to the protobuf parser.
    if (count >= 6 && std::memcmp(bytes, "VYMF", 4) == 0) {
      form = (bytes[5] & 2) ? "half-precision (VYMF)" : "VYMF without the half-precision flag";
      return 0;
    }
    caffe::NetParameter weights;
    if (!quorvex_nxr::parseLargeMessage(&weights, bytes, count)) {
      form = "unreadable";
      return 0;
    }
    bool compressed = false;
    // A blob counts as compressed when it stores a different number of values than its shape asks
    // for. A 64x3x3x3 shape needs 1728, so 500 stored values mark it. Blobs without dimensions
    // give n = 0 and are passed over, as are blobs with no float data. One mismatch decides for
    // the whole file.
    for (const auto& layer : weights.layer())
      for (const auto& blob : layer.blobs()) {
        uint32_t n = blob.shape().dim_size() ? 1 : 0;
        for (int64_t d : blob.shape().dim()) n *= static_cast<uint32_t>(d);
        if (n && blob.data_size() && uint32_t(blob.data_size()) != n) compressed = true;
      }
    form = compressed ? "binary, codebook-compressed blobs" : "binary, plain blobs";
    return 0;
  });
  return form;
}

}  // namespace

namespace {
const char kUsage[] =
    "usage: nxr-inspect <container folder> <network name>\n"
    "Loads one network of a model container and prints its inputs, its layers with their types and shapes,\n"
    "and the form of its weights.\n";
}  // namespace

int main(int argc, char** argv) {
  if (pyro_cli_answer(argc, argv, "nxr-inspect", kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::unique_ptr<quorvex_nxr::ModelEntries> source;
  struct stat info {};
  const bool plainFolder = ::stat(argv[1], &info) == 0 && S_ISDIR(info.st_mode);
#ifdef NXR_INSPECT_CONTAINERS
  quorvex_model_t* container = nullptr;
  if (!plainFolder) {
    if (quorvex_model_load(argv[1], &container) != 0 || !container) {
      std::fprintf(stderr, "cannot open the model container %s\n", argv[1]);
      return 1;
    }
    source = std::make_unique<quorvex_nxr::ContainerEntries>(container);
  }
#endif
  // With the SDK built in, a source is still missing here only for a plain folder, so the error
  // below belongs to builds without it.
  if (!source) {
    if (!plainFolder) {
      std::fprintf(stderr, "%s is not a folder\n", argv[1]);
      return 1;
    }
    source = std::make_unique<quorvex_nxr::FolderEntries>(argv[1]);
  }
  quorvex_nxr::ModelEntries& entries = *source;
  const std::string net = argv[2];
  quorvex_nxr::NetHandle handle;
  // The result is kept rather than acted on at once, so a network that failed its setup still gets
  // its layers printed if a model exists. It decides the last status line and the exit code.
  const bool ok = quorvex_nxr::setupNetwork(handle, &entries, net, "");
  std::printf("network: %s\nweights: %s\n", net.c_str(), weightForm(entries, net).c_str());
  hpc::nxrwrapper::NetModelImpl* model = handle.model ? handle.model->impl() : nullptr;
  if (!model) {
    std::printf("status: no model could be built\n");
    return 1;
  }
  for (auto* in : model->inputs) std::printf("input  %-24s %s\n", in->name().c_str(), shapeText(*in).c_str());
  for (auto* p : model->layerParams) {
    std::printf("layer  %-24s %-16s", p->name.c_str(), p->type.c_str());
    for (auto* t : p->bottoms) std::printf(" %s[%s]", t->name().c_str(), shapeText(*t).c_str());
    std::printf(" ->");
    for (auto* t : p->tops) std::printf(" %s[%s]", t->name().c_str(), shapeText(*t).c_str());
    // Only convolution parameters of the x86 kind pass the cast; other layers yield null and print
    // no algorithm.
    if (auto* c = dynamic_cast<hpc::nxrwrapper::ConvolutionParameterX86*>(p)) std::printf(" algo=%s", c->algorithmText());
    std::printf(" weights=%llu\n", (unsigned long long)p->weightCount());
  }
  for (auto* out : model->outputs) std::printf("output %-24s %s\n", out->name().c_str(), shapeText(*out).c_str());
  std::printf("status: %s\n", ok ? "ready" : "the network cannot run (see the messages above)");
  return ok ? 0 : 1;
}
