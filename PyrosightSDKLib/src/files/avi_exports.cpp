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
  if (!savePath(path, file, SaveKind::Avi)) return 0;
  // Temperature frames record the FPA picture; a stream with video (alone or beside temperatures) records its
  // decoded video frames.
  const int32_t type = s->dataType.load();
  uint32_t w, h;
  if (type == kDataTemperature) {
    w = s->camInfo.fpaWidth, h = s->camInfo.fpaHeight;
  } else if (type & kDataVideo) {
    w = s->camInfo.videoWidth, h = s->camInfo.videoHeight;
  } else {
    return 0;
  }
  return s->aviWriter->start(file, w, h, s->camInfo.outputFrameRate, divider) ? 1 : 0;
}

BRX_API void BRX_LocalStorageAviStop(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  s->aviWriter->stop();
}
