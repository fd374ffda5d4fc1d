// Start, stop and restart of a channel's stream reception: the members of the network client that drive the
// stream receiver and talk to the camera about the stream.
#include "stream/stream_control.h"

#include <arpa/inet.h>

#include "decode/stream_header.h"
#include "net/net_comm.h"
#include "platform/clock.h"
#include "platform/last_error.h"

namespace brx {

namespace {
// From this camera version on, the stream connection is made to the camera even without a TCP
// command connection.
constexpr uint32_t kTcpFromSdkVersion = 0x02040000;
}

// Stores the request first, because restartStreamParts works only from the stored parameters. The
// caller's bindPort is dropped in favour of automatic choice. On failure dataType goes back to 0,
// which a later restart refuses.
int CNetComm::startStreamLocked(const StreamRequest& request) {
  RecursiveGuard g(linkLock_);
  if (!stream_) stream_ = std::make_shared<StreamControl>();
  stream_->params = request;
  stream_->params.bindPort = 0;
  if (restartStreamParts()) return 1;
  stream_->params.dataType = 0;
  return 0;
}

bool CNetComm::restartStreamParts() {
  if (!linked_.load() && !listening_.load()) return fail(BRX_ERR_NOT_LINKED, false);
  if (!stream_ || streaming_.load()) return fail(stream_ ? BRX_ERR_BUSY : BRX_ERR_ARGUMENT, false);
  const StreamRequest& p = stream_->params;
  if (!p.dataType || !p.frameBuffer || !p.onFrame) return fail(BRX_ERR_ARGUMENT, false);

  StreamSetup s;
  s.dataType = p.dataType;
  s.primary = p.primary;
  s.secondary = p.secondary;
  s.frameBuffer = p.frameBuffer;
  s.onFrame = p.onFrame;
  // Both callbacks capture this and run on the receiver's threads, so the receiver must be stopped
  // before the client goes away.
  s.onLost = [this](uint32_t id) { sendLostFrame(id); };
  s.onEnded = [this] { streamEnded_.store(true); };
  if (streamTransport() == 0) s.transport = StreamTransport::kUdp;
  else if (tcpCommandConnected() || cameraVersion() >= kTcpFromSdkVersion) s.transport = StreamTransport::kTcpOutgoing;
  else s.transport = StreamTransport::kTcpIncoming;
  s.localIp = appointedIp_;
  s.bindPort = p.bindPort;
  s.cameraIp = cameraIp_.load();
  s.cameraStreamPort = uint16_t(streamPort_.load());
  s.token = streamToken();
  s.videoDecoder = int(channel_);  // the pool has no entry above 32: such channels never decode video
  // The receiver starts before the camera is asked, since the request carries the bound port. It
  // has already set the last error when it fails.
  if (!stream_->receiver.start(s)) return false;
  streamEnded_.store(false);

  // When only listening, reception is started but no request is sent.
  if (linked_.load()) {
    uint8_t msg[16];
    storeU32(msg, kWordStreamStart);
    storeU32(msg + 4, p.dataType);
    // The stream port in the same form as the command port: network order in the first two bytes.
    const uint16_t port = htons(stream_->receiver.boundPort());
    // On a little-endian host port 33597 (0x833D) goes out as 0x83, 0x3D.
    msg[8] = uint8_t(port);
    msg[9] = uint8_t(port >> 8);
    msg[10] = msg[11] = 0;
    storeU32(msg + 12, p.pulse);
    // Without the request no stream will come, so the receiver's threads and socket are taken down
    // again and streaming_ stays false.
    if (!sendToCamera(msg, sizeof msg, true)) {
      stream_->receiver.stop();
      return fail(BRX_ERR_LINK_FAILED, false);
    }
  }
  streamParamsKept_.store(true);
  streaming_.store(true);
  return true;
}

// Tells the camera to stop before closing reception; a failed send does not keep the receiver
// running. streaming_ is not changed here, and restartStreamParts answers BRX_ERR_BUSY while it is
// true.
void CNetComm::stopStreamParts(bool keepParams) {
  if (!stream_) return;
  if (!keepParams) stream_->params.dataType = 0;
  if (linked_.load()) {
    uint8_t w[4];
    storeU32(w, kWordStreamStop);
    sendToCamera(w, sizeof w, true);
  }
  stream_->receiver.stop();
}

// The outputs are written only when true is returned. Streams with a pulse value are not watched.
// Before the first frame, silence counts from the receiver's start.
bool CNetComm::watchedStream(uint32_t* silentMs, uint32_t* frames) const {
  if (!stream_ || !stream_->receiver.running() || stream_->params.pulse) return false;
  *silentMs = watchTicksSince(stream_->receiver.lastFrameTick());
  *frames = stream_->receiver.framesReceived();
  return true;
}

bool CNetComm::sendLostFrame(uint32_t frameId) {
  if (!linked_.load()) return fail(BRX_ERR_NOT_LINKED, false);
  uint8_t msg[8];
  storeU32(msg, kWordLostFrame);
  storeU32(msg + 4, frameId);
  return sendToCamera(msg, sizeof msg, true);
}

}  // namespace brx
