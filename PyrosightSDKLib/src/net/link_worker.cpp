/*
 * Reads the records of a freshly linked camera into its channel slot and passes them on to the
 * registered processing hooks. runLinkWorker() starts with the register block, because the camera
 * information, the registration and the fix parameters are all read or interpreted with its help.
 * Failing to get the register block or the camera information ends the run with false, while the
 * later queries are optional. The hooks are set and fetched as a whole copy under one lock.
 */
#include "net/link_worker.h"

#include <cstring>
#include <mutex>

#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/link_hooks.h"
#include "net/net_comm.h"
#include "platform/last_error.h"
#include "records/caminfo_fill.h"

namespace brx {
namespace {

std::mutex g_hooksLock;
LinkProcessingHooks g_hooks;

constexpr size_t kRegistrationOffset = 192, kRegistrationSize = 56;
constexpr size_t kAvgRefTempOffset = 424, kAvgCoeffOffset = 428;

// The type word of an older camera: remembered at link, else channel 0's list entry for the address.
uint32_t olderCameraType(uint32_t channel, const CNetComm& net) {
  // Channel 0 gives up at once with 0, since the list consulted below is its own client's. Other
  // channels first check that slot 0 is complete before they use its client.
  if (net.cameraType() != 0) return net.cameraType();
  if (channel == 0) return 0;
  ChannelSlot& zero = slotAt(0);
  TerminalInfo t;
  if (zero.complete() && zero.netComm->terminals().find(net.cameraIp(), &t)) return t.typeWord;
  return 0;
}

}  // namespace

void setLinkProcessingHooks(const LinkProcessingHooks& hooks) {
  std::lock_guard<std::mutex> g(g_hooksLock);
  g_hooks = hooks;
}

LinkProcessingHooks linkProcessingHooks() {
  std::lock_guard<std::mutex> g(g_hooksLock);
  return g_hooks;
}

bool runLinkWorker(uint32_t channel) {
  ChannelSlot& s = slotAt(channel);
  CNetComm& net = *s.netComm;
  // Working on a copy means no hook is called with g_hooksLock held, so a hook may itself call
  // linkProcessingHooks(). Hooks registered during a run take effect with the next one.
  LinkProcessingHooks hooks = linkProcessingHooks();

  RegContent reg;
  if (!net.readRegContent(reg, 500, false) && !net.readRegContent(reg, 1000, false)) return false;

  // Camera information.
  CamInfo info{};
  uint32_t visibleWidth = 0, visibleHeight = 0;
  // The old records are cleared first and info is stored only once the image size is settled, so a
  // run that fails in between does not leave the previous camera's information in the slot.
  s.camInfo = CamInfo{};
  s.visibleWidth = s.visibleHeight = 0;
  std::memset(s.registration, 0, sizeof s.registration);
  s.modelNumber = reg.cameraNumber;
  fillFromRegister(reg, info);
  s.palette = reg.palette;
  uint8_t desc[description::kSize] = {};
  bool described = false;
  FixedSize fixed = FixedSize::kAskCamera;
  // Newer cameras skip this and keep kAskCamera, so they share the description query below with
  // older types for which applyFixedSize() gives kAskCamera.
  if (net.cameraVersion() < kDescribedCameraVersion) fixed = applyFixedSize(olderCameraType(channel, net), reg.frameDivider, info);
  if (fixed == FixedSize::kUnknownType) return fail(BRX_ERR_LINK_FAILED, false);
  if (fixed == FixedSize::kAskCamera) {
    if (!net.queryDescription(desc, 500) && !net.queryDescription(desc, 500)) return false;
    if (!applyDescription(desc, reg.frameDivider, info, visibleWidth, visibleHeight))
      return fail(BRX_ERR_LINK_FAILED, false);
    described = true;
  }
  s.camInfo = info;
  s.visibleWidth = visibleWidth;
  s.visibleHeight = visibleHeight;
  if (hooks.cameraRecords) hooks.cameraRecords(channel, reg, described ? desc : nullptr);

  // Registration and the average-temperature correction.
  if ((net.cameraVersion() >= 0x03000201 && reg.hasRegistration != 0) || visibleWidth != 0) {
    uint8_t ext[kExtendedParamsSize];
    if (net.queryExtendedParams(ext, 500) || net.queryExtendedParams(ext, 1000)) {
      std::memcpy(s.registration, ext + kRegistrationOffset, kRegistrationSize);
      // A visible image alone brings in the registration bytes only; the correction also needs the
      // register block's flag.
      if (reg.hasRegistration != 0 && hooks.averageCorrection) {
        float coeff;
        std::memcpy(&coeff, ext + kAvgCoeffOffset, sizeof coeff);
        hooks.averageCorrection(channel, static_cast<int32_t>(getU32(ext + kAvgRefTempOffset)), coeff);
      }
    }
  }

  // Fix parameters: the camera's own when it has them; a failed query never fails the link.
  int32_t mode = 1;
  FixPara para{};
  bool haveFix = net.queryFixPara(mode, para, 2000);  // its failure code stays as the last error
  // After a failed query mode 1 is passed explicitly, whatever the query left in mode, together
  // with a null pointer.
  if (hooks.fixParameters) hooks.fixParameters(channel, haveFix ? mode : 1, haveFix ? &para : nullptr, reg);
  if (hooks.cameraLinked) hooks.cameraLinked(channel);
  return true;
}

}  // namespace brx
