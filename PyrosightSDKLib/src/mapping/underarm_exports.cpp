// The underarm estimate export: rectangle mode measures the forehead, forehead-temperature mode takes it.
#include <algorithm>

#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "image/functions_conversion.h"
#include "mapping/underarm.h"
#include "measure/region_measure.h"
#include "net/camera_queries.h"
#include "platform/last_error.h"

using namespace brx;

namespace {

// The inputs measured by a linked camera when the channel has no frame of its own: 0, or the export's failure
// value (the last error set). Runs without the processing lock: every answer may take up to 500 ms.
int32_t cameraInputs(ChannelSlot& s, bool foreheadMode, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t& forehead, AmbientInputs& in) {
  CNetComm& net = *s.netComm;
  const uint32_t w = s.camInfo.fpaWidth, h = s.camInfo.fpaHeight;
  TemperatureInfo box, whole, cold;
  if (!foreheadMode) {
    if (!queryRectTemperatures(net, uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom), box, 500))
      return fail(BRX_ERR_TIMEOUT, -2);
    forehead = box.maxTemp;
  }
  // The zero test comes first, as w - 1 would wrap and pos % w below would divide by zero.
  if (w == 0 || h == 0 || !queryRectTemperatures(net, 0, 0, w - 1, h - 1, whole, 500))
    return fail(BRX_ERR_TIMEOUT, -3);
  in.frameAverage = whole.avgTemp;
  const uint32_t pos = uint32_t(whole.minPos), c = pos % w, r = pos / w;
  // A window of 7 x 7 around the coldest pixel, cut at the frame's edges: column 1 of 640 gives
  // 0..4. Testing c >= 3 first keeps the unsigned subtraction from wrapping.
  if (!queryRectTemperatures(net, c >= 3 ? c - 3 : 0, r >= 3 ? r - 3 : 0, std::min(c + 3, w - 1),
                             std::min(r + 3, h - 1), cold, 500))
    return fail(BRX_ERR_TIMEOUT, -4);
  in.coldSpot = cold.avgTemp;
  bool video;
  {
    // The flag is copied and this lock released before the processing lock is taken, so the two
    // are never nested here.
    RecursiveGuard g(s.frameHolder->lock);
    video = s.frameHolder->rgbReady;
  }
  if (video) {
    RecursiveGuard g(s.functions->lock());
    in.internalTemp = s.frameValues[0];
  } else {
    int32_t temps[4];
    if (!queryCameraTemperatures(net, temps, 500)) return fail(BRX_ERR_TIMEOUT, -4);
    in.internalTemp = temps[0];
  }
  return 0;
}

}  // namespace

// The arguments have two meanings. With top equal to BRX_UNDERARM_FOREHEAD_MODE, left is the
// forehead temperature, and right and bottom carry the low and high half of a pointer to the
// reference; otherwise the four are a rectangle in the thermal picture. The result is the estimate
// in m°C; failures on a valid channel return -1 to -5.
BRX_API int32_t BRX_EstimateUnderArmTempFromForeheadRect(uint32_t channel, int32_t left, int32_t top, int32_t right,
                                                          int32_t bottom) {
  const bool foreheadMode = static_cast<uint32_t>(top) == BRX_UNDERARM_FOREHEAD_MODE;
  int32_t* reference = nullptr;
  // A right of 0x1000 and a bottom of 1 make the address 0x100001000; a right of 0 means that no
  // reference was passed.
  if (foreheadMode && right != 0)
    reference = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(uint64_t(uint32_t(bottom)) << 32 | uint32_t(right)));
  int32_t forehead = left;
  ChannelSlot* s = checkedSlot(channel);
  AmbientInputs in;
  if (!s) {
    if (!foreheadMode) return 0;
    // Without a channel the estimate still runs, on slot 0's model. Inputs of 1 put the model
    // offset below coldSpot, and ambientReference then raises the result to its floor of 15000.
    const ChannelSlot& zero = slotAt(0);
    in = AmbientInputs{zero.modelNumber, zero.camInfo.fpaWidth, 1, 1, 1};
  } else {
    CFunctions& f = *s->functions;
    bool measured = false;
    {
      RecursiveGuard g(f.lock());
      // Filled before the frame test because cameraInputs leaves these two fields alone.
      in.modelNumber = s->modelNumber;
      in.fpaWidth = s->camInfo.fpaWidth;
      if (f.hasFrame()) {
        FunctionsConversion conv(f);
        const RawFrame frame{f.filteredRaw(), uint32_t(f.width()), uint32_t(f.height())};
        const RawStatistics& rs = f.rawStatistics();
        const float emissivity = f.fixPara().emissivity;
        if (!foreheadMode) {
          TemperatureInfo box;
          const RawStats st{uint16_t(rs.min), uint16_t(rs.max), rs.mean, rs.minPos, rs.maxPos};
          if (measureRectangle(frame, st, conv, uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom),
                               box))
            return fail(BRX_ERR_ARGUMENT, -1);
          // Averages 3 x 3 pixels around the hottest one, so a single outlying pixel does not set
          // the forehead temperature alone.
          forehead = f.FixTemperature(probeTemperature(frame, conv, uint32_t(box.maxPos), 3), emissivity);
        }
        in.frameAverage = f.FixTemperature(f.statInt(stats::kMean), emissivity);
        in.coldSpot = f.FixTemperature(probeTemperature(frame, conv, rs.minPos, 7), emissivity);
        in.internalTemp = s->frameValues[0];
        measured = true;
      }
    }
    if (!measured) {
      if (!s->netComm->linked()) return fail(BRX_ERR_NO_FRAME, -5);
      // No frame here: the camera measures.
      if (const int32_t failed = cameraInputs(*s, foreheadMode, left, top, right, bottom, forehead, in)) return failed;
    }
  }
  int32_t a = ambientReference(in);
  if (reference) {
    // The reference works in both directions: read from the caller when there is no channel,
    // written back when there is one.
    if (!s) a = *reference;
    else *reference = a;
  }
  return estimateUnderArm(forehead, a);
}
