// The process-wide table of 129 channel slots and the check every per-channel export applies first.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "brx/brx_records.h"
#include "files/async_compressor.h"
#include "files/bmp2avi.h"
#include "files/bxt_stream.h"
#include "net/net_comm.h"
#include "platform/sync.h"
#include "proc/functions.h"
#include "video/frame_holder.h"

namespace brx {

constexpr uint32_t kChannelCount = 129;

// Data types a processing run asks for.
enum DataType : int32_t { kDataNone = 0, kDataTemperature = 2, kDataVideo = 4, kDataBoth = 6 };

// The calibration answer a link asked the camera for, kept for the first start of processing after that link.
struct LinkCalibration {
  enum State { kNone, kRecord, kUnanswered };
  std::mutex guard;
  State state = kNone;
  uint8_t record[kCalibrationAnswerBytes] = {};
};

// Calls that wait for the camera on the caller's thread (a link, a record read) against the slot's teardown on
// another thread: the teardown lets no such call in any more, cuts the waits of those inside short and waits for
// them to leave before it frees anything they use. Teardowns may nest.
class CallGate {
 public:
  bool enter();  // false while a teardown runs
  void leave();
  // `cutShort` runs once no call can enter any more, before the wait for the calls inside.
  void close(const std::function<void()>& cutShort);
  void open();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  uint32_t inside_ = 0;
  uint32_t closed_ = 0;
};

struct ChannelSlot {
  // The five objects that make a slot complete, created by BRX_NewChannel in this order.
  std::unique_ptr<FrameHolder> frameHolder;
  std::unique_ptr<CFunctions> functions;
  std::unique_ptr<CNetComm> netComm;
  std::unique_ptr<CBmp2Avi> aviWriter;
  std::unique_ptr<CBxtStream> bxtStream;

  // Serialises starting and stopping processing: a caller's stop can meet a restart the camera asked for.
  RecursiveLock processingControl;
  // The calls waiting for the camera; outlives the five objects (the slot is static).
  CallGate cameraWaits;
  // Processing state. Flags read by other threads without a lock are relaxed atomics.
  std::atomic<uint64_t> userData{0};
  std::atomic<int32_t> processing{0};
  std::atomic<int32_t> dataType{kDataNone};
  std::atomic<int32_t> palette{0};
  std::vector<uint8_t> frameBuffer;
  std::atomic<NewFrameCallBack> newFrameCallBack{nullptr};
  OutputPara outputPara{};
  uint32_t modelNumber = 0;
  CamInfo camInfo{};
  // The latest frame's header values: written under the processing lock (`functions->lock()`) together with the
  // pixels they came with, and read under it by every thread but the one delivering the frames.
  int32_t frameValues[4] = {0, 0, 0, 0};
  int64_t frameTime = 0;
  double playbackValue1 = 0, playbackValue2 = 0;
  float playbackValue3 = 0;
  std::atomic<int32_t> lastFrameNumber{-1};
  std::atomic<int32_t> pulseMode{0};
  std::atomic<int32_t> pulseRequested{0};
  std::atomic<int32_t> pulseDelivered{0};
  int32_t bxsCounter = 0;
  int32_t bxsDivider = 0;
  std::atomic<int32_t> videoDecoderOpen{0};
  uint32_t visibleWidth = 0, visibleHeight = 0;
  uint8_t registration[56] = {};
  // The background compressor while one runs; the pointer is swapped under `compressorGuard` only, and a
  // stop runs outside it.
  std::mutex compressorGuard;
  std::shared_ptr<AsyncDdtCompressor> compressor;
  // The header of the last DDT image loaded into the channel (for the display values of a BXT save).
  std::array<uint8_t, 884> loadedDdtHeader{};
  bool hasLoadedDdtHeader = false;
  LinkCalibration linkCalibration;

  bool anyObject() const { return frameHolder || functions || netComm || aviWriter || bxtStream; }
  bool complete() const { return frameHolder && functions && netComm && aviWriter && bxtStream; }
  // Back to the state of a slot at load: no objects, every value cleared.
  void clearState();
};

// The raw slot (channel must be < kChannelCount).
ChannelSlot& slotAt(uint32_t channel);

// The complete slot of `channel`, or null with BRX_ERR_ARGUMENT left as the last error.
ChannelSlot* checkedSlot(uint32_t channel);

// One call that waits for the camera: the complete slot, held against its teardown until the scope ends. The
// slot is null, with the last error set, for a bad or incomplete channel (BRX_ERR_ARGUMENT) or one being torn
// down (BRX_ERR_BUSY).
class CameraWaitScope {
 public:
  explicit CameraWaitScope(uint32_t channel);
  ~CameraWaitScope();
  CameraWaitScope(const CameraWaitScope&) = delete;
  CameraWaitScope& operator=(const CameraWaitScope&) = delete;
  ChannelSlot* slot() const { return slot_; }

 private:
  CallGate* gate_ = nullptr;
  ChannelSlot* slot_ = nullptr;
};

// A teardown of the slot (BRX_Free, BRX_DelChannel): closes its gate for the scope, aborting the waits.
class TeardownScope {
 public:
  explicit TeardownScope(ChannelSlot& slot);
  ~TeardownScope();
  TeardownScope(const TeardownScope&) = delete;
  TeardownScope& operator=(const TeardownScope&) = delete;

 private:
  ChannelSlot& slot_;
};

// Process-wide automatic reconnection switch.
bool autoReconnectEnabled();
void setAutoReconnect(bool on);

}  // namespace brx
