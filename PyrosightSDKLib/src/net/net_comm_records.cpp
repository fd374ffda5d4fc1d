// The camera queries and record writes the link uses (register blocks, description, extended parameters,
// fix parameters, calibration, multicast state): each arms its answer slot, sends, and waits.
#include <cstring>

#include "net/command_words.h"
#include "net/net_comm.h"
#include "platform/last_error.h"

namespace brx {
namespace {

// A query needs a link or a listening; the send itself reports a stopped client.
bool connected(const CNetComm& c) { return c.linked() || c.listening(); }

}  // namespace

// The slot is armed before the request goes out, so an answer that comes at once still finds it
// ready. The record is received into a local copy and handed over only on success, so `out` keeps
// its old content when the link, the send or the wait fails.
bool CNetComm::readRegContent(RegContent& out, uint32_t timeoutMs, bool alternate) {
  if (!connected(*this)) return fail(BRX_ERR_NOT_LINKED, false);
  regContentSlot_.arm();
  uint8_t request[8];
  putU32(request, alternate ? word::kRegContentAlternate : word::kRegContent);
  putU32(request + 4, boundCommandPort_.load());
  if (!sendToCamera(request, sizeof request, true)) return false;
  RegContent answer;
  // A record counts as the answer only once reserved188 is non-zero; one that carries zero there
  // is waited out and ends as a time-out.
  bool ok = regContentSlot_.wait(
      timeoutMs, [](const uint8_t* d, size_t) { return getU32(d + offsetof(RegContent, reserved188)) != 0; }, &answer,
      sizeof answer);
  if (!ok) return fail(BRX_ERR_TIMEOUT, false);
  out = answer;
  return true;
}

// Needs a real link: listening, which is enough for readRegContent, is refused here. No answer is
// awaited, so true means only that the send succeeded.
bool CNetComm::setRegContent(const RegContent& record) {
  if (!linked()) return fail(BRX_ERR_NOT_LINKED, false);
  uint8_t m[4 + sizeof(RegContent)];
  putU32(m, word::kSetRegContent);
  std::memcpy(m + 4, &record, sizeof record);
  // Clears the record's first four bytes in the message. This has to follow the memcpy, which
  // would otherwise put the caller's value back; the caller's record itself stays as it was.
  putU32(m + 4, 0);
  return sendToCamera(m, sizeof m, true);
}

// Works as readRegContent does but only when linked, and judges the answer by its first word,
// which must be non-zero.
bool CNetComm::readRegContent2(RegContent2& out, uint32_t timeoutMs) {
  if (!linked()) return fail(BRX_ERR_NOT_LINKED, false);
  regContent2Slot_.arm();
  uint8_t request[4];
  putU32(request, word::kRegContent2);
  if (!sendToCamera(request, sizeof request, true)) return false;
  RegContent2 answer;
  bool ok = regContent2Slot_.wait(timeoutMs, [](const uint8_t* d, size_t) { return getU32(d) != 0; }, &answer,
                                  sizeof answer);
  if (!ok) return fail(BRX_ERR_TIMEOUT, false);
  out = answer;
  return true;
}

// Unlike setRegContent, the record goes out exactly as given, its first word included.
bool CNetComm::setRegContent2(const RegContent2& record) {
  if (!linked()) return fail(BRX_ERR_NOT_LINKED, false);
  uint8_t m[4 + sizeof(RegContent2)];
  putU32(m, word::kSetRegContent2);
  std::memcpy(m + 4, &record, sizeof record);
  return sendToCamera(m, sizeof m, true);
}

bool CNetComm::queryDescription(uint8_t (&out)[description::kSize], uint32_t timeoutMs) {
  if (!connected(*this)) return fail(BRX_ERR_NOT_LINKED, false);
  descriptionSlot_.arm();
  uint8_t request[4];
  putU32(request, word::kDescription);
  if (!sendToCamera(request, sizeof request, true)) return false;
  // Offset 4 is kFpaWidth, so a description with a zero width never ends the wait. The wait gets
  // the caller's buffer directly, so `out` should be used only after true.
  if (!descriptionSlot_.wait(timeoutMs, [](const uint8_t* d, size_t) { return getU32(d + 4) != 0; }, out, sizeof out))
    return fail(BRX_ERR_TIMEOUT, false);
  return true;
}

bool CNetComm::queryExtendedParams(uint8_t (&out)[kExtendedParamsSize], uint32_t timeoutMs) {
  if (!connected(*this)) return fail(BRX_ERR_NOT_LINKED, false);
  uint8_t sentinel[4];
  // All ones marks the slot as unanswered, so an answer whose first word is zero is still
  // accepted. One that starts with 0xFFFFFFFF could not be told from no answer and would time out.
  putU32(sentinel, 0xFFFFFFFFu);
  extendedSlot_.arm(sentinel, sizeof sentinel);
  uint8_t request[4];
  putU32(request, word::kExtendedParams);
  if (!sendToCamera(request, sizeof request, true)) return false;
  if (!extendedSlot_.wait(timeoutMs, [](const uint8_t* d, size_t) { return getU32(d) != 0xFFFFFFFFu; }, out,
                          sizeof out))
    return fail(BRX_ERR_TIMEOUT, false);
  return true;
}

bool CNetComm::queryFixPara(int32_t& mode, FixPara& para, uint32_t timeoutMs) {
  if (!linked()) return fail(BRX_ERR_NOT_LINKED, false);
  // Older cameras are refused before anything is armed or sent: 0x030001FF fails here, 0x03000200
  // passes.
  if (cameraVersion() < 0x03000200) return fail(BRX_ERR_WRONG_MODE, false);
  // Sentinel: emissivity (the second float after the mode) -1.
  uint8_t sentinel[12] = {};
  // The mode takes bytes 0 to 3 and the first float bytes 4 to 7, so the emissivity starts at byte
  // 8.
  float minusOne = -1.0f;
  std::memcpy(sentinel + 8, &minusOne, 4);
  fixParaSlot_.arm(sentinel, sizeof sentinel);
  uint8_t request[4];
  putU32(request, word::kFixPara);
  if (!sendToCamera(request, sizeof request, true)) return false;
  uint8_t answer[4 + sizeof(FixPara)];
  bool ok = fixParaSlot_.wait(timeoutMs,
                              [](const uint8_t* d, size_t) {
                                float e;
                                std::memcpy(&e, d + 8, 4);
                                // The range test rejects the -1 sentinel, and also zero and NaN,
                                // for which both comparisons fail. An emissivity of exactly 1.0 is
                                // accepted.
                                return e > 0.0f && e <= 1.0f;
                              },
                              answer, sizeof answer);
  if (!ok) return fail(BRX_ERR_TIMEOUT, false);
  // The answer is the mode followed by the record, so the record is copied from byte 4. Both
  // outputs are written only after a successful wait.
  mode = static_cast<int32_t>(getU32(answer));
  std::memcpy(&para, answer + 4, sizeof para);
  return true;
}

// The slot holds up to 1468 bytes, but only the leading 540 are asked for, which is where the
// record lies.
bool CNetComm::queryCalibration(uint8_t (&out)[kCalibrationAnswerBytes], uint32_t timeoutMs) {
  if (!connected(*this)) return fail(BRX_ERR_NOT_LINKED, false);
  calibrationSlot_.arm();
  uint8_t request[12];
  putU32(request, word::kCalibration);
  putU32(request + 4, 0xFFFFFFFFu);
  putU32(request + 8, boundCommandPort_.load());
  if (!sendToCamera(request, sizeof request, true)) return false;
  // A record always starts with its name, so an answered slot has a non-zero first byte.
  if (!calibrationSlot_.wait(timeoutMs, [](const uint8_t* d, size_t) { return d[0] != 0; }, out, sizeof out))
    return fail(BRX_ERR_TIMEOUT, false);
  return true;
}

// Asks any address without a link, so it sends a datagram straight to `ip` instead of going
// through sendToCamera; an initialised client is enough.
bool CNetComm::getMulticastState(uint32_t ip, uint32_t* state, uint32_t* controller, uint32_t timeoutMs) {
  if (!state || !controller) return fail(BRX_ERR_ARGUMENT, false);
  if (!initialized()) return fail(BRX_ERR_NOT_INITIALIZED, false);
  uint8_t sentinel[4];
  // The value 2 in the state word stands for no answer yet, since 0 must pass as a real state.
  // Only the state is tested; the controller is taken along with it as it came.
  putU32(sentinel, 2);
  multicastSlot_.arm(sentinel, sizeof sentinel);
  uint8_t request[8];
  putU32(request, word::kMulticastState);
  putU32(request + 4, boundCommandPort_.load());
  if (!sendDatagram(request, sizeof request, ip, kCommandPort)) return false;
  uint8_t answer[8];
  if (!multicastSlot_.wait(timeoutMs, [](const uint8_t* d, size_t) { return getU32(d) != 2; }, answer, sizeof answer))
    return fail(BRX_ERR_TIMEOUT, false);
  *state = getU32(answer);
  *controller = getU32(answer + 4);
  return true;
}

}  // namespace brx
