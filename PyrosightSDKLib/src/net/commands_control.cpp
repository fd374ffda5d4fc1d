/*
 * Builds one-way control messages, each a little-endian command word followed by its payload, and
 * hands them to the channel's CNetComm. Commands made of 32-bit values go through sendValues,
 * while byte payloads are laid out in a vector and go through sendMessage. Both helpers test the
 * link just before sending, and nothing is kept between calls. A successful result says that the
 * message was sent, not that the camera acted on it.
 */
#include "net/commands_control.h"

#include <algorithm>
#include <vector>

#include "brx/brx_types.h"
#include "net/command_words.h"
#include "net/net_comm.h"
#include "platform/last_error.h"

namespace brx {
namespace {

// Word and values to the linked camera.
bool sendValues(CNetComm& net, uint32_t w, std::initializer_list<uint32_t> values) {
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  // An empty list gives the bare 4-byte command word, as for auto focus.
  std::vector<uint8_t> m(4 + 4 * values.size());
  putU32(m.data(), w);
  size_t o = 4;
  for (uint32_t v : values) putU32(m.data() + o, v), o += 4;
  return net.sendToCamera(m.data(), m.size(), true);
}

bool sendMessage(CNetComm& net, const std::vector<uint8_t>& m) {
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  return net.sendToCamera(m.data(), m.size(), true);
}

}  // namespace

bool sendIoAlarmState(CNetComm& net, uint32_t state) { return sendValues(net, word::kIoAlarm, {state}); }
bool sendPtzCommand(CNetComm& net, uint32_t command, uint32_t parameter) {
  return sendValues(net, word::kPtz, {command, parameter});
}
bool sendAutoFocus(CNetComm& net) { return sendValues(net, word::kAutoFocus, {}); }
bool sendMoveLens(CNetComm& net, uint32_t direction, uint32_t amount) {
  return sendValues(net, word::kMoveLens, {direction, amount});
}
bool sendStopLens(CNetComm& net) { return sendValues(net, word::kStopLens, {}); }

bool sendSerialBytes(CNetComm& net, const uint8_t* bytes, uint32_t length) {
  // Tested before the arguments, so an unlinked camera is reported even when the buffer is bad
  // too. The longest message is 4 + 1468 = 1472 bytes, equal to kMaxDatagram.
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  if (!bytes || length < 1 || length > kSerialMax) return fail(BRX_ERR_ARGUMENT, false);
  std::vector<uint8_t> m(4 + length);
  putU32(m.data(), word::kSerialData);
  std::copy(bytes, bytes + length, m.begin() + 4);
  return sendMessage(net, m);
}

bool sendPeopleCounters(CNetComm& net, uint32_t countIn, uint32_t countOut) {
  // Clamping keeps countIn out of the upper half: countIn 70000 and countOut 2 pack to 0x0002FFFF.
  const uint32_t packed = std::min<uint32_t>(countOut, 65535) << 16 | std::min<uint32_t>(countIn, 65535);
  return sendValues(net, word::kSetPeopleCounter, {0, packed});
}

bool sendVideoContrast(CNetComm& net, uint32_t value) { return sendValues(net, word::kVideoContrast, {value}); }
bool sendVideoBrightness(CNetComm& net, uint32_t value) { return sendValues(net, word::kVideoBrightness, {value}); }

bool sendUserRegionRecord(CNetComm& net, const uint8_t* record) {
  if (!record) return fail(BRX_ERR_ARGUMENT, false);
  std::vector<uint8_t> m(4 + kUserRegionRecord);
  putU32(m.data(), word::kUserRegions);
  std::copy(record, record + kUserRegionRecord, m.begin() + 4);
  return sendMessage(net, m);
}

bool sendUserRegions(CNetComm& net, const uint8_t* entries, uint32_t count) {
  if (!entries || count > kMaxUserRegions) return fail(BRX_ERR_ARGUMENT, false);
  const bool shortForm = count <= 4;
  // Both forms put the count at byte 4 and the entries from byte 8. The short one is always 392
  // bytes, so two entries leave the last 192 bytes zero; twelve entries in the long form take 8 +
  // 1152 = 1160. A count of 0 sends an all-zero record but still needs a non-null pointer.
  std::vector<uint8_t> m(shortForm ? 4 + kUserRegionRecord : 8 + count * kUserRegionSize, 0);
  putU32(m.data(), shortForm ? word::kUserRegions : word::kUserRegionsEx);
  putU32(m.data() + 4, count);
  std::copy(entries, entries + count * kUserRegionSize, m.begin() + 8);
  return sendMessage(net, m);
}

bool sendIrregularRegionBytes(CNetComm& net, const uint8_t* bytes, uint32_t n) {
  if (!bytes && n) return fail(BRX_ERR_ARGUMENT, false);
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  // The largest accepted n is 1464, which with the 8-byte head makes 1472. Ten whole entries (1360
  // bytes) fit, eleven (1496) do not.
  if (n >= kIrregularBytesLimit) return fail(BRX_ERR_SOCKET, false);
  std::vector<uint8_t> m(8 + n);
  putU32(m.data(), word::kIrregularRegions);
  putU32(m.data() + 4, n);
  if (n) std::copy(bytes, bytes + n, m.begin() + 8);
  return sendMessage(net, m);
}

}  // namespace brx

namespace brx {
bool sendEnhancedRegion(CNetComm& net, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, int32_t weight) {
  return sendValues(net, word::kEnhancedRegion, {left, top, right, bottom, static_cast<uint32_t>(weight)});
}
}  // namespace brx
