// What a camera says to a client that listens to it: a run of command records from the camera's address
// (its command port, its TCP connection, or another port), through the dispatcher into the answer slots, the
// camera-control answers, serial data and region reports; then what the link worker and the processing set-up
// make of the last register block, description, extended parameters, fix parameters and calibration record.
//
// Record: byte 0 picks the word (low 5 bits, an index into the table below or, past it, any word from byte 1)
// and the sender (bits 5-6: command port twice, TCP, another port); then a 16-bit length and the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PyrosightSDK.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"
#include "net/camera_queries.h"
#include "net/command_words.h"
#include "net/link_hooks.h"
#include "net/net_comm.h"
#include "records/caminfo_fill.h"

namespace {

constexpr uint32_t kChannel = 7;
constexpr uint32_t kCamera = 0x0B00007Fu;  // 127.0.0.11, wire form

const uint32_t kWords[] = {
    brx::word::kClose,          brx::word::kHeartBeat,          brx::word::kRegContent,
    brx::word::kRegContent2,    brx::word::kDescription,        brx::word::kExtendedParams,
    brx::word::kFixPara,        brx::word::kCalibration,        brx::word::kVersion,
    brx::word::kRestartRequest, brx::word::kSerialData,         brx::word::kRegionReport,
    brx::word::kIrregularReport, brx::word::kIrregularReportEx, brx::word::kCameraTemperatures,
    brx::word::kRectTemperatures, brx::word::kPtzState,         brx::word::kStatusBlock,
    brx::word::kStatusBlockAlt, brx::word::kStatusBlockAlt2,    brx::word::kPeopleCounter,
    brx::word::kLinkAnswer,     brx::word::kAuthAnswer,         brx::word::kEnumAnswer,
    brx::word::kMulticastState, brx::word::kTimeSync,
};

volatile uint32_t g_sink;

// Every byte a callback is handed is read, so a count that promises more than was received shows.
void touch(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  g_sink = s;
}
void onSerial(uint32_t, const uint8_t* data, int32_t length, uint64_t) {
  if (length < 0) __builtin_trap();
  touch(data, size_t(length));
}
void onRegions(uint32_t, const uint8_t* entries, int32_t count, uint64_t entrySize) {
  if (count < 0) __builtin_trap();
  touch(entries, size_t(count) * entrySize);
}

brx::ChannelSlot* listeningSlot() {
  if (BRX_NewChannel(kChannel) != 1) return nullptr;
  brx::ChannelSlot& s = brx::slotAt(kChannel);
  brx::CNetComm& net = *s.netComm;
  net.setSerialCallBack(onSerial, 0);
  net.setRoiReportCallBack(onRegions, 96);
  net.setIrregularRoiReportCallBack(onRegions, 96);
  net.setIrregularRoiReportExCallBack(onRegions, 200);
  return net.listen(kCamera) ? &s : nullptr;
}

// The last answer of each kind the link worker reads, as a camera gave it.
struct Answers {
  std::vector<uint8_t> reg, description, extended, fix, calibration;
  uint32_t version = 0;
};

void keep(Answers& a, uint32_t w, const uint8_t* p, uint32_t n) {
  auto take = [&](std::vector<uint8_t>& v, size_t size) {
    if (n == size) v.assign(p, p + n);
  };
  switch (w) {
    case brx::word::kRegContent: take(a.reg, sizeof(RegContent)); break;
    case brx::word::kDescription: take(a.description, brx::description::kSize); break;
    case brx::word::kExtendedParams: take(a.extended, brx::kExtendedParamsSize); break;
    case brx::word::kFixPara: take(a.fix, 4 + sizeof(FixPara)); break;
    case brx::word::kVersion:
      if (n == 4) std::memcpy(&a.version, p, 4);
      break;
    case brx::word::kCalibration:
      if (n >= 1) a.calibration.assign(p, p + std::min<size_t>(n, brx::kCalibrationAnswerBytes));
      break;
    default: break;
  }
}

// The link worker's steps on these answers, then the processing set-up of the camera they describe.
void setUp(brx::ChannelSlot& s, const Answers& a) {
  if (a.reg.empty()) return;
  RegContent reg;
  std::memcpy(&reg, a.reg.data(), sizeof reg);
  CamInfo info{};
  brx::fillFromRegister(reg, info);
  uint32_t visibleWidth = 0, visibleHeight = 0;
  brx::FixedSize fixed = brx::FixedSize::kAskCamera;
  if (a.version < brx::kDescribedCameraVersion) {
    uint32_t typeWord = 0;
    if (!a.description.empty()) std::memcpy(&typeWord, a.description.data(), 4);
    fixed = brx::applyFixedSize(typeWord, reg.frameDivider, info);
  }
  if (fixed == brx::FixedSize::kUnknownType) return;
  const bool described = fixed == brx::FixedSize::kAskCamera;
  if (described &&
      (a.description.empty() ||
       !brx::applyDescription(a.description.data(), reg.frameDivider, info, visibleWidth, visibleHeight)))
    return;
  const brx::LinkProcessingHooks hooks = brx::linkProcessingHooks();
  if (hooks.cameraRecords) hooks.cameraRecords(kChannel, reg, described ? a.description.data() : nullptr);
  if (!a.extended.empty() && hooks.averageCorrection) {
    int32_t ref;
    float coeff;
    std::memcpy(&ref, a.extended.data() + 424, 4);
    std::memcpy(&coeff, a.extended.data() + 428, 4);
    hooks.averageCorrection(kChannel, ref, coeff);
  }
  if (hooks.fixParameters) {
    int32_t mode = 1;
    FixPara para{};
    if (!a.fix.empty()) {
      std::memcpy(&mode, a.fix.data(), 4);
      std::memcpy(&para, a.fix.data() + 4, sizeof para);
    }
    hooks.fixParameters(kChannel, mode, a.fix.empty() ? nullptr : &para, reg);
  }
  // Processing of one frame of that size (kept small: the sizes are the camera's word).
  const int32_t w = int32_t(info.fpaWidth), h = int32_t(info.fpaHeight);
  if (w <= 0 || h <= 0 || w % 4 || int64_t(w) * h > 160 * 120) return;
  brx::CFunctions& f = *s.functions;
  brx::RecursiveGuard g(f.lock());
  const OutputPara para{w, h, w, h, 16, h};
  if (!f.SetUp(brx::setupOf(para))) return;
  if (!a.calibration.empty()) {
    uint8_t record[brx::kCalibrationAnswerBytes] = {};
    std::memcpy(record, a.calibration.data(), a.calibration.size());
    if (f.SetCalibration(record) && f.converter().avgCoeff() == 0.0f) f.converter().useDefaultAverageCorrection(w);
  }
  std::vector<uint16_t> frame(size_t(w) * h);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 977u);
  f.ProcessFrame(frame.data(), false);
  for (uint32_t raw : {0u, 1u, 8000u, 30000u, 65535u}) f.RawToTemperature(uint16_t(raw), int64_t(raw) % (w * h), true);
  f.converter().setAverageCorrection(0, 0.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brx::ChannelSlot* const slot = listeningSlot();
  if (!slot) return 0;
  brx::CNetComm& net = *slot->netComm;
  Answers answers;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t pick = data[at];
    const size_t index = pick & 31;
    const uint32_t w = index < sizeof kWords / sizeof kWords[0] ? kWords[index] : 0x5BB5B55Cu + data[at + 1] % 0xA3;
    // From the camera's command port, its TCP connection, or another port.
    const unsigned from = pick >> 5 & 3;
    const uint16_t port = from == 3 ? 40000 : uint16_t(net.commandPort());
    const brx::CommandOrigin origin =
        from == 2 ? brx::CommandOrigin::record(kCamera) : brx::CommandOrigin::datagram(kCamera, port);
    size_t n = data[at + 1] | size_t(data[at + 2]) << 8;
    at += 3;
    n = std::min({n, size - at, size_t(brx::kMaxTcpRecord - 4)});
    // The payload in a buffer of its own size, as the receivers hand it.
    std::vector<uint8_t> payload(data + at, data + at + n);
    at += n;
    net.dispatch(origin, w, payload.data(), uint32_t(n), nullptr);
    if (origin.tcp || port == net.commandPort()) keep(answers, w, payload.data(), uint32_t(n));
  }
  setUp(*slot, answers);
  return 0;
}
