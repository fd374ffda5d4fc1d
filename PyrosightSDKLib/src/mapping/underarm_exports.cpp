// The underarm estimate export: rectangle mode measures the forehead, forehead-temperature mode takes it.
#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "image/functions_conversion.h"
#include "mapping/underarm.h"
#include "measure/region_measure.h"
#include "platform/last_error.h"

using namespace brx;

BRX_API int32_t BRX_EstimateUnderArmTempFromForeheadRect(uint32_t channel, int32_t left, int32_t top, int32_t right,
                                                          int32_t bottom) {
  const bool foreheadMode = static_cast<uint32_t>(top) == BRX_UNDERARM_FOREHEAD_MODE;
  int32_t* reference = nullptr;
  if (foreheadMode && right != 0)
    reference = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(uint64_t(uint32_t(bottom)) << 32 | uint32_t(right)));
  int32_t forehead = left;
  ChannelSlot* s = checkedSlot(channel);
  AmbientInputs in;
  if (!s) {
    if (!foreheadMode) return 0;
    const ChannelSlot& zero = slotAt(0);
    in = AmbientInputs{zero.modelNumber, zero.camInfo.fpaWidth, 1, 1, 1};
  } else {
    CFunctions& f = *s->functions;
    RecursiveGuard g(f.lock());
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
        if (measureRectangle(frame, st, conv, uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom), box))
          return fail(BRX_ERR_ARGUMENT, -1);
        forehead = f.FixTemperature(probeTemperature(frame, conv, uint32_t(box.maxPos), 3), emissivity);
      }
      in.frameAverage = f.FixTemperature(f.statInt(stats::kMean), emissivity);
      in.coldSpot = f.FixTemperature(probeTemperature(frame, conv, rs.minPos, 7), emissivity);
      in.internalTemp = s->frameValues[0];
    } else if (!s->netComm->linked()) {
      return fail(BRX_ERR_NO_FRAME, -5);
    } else {
      // Measuring through the camera needs its rectangle-temperature query, which this client does not offer yet.
      return fail(BRX_ERR_TIMEOUT, foreheadMode ? -3 : -2);
    }
  }
  int32_t a = ambientReference(in);
  if (reference) {
    if (!s) a = *reference;
    else *reference = a;
  }
  return estimateUnderArm(forehead, a);
}
