// Per-channel network client: command channel, link, heart beat, stream reception and decoding.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "brx/brx_types.h"

namespace brx {

template <typename Fn>
struct CallbackSlot {
  Fn fn = nullptr;
  uint64_t user = 0;
};

class CNetComm {
 public:
  CNetComm() = default;
  CNetComm(const CNetComm&) = delete;
  CNetComm& operator=(const CNetComm&) = delete;
  ~CNetComm();

  void setChannel(uint32_t channel) { channel_ = channel; }
  uint32_t channel() const { return channel_; }

  // Starts the channel's networking; false leaves the cause as the thread's last error.
  bool initialize(BRX_HWND window);
  // Closes the sockets and joins the threads; harmless when not initialised.
  void stop();
  bool initialized() const { return initialized_.load(std::memory_order_relaxed); }

  bool receivingStream() const { return false; }
  bool linked() const { return false; }
  bool listening() const { return false; }
  void stopStreamReception() {}
  void closeLinkSilently() {}
  void stopListening() {}

  // Posts a notice to the window given at initialisation, if any.
  void postNotice(int32_t notice);

  void setReConnectCallBack(ReConnectCallBack fn, uint64_t user) { setSlot(reconnect_, fn, user); }
  void setSerialCallBack(SerialCallBack fn, uint64_t user) { setSlot(serial_, fn, user); }
  void setRoiReportCallBack(RoiReportCallBack fn, uint64_t user) { setSlot(roiReport_, fn, user); }
  void setIrregularRoiReportCallBack(RoiReportCallBack fn, uint64_t user) { setSlot(irregularReport_, fn, user); }
  void setIrregularRoiReportExCallBack(RoiReportCallBack fn, uint64_t user) { setSlot(irregularReportEx_, fn, user); }

  CallbackSlot<ReConnectCallBack> reconnectCallBack() const { return getSlot(reconnect_); }
  CallbackSlot<SerialCallBack> serialCallBack() const { return getSlot(serial_); }
  CallbackSlot<RoiReportCallBack> roiReportCallBack() const { return getSlot(roiReport_); }
  CallbackSlot<RoiReportCallBack> irregularRoiReportCallBack() const { return getSlot(irregularReport_); }
  CallbackSlot<RoiReportCallBack> irregularRoiReportExCallBack() const { return getSlot(irregularReportEx_); }

 private:
  template <typename Fn>
  void setSlot(CallbackSlot<Fn>& slot, Fn fn, uint64_t user) {
    std::lock_guard<std::mutex> g(callbackLock_);
    slot.fn = fn;
    slot.user = user;
  }
  template <typename Fn>
  CallbackSlot<Fn> getSlot(const CallbackSlot<Fn>& slot) const {
    std::lock_guard<std::mutex> g(callbackLock_);
    return slot;
  }

  uint32_t channel_ = 0;
  std::atomic<bool> initialized_{false};
  BRX_Window window_{nullptr, nullptr};
  bool hasWindow_ = false;

  mutable std::mutex callbackLock_;
  CallbackSlot<ReConnectCallBack> reconnect_;
  CallbackSlot<SerialCallBack> serial_;
  CallbackSlot<RoiReportCallBack> roiReport_;
  CallbackSlot<RoiReportCallBack> irregularReport_;
  CallbackSlot<RoiReportCallBack> irregularReportEx_;
};

}  // namespace brx
