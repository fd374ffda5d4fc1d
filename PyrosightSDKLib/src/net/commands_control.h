// Camera-control commands that go out without an answer: IO alarm output, PTZ, lens, serial port pass-through,
// people counters, video contrast and brightness, user regions and irregular regions.
//
// Contract: every operation needs a linked camera (else BRX_ERR_NOT_LINKED) and initialised networking (else
// BRX_ERR_NOT_INITIALIZED); argument faults give BRX_ERR_ARGUMENT before anything is sent. 1 when the message
// went out, else 0 with the last error set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

class CNetComm;

namespace word {
constexpr uint32_t kAutoFocus = 0x5BB5B574;
constexpr uint32_t kMoveLens = 0x5BB5B575;
constexpr uint32_t kStopLens = 0x5BB5B576;
constexpr uint32_t kSetPeopleCounter = 0x5BB5B581;
constexpr uint32_t kIoAlarm = 0x5BB5B583;
constexpr uint32_t kVideoContrast = 0x5BB5B59F;
constexpr uint32_t kVideoBrightness = 0x5BB5B5A0;
constexpr uint32_t kPtz = 0x5BB5B5A1;
constexpr uint32_t kUserRegions = 0x5BB5B5A5;
constexpr uint32_t kUserRegionsEx = 0x5BB5B5BD;
constexpr uint32_t kIrregularRegions = 0x5BB5B5D8;
}  // namespace word

constexpr uint32_t kSerialMax = 1468;            // bytes of one serial pass-through
constexpr uint32_t kUserRegionSize = 96;         // one user-region entry
constexpr uint32_t kUserRegionRecord = 388;      // count and four entries
constexpr uint32_t kMaxUserRegions = 12;
constexpr uint32_t kIrregularRegionSize = 136;   // one irregular-region entry
constexpr uint32_t kIrregularBytesLimit = 1465;  // byte counts from here on do not fit one message

bool sendIoAlarmState(CNetComm& net, uint32_t state);
bool sendPtzCommand(CNetComm& net, uint32_t command, uint32_t parameter);
bool sendAutoFocus(CNetComm& net);
bool sendMoveLens(CNetComm& net, uint32_t direction, uint32_t amount);
bool sendStopLens(CNetComm& net);
// 1 to 1468 bytes after the serial word.
bool sendSerialBytes(CNetComm& net, const uint8_t* bytes, uint32_t length);
// One word: (min(countOut, 65535) << 16) | min(countIn, 65535).
bool sendPeopleCounters(CNetComm& net, uint32_t countIn, uint32_t countOut);
bool sendVideoContrast(CNetComm& net, uint32_t value);
bool sendVideoBrightness(CNetComm& net, uint32_t value);
// The 388-byte record (a count, then four 96-byte entries).
bool sendUserRegionRecord(CNetComm& net, const uint8_t* record);
// Up to 12 entries: the four-entry record form for up to 4, else the counted form.
bool sendUserRegions(CNetComm& net, const uint8_t* entries, uint32_t count);
// n bytes of 136-byte entries after the byte count; n of 1465 or more fails with BRX_ERR_SOCKET.
bool sendIrregularRegionBytes(CNetComm& net, const uint8_t* bytes, uint32_t n);

}  // namespace brx

namespace brx {
namespace word {
constexpr uint32_t kEnhancedRegion = 0x5BB5B5D7;
}
// The enhanced region and its effective weight: left, top, right, bottom, weight.
bool sendEnhancedRegion(CNetComm& net, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, int32_t weight);
}  // namespace brx
