// Infrared-to-visible point mapping exports: checks in the order callers rely on, then the mapping.
#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "mapping/coord_mapping.h"
#include "platform/last_error.h"

using namespace brx;

namespace {

PictureSizes sizesOf(const ChannelSlot& s) {
  return PictureSizes{s.camInfo.fpaWidth, s.camInfo.fpaHeight, s.visibleWidth, s.visibleHeight};
}

}  // namespace

BRX_API BRX_BOOL BRX_ConvertIrCorr2VisCorr(uint32_t channel, int32_t x, int32_t y, float distance, int32_t* outX,
                                           int32_t* outY) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->netComm->linked()) return fail(BRX_ERR_NOT_LINKED, 0);
  // Written as a negation so that NaN is refused along with negative distances, while 0 passes.
  if (!outX || !outY || !(distance >= 0)) return fail(BRX_ERR_ARGUMENT, 0);
  // Parsed from the slot's raw bytes on every call, so there is no decoded copy to keep in step
  // with them.
  const Registration r = parseRegistration(s->registration);
  if (!registrationUsable(r, s->visibleWidth, s->visibleHeight)) return fail(BRX_ERR_WRONG_MODE, 0);
  irToVisible(r, sizesOf(*s), x, y, distance, outX, outY);
  return 1;
}

BRX_API BRX_BOOL BRX_ConvertVisCorr2IrCorr(uint32_t channel, int32_t x, int32_t y, float distance, int32_t* outX,
                                           int32_t* outY) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->netComm->linked()) return fail(BRX_ERR_NOT_LINKED, 0);
  // Here the registration is judged before the arguments, the reverse of
  // BRX_ConvertIrCorr2VisCorr: a null outX with an unusable block gives BRX_ERR_WRONG_MODE here
  // and BRX_ERR_ARGUMENT there. Keep both orders, as callers see the difference in the last error.
  const Registration r = parseRegistration(s->registration);
  if (!registrationUsable(r, s->visibleWidth, s->visibleHeight)) return fail(BRX_ERR_WRONG_MODE, 0);
  if (!outX || !outY || !(distance >= 0)) return fail(BRX_ERR_ARGUMENT, 0);
  visibleToIr(r, sizesOf(*s), x, y, distance, outX, outY);
  return 1;
}
