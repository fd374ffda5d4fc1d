// AVI recording of what a processing channel shows.
#include "brx/brx_files.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"
#include "platform/last_error.h"

using namespace brx;

BRX_API BRX_BOOL BRX_LocalStorageAviStart(uint32_t channel, const wchar_t* path, int32_t divider) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->processing.load()) return fail(BRX_ERR_NO_FRAME, 0);
  if (s->aviWriter->recording()) return fail(BRX_ERR_BUSY, 0);
  std::string file;
  if (!savePath(path, file)) return 0;
  // Temperature frames record the FPA picture; the video path that would feed decoded video frames is not
  // part of this build, so a video stream records nothing.
  if (s->dataType.load() != kDataTemperature) return 0;
  return s->aviWriter->start(file, s->camInfo.fpaWidth, s->camInfo.fpaHeight, s->camInfo.outputFrameRate, divider)
             ? 1
             : 0;
}

BRX_API void BRX_LocalStorageAviStop(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  s->aviWriter->stop();
}
