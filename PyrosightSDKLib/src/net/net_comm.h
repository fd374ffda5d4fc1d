// Per-channel network client: command channel, link, heart beat, enumeration and the camera queries the link
// uses. Stream reception and decoding join it through the small stream hooks below.
//
// Threads: the UDP command receiver, the TCP command receiver (while a TCP command connection exists) and the
// heart beat. Every thread is woken (socket shutdown or event) and joined before its owner goes.
// Lock order: dispatch lock, then link lock, then the terminal-list lock and the send lock (innermost).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brx/brx_records.h"
#include "brx/brx_types.h"
#include "net/answer_slot.h"
#include "net/link_answers.h"
#include "net/terminal_list.h"
#include "platform/sync.h"
#include "platform/worker.h"

namespace brx {

struct StreamRequest;  // stream/stream_control.h
class StreamControl;
class MomentSocket;

template <typename Fn>
struct CallbackSlot {
  Fn fn = nullptr;
  uint64_t user = 0;
};

// What a link request asks for; kept so the heart beat can relink with it.
struct LinkParams {
  uint32_t target = 0;  // address (wire form), or an index into the terminal list
  uint16_t commandPort = 33596;
  uint16_t streamPort = 33597;
  uint32_t timeoutMs = 0;
  std::string linkUser;
  std::string linkDigest;
  int32_t authId = 0;
  std::string authUser;
  std::string authDigest;
  // Whether a password came with each user name: a camera that refuses a login without one needs one.
  bool linkPasswordGiven = false;
  bool authPasswordGiven = false;
};

// Where a received command came from. The transport is its own fact: a datagram's source port says nothing
// about it (a forged datagram may carry any port, 0 included).
struct CommandOrigin {
  uint32_t ip = 0;    // wire form
  uint16_t port = 0;  // a datagram's source port, host order; 0 for a record
  bool tcp = false;   // a record of the TCP command connection
  int64_t receivedNs = 0;  // when the kernel took a datagram in (wall clock); 0: not known
  static CommandOrigin datagram(uint32_t ip, uint16_t port, int64_t receivedNs = 0) {
    return {ip, port, false, receivedNs};
  }
  static CommandOrigin record(uint32_t ip) { return {ip, 0, true, 0}; }
};

// Layout of the camera description answer (word 0x5BB5B59A, 256 bytes), as byte offsets.
namespace description {
constexpr size_t kSize = 256;
constexpr size_t kTypeWord = 0, kFpaWidth = 4, kFpaHeight = 8, kFrameRate = 12, kVideoWidth = 16, kVideoHeight = 20,
                 kProcessing1 = 24, kProcessing2 = 28, kVisibleWidth = 32, kVisibleHeight = 36;
}  // namespace description

constexpr size_t kExtendedParamsSize = 584;
constexpr size_t kCalibrationAnswerBytes = 540;

class CNetComm {
 public:
  CNetComm();
  CNetComm(const CNetComm&) = delete;
  CNetComm& operator=(const CNetComm&) = delete;
  virtual ~CNetComm();

  void setChannel(uint32_t channel) { channel_ = channel; }
  uint32_t channel() const { return channel_; }

  // ---- start and stop ----
  // Starts the channel's networking; false leaves the cause as the thread's last error.
  bool initialize(BRX_HWND window);
  // Closes the link and the sockets and joins every thread; harmless when not initialised.
  void stop();
  bool initialized() const { return initialised_.load(); }
  // The channel is being freed: every wait of a link (connect, login, link answer, the queries a link makes) and
  // of a relink leaves within a few milliseconds, failing. Lasts until the next initialize().
  void abortWaits();
  bool aborting() const { return aborting_.load(); }

  // ---- stream hooks (stream reception builds on these) ----
  bool receivingStream() const { return streaming_.load(); }
  // Stops a running stream under the link lock and forgets its parameters.
  void stopStreamReception();
  // Whether stream parameters are kept for a restart after a relink, and whether the stream's own TCP
  // connection has ended (a relink is then due).
  bool hasStreamParams() const { return streamParamsKept_.load(); }
  bool streamEnded() const { return streamEnded_.load(); }
  // Stream reception itself (stream/stream_control.cpp): start under the link lock, the lost-frame notice, and
  // the parts of a stop and a restart that belong to the stream.
  int startStreamLocked(const StreamRequest& request);
  bool sendLostFrame(uint32_t frameId);
  void stopStreamParts(bool keepParams);
  bool restartStreamParts();
  StreamControl* streamControl() const { return stream_.get(); }

  // ---- link state ----
  bool linked() const { return linked_.load(); }
  bool listening() const { return listening_.load(); }
  uint32_t cameraIp() const { return cameraIp_.load(); }
  uint32_t localIp() const { return localIp_.load(); }
  uint32_t appointedIp() const { return appointedIp_; }
  uint32_t boundCommandPort() const { return boundCommandPort_.load(); }  // port in network order, low half
  uint32_t cameraVersion() const { return cameraVersion_.load(); }
  uint32_t cameraType() const { return cameraType_.load(); }
  uint32_t commandPort() const { return commandPort_.load(); }
  uint32_t streamPort() const { return streamPort_.load(); }
  uint32_t streamTransport() const;
  uint32_t streamToken() const;
  uint32_t lastMessageTick() const { return lastMessageTick_.load(); }
  // Words in the camera's name found not to be the camera's since initialisation: close words the camera
  // contradicted (or sent by datagram to a camera linked over TCP) and links left contested.
  uint32_t forgedAnswers() const { return forgedAnswers_.load(); }
  bool tcpCommandConnected() const;
  const std::vector<uint32_t>& enumTargets() const { return enumTargets_; }
  // While the lock returned is held, received commands wait unread, as on a host too busy to read them.
  std::unique_lock<std::mutex> holdCommandDispatch() { return std::unique_lock<std::mutex>(dispatchLock_); }

  // Fills the link parameters (digests made here) and links under the link lock. False with
  // BRX_ERR_ARGUMENT when a user name or password is too long for a digest.
  bool linkWithCredentials(uint32_t target, uint32_t timeoutMs, const char* linkUser, const char* linkPassword,
                           uint16_t commandPort, uint16_t streamPort, int32_t authId, const char* authUser,
                           const char* authPassword);
  // Puts the client into the listening state for `ip`.
  bool listen(uint32_t ip);
  // Ends listening: stops the stream, posts the link-closed notice, clears the address.
  void stopListening();
  // Closes the link; `sendWord` sends the unlink word, `keep` keeps the reconnect target and stream parameters.
  void unlinkLocked(bool sendWord, bool keep);
  // The Stop-path close: no unlink word, nothing kept.
  void closeLinkSilently() { unlinkLocked(false, false); }
  bool syncTime();
  RecursiveLock& linkLock() { return linkLock_; }

  // ---- sending ----
  // One command (word + payload, at most 1472 bytes) to the linked or listened camera.
  bool sendToCamera(const void* bytes, size_t length, bool onlyWhenConnected);
  // One UDP datagram from the command socket; port 0 means 33596.
  bool sendDatagram(const void* bytes, size_t length, uint32_t ip, uint16_t port);
  // The 4-byte word, or the word and one value, to the linked camera.
  bool sendWord(uint32_t word);
  bool sendWordValue(uint32_t word, uint32_t value);

  // ---- queries (request, then wait for the answer slot) ----
  bool readRegContent(RegContent& out, uint32_t timeoutMs, bool alternate);
  bool setRegContent(const RegContent& record);
  bool readRegContent2(RegContent2& out, uint32_t timeoutMs);
  bool setRegContent2(const RegContent2& record);
  bool queryDescription(uint8_t (&out)[description::kSize], uint32_t timeoutMs);
  bool queryExtendedParams(uint8_t (&out)[kExtendedParamsSize], uint32_t timeoutMs);
  bool queryFixPara(int32_t& mode, FixPara& para, uint32_t timeoutMs);
  // The camera's current calibration record (540 bytes); linked or listening.
  bool queryCalibration(uint8_t (&out)[kCalibrationAnswerBytes], uint32_t timeoutMs);
  bool getMulticastState(uint32_t ip, uint32_t* state, uint32_t* controller, uint32_t timeoutMs);

  // ---- enumeration ----
  bool enumerate();
  const TerminalList& terminals() const { return terminals_; }

  // Routes one received command. `running` is the receiving thread's run flag (null on other threads), so a
  // receiver never waits for the link lock after its stop. A datagram from the camera's address is the camera's,
  // from whatever port; only a record of the TCP command connection counts as sent on it.
  void dispatch(const CommandOrigin& from, uint32_t word, const uint8_t* payload, uint32_t length,
                const std::atomic<bool>* running);

  // Lets a restart the camera asked for give up during its pause: the caller stopped processing itself.
  void cancelRestart();
  // Ends a running restart and waits for it, so nothing it started can outlive the buffers freed next; no
  // restart starts again until the next initialisation.
  void endRestart();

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
  // The fuzz target of a link's answers (fuzz/sdk_net) sets up a link's wait as link() does, without a camera.
  friend struct LinkWaitProbe;

  // link.cpp
  bool link(const LinkParams& params);  // caller holds the link lock
  bool setLinked(uint32_t ip, uint16_t commandPort, uint16_t streamPort);
  void unlink(bool sendWord, bool keep);  // caller holds the link lock
  bool lookUpTcp(uint32_t ip);
  bool authenticate(const LinkParams& params);
  // Sends the link request and waits for the camera's word on it (see link_answers.h).
  LinkVerdict requestLink(const LinkParams& params, uint32_t address, bool overTcp, const uint8_t* request,
                          size_t length);
  // What the camera said so far, with the count of changes, which waitForLinkAnswer waits to see move.
  LinkAnswers linkAnswers(uint32_t* version = nullptr) const;
  void clearLinkAnswers();
  void noteLinkAnswer();  // under linkAnswerLock_, after a change
  void waitForLinkAnswer(uint32_t seen, uint32_t ms);
  bool failRefusedLogin(bool passwordGiven);
  void heartBeatLoop(const std::atomic<bool>& running);
  void relinkIfDue(const std::atomic<bool>& running);
  bool relink(const std::atomic<bool>& running);  // caller holds the link lock
  void reviveSilentStream(const std::atomic<bool>& running);
  void reportReconnect(int32_t state);
  // close_check.cpp
  // The camera's close word (see close_check.cpp).
  void onCloseWord(const CommandOrigin& from, const std::atomic<bool>* running);
  void checkCloses(const std::atomic<bool>& running);
  void checkClose(const std::atomic<bool>& running);
  // Ends a running check and waits for it; none starts again until the next initialisation.
  void endCloseChecks();
  // Reads `socket` for at most `ms` for the enumeration answer of `camera` (listed as any is): true with the
  // controller it names and when the kernel took it in.
  bool readNaming(const MomentSocket& socket, uint32_t camera, uint32_t ms, uint32_t* controller,
                  int64_t* receivedNs);
  // This host's address as `camera` sees it (wire form).
  uint32_t ownAddressFor(uint32_t camera, uint16_t port) const;
  // tcp_command.cpp
  bool connectTcp(uint32_t ip, uint16_t port, uint32_t timeoutMs);
  bool waitWritable(int fd, uint32_t timeoutMs) const;  // false on time-out, error or abort
  void closeTcp();
  void tcpReceiveLoop(const std::atomic<bool>& running, int fd);
  // net_comm.cpp
  void setWaitsAborted(bool on);
  void commandReceiveLoop(const std::atomic<bool>& running);
  void sweepOnce();
  bool sendLocked(int fd, const void* bytes, size_t length, uint32_t ip, uint16_t port);
  // Takes the link lock unless `running` turns false first (then false and the lock is not held).
  bool lockLinkWhile(const std::atomic<bool>* running);
  bool lockDispatchWhile(const std::atomic<bool>& running);
  void onEnumAnswer(uint32_t sender, const uint8_t* payload, uint32_t length);
  void onLinkedWord(uint32_t word, const uint8_t* payload, uint32_t length);
  void startRestart();
  void reportRegions(const CallbackSlot<RoiReportCallBack>& cb, const uint8_t* payload, uint32_t length,
                     uint32_t entrySize);
  // net_comm_stream.cpp
  void stopStream(bool keepParams);  // caller holds the link lock
  bool restartStream();              // caller holds the link lock
  // stream/stream_control.cpp: whether the running stream is one that must bring frames on its own (not a
  // pulse stream), with the time since its last frame (or its start) and the frames since its start.
  bool watchedStream(uint32_t* silentMs, uint32_t* frames) const;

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

  // Sockets. The command socket is valid while initialised; the TCP socket while a TCP command connection
  // exists. Both are changed under the send lock; a socket is closed only by the thread that ends its use.
  int commandSocket_ = -1;
  int tcpSocket_ = -1;

  // Addresses (wire form) and ports.
  uint32_t appointedIp_ = 0;
  std::vector<uint32_t> enumTargets_;
  std::atomic<uint32_t> localIp_{0};
  std::atomic<uint32_t> cameraIp_{0};
  std::atomic<uint32_t> pendingIp_{0};  // the address a link in progress accepts answers from
  std::atomic<uint32_t> commandPort_{33596};
  std::atomic<uint32_t> streamPort_{33597};
  std::atomic<uint32_t> boundCommandPort_{0};

  // State.
  std::atomic<bool> initialised_{false};
  std::atomic<bool> aborting_{false};
  std::atomic<bool> linked_{false};
  std::atomic<bool> listening_{false};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> streamParamsKept_{false};
  std::atomic<bool> streamEnded_{false};

  // Locks and events.
  mutable std::mutex sendLock_;
  std::mutex dispatchLock_;
  RecursiveLock linkLock_;
  AutoResetEvent heartBeatWake_;

  Worker commandThread_;
  Worker tcpCommandThread_;
  Worker heartBeatThread_;
  // The restart worker is started by the command thread and ended by the caller, so both go through this lock.
  std::mutex restartLock_;
  Worker restartThread_;  // one restart at a time; joined by stop()
  bool restartRefused_ = false;
  std::atomic<bool> restartBusy_{false};
  // The check of a close word by datagram (close_check.cpp), as the restart above.
  std::mutex closeCheckLock_;
  Worker closeCheckThread_;
  bool closeChecksRefused_ = false;
  std::atomic<bool> closeCheckBusy_{false};
  std::atomic<bool> closeClaimed_{false};
  std::atomic<uint32_t> forgedAnswers_{0};

  // Link.
  std::atomic<uint32_t> reconnectTarget_{0};
  LinkParams linkParams_;  // under the link lock
  bool relinkPending_ = false;  // a link closed with keep: every beat relinks until it is back; under the link lock
  bool streamRevived_ = false;  // a silent stream was asked for again, no frame since; under the link lock
  std::atomic<int32_t> authResult_{0};
  // What the camera being linked said in the current link call, and the stream words of the link it made (those
  // of the answer the link was judged on, taken when it was made); under the lock.
  mutable std::mutex linkAnswerLock_;
  std::condition_variable linkAnswerChanged_;
  uint32_t linkAnswerVersion_ = 0;
  LinkAnswers linkAnswers_;
  StreamWords streamWords_;
  std::atomic<uint32_t> lastMessageTick_{0};
  std::atomic<uint32_t> cameraVersion_{0};
  std::atomic<uint32_t> cameraType_{0};

  // Notification.
  BRX_Window window_{nullptr, nullptr};
  bool hasWindow_ = false;

  mutable std::mutex callbackLock_;
  CallbackSlot<ReConnectCallBack> reconnect_;
  CallbackSlot<SerialCallBack> serial_;
  CallbackSlot<RoiReportCallBack> roiReport_;
  CallbackSlot<RoiReportCallBack> irregularReport_;
  CallbackSlot<RoiReportCallBack> irregularReportEx_;

  TerminalList terminals_;

  // Answer slots of the queries the link uses.
  AnswerSlot regContentSlot_{sizeof(RegContent)};
  AnswerSlot regContent2Slot_{sizeof(RegContent2)};
  AnswerSlot descriptionSlot_{description::kSize};
  AnswerSlot extendedSlot_{kExtendedParamsSize};
  AnswerSlot fixParaSlot_{4 + sizeof(FixPara)};
  AnswerSlot multicastSlot_{8};
  AnswerSlot calibrationSlot_{1468};  // a camera may send more than the record; the record comes first

  std::shared_ptr<StreamControl> stream_;  // created with the first stream
};

}  // namespace brx
