/*
 * Carries a channel through a stop, a pause and a new start without losing its settings.
 * restartProcessing copies them before the stop and hands them to startProcessing at the end,
 * checking `running` on the way. A thread-local flag marks the calling thread while the stop runs.
 */
#include "delivery/processing_restart.h"

#include "channel/channel_table.h"
#include "channel/lifecycle.h"
#include "delivery/processing_control.h"
#include "platform/clock.h"
#include "stream/stream_control.h"

namespace brx {
namespace {
thread_local bool t_restarting = false;
}  // namespace

bool onRestartThread() { return t_restarting; }

bool processingRestartWanted(uint32_t channel) {
  if (channel >= kChannelCount) return false;
  const ChannelSlot& s = slotAt(channel);
  return s.complete() && s.processing.load() && s.dataType.load() == 2;
}

void restartProcessing(uint32_t channel, const std::atomic<bool>& running) {
  if (channel >= kChannelCount) return;
  ChannelSlot* s = checkedSlot(channel);
  if (!s || !s->netComm->linked()) return;
  CNetComm& net = *s->netComm;
  const OutputPara para = s->outputPara;
  int32_t dataType = 0;
  {
    RecursiveGuard g(net.linkLock());
    if (net.receivingStream() && net.streamControl()) dataType = int32_t(net.streamControl()->params.dataType);
  }
  const NewFrameCallBack cb = s->newFrameCallBack.load();
  const bool pulse = s->pulseMode.load() != 0;
  // The flag covers the stop alone, so code that stopProcessing reaches on this thread can
  // recognise a restart.
  t_restarting = true;
  stopProcessing(channel);
  t_restarting = false;
  // Sleeping in 10 ms steps lets a cleared `running` end the wait within about one step.
  for (int waited = 0; waited < 500; waited += 10) {
    if (!running.load()) return;
    sleepMs(10);
  }
  // Checked again under the control lock, so a caller's stop either comes after this start or prevents it.
  RecursiveGuard control(s->processingControl);
  if (!running.load()) return;
  startProcessing(channel, &para, cb, dataType, pulse);
}

}  // namespace brx
