// Memory-card storage commands: one word (or the generic storage word and a type) to the linked camera; the
// camera does the work and answers nothing.
#include "brx/brx_files.h"
#include "channel/channel_table.h"

using namespace brx;

namespace {

constexpr uint32_t kBxt = 0x5BB5B586, kBmp = 0x5BB5B587, kBxsStart = 0x5BB5B588, kBxsStop = 0x5BB5B589,
                   kAviStart = 0x5BB5B58A, kAviStop = 0x5BB5B58B, kTypeTwo = 0x5BB5B5B1, kStorage = 0x5BB5B5D4;

// Not linked: BRX_ERR_NOT_LINKED; no networking or a link lost while sending: BRX_ERR_NOT_INITIALIZED.
BRX_BOOL sendWord(uint32_t channel, uint32_t word) {
  ChannelSlot* s = checkedSlot(channel);
  return s && s->netComm->sendWord(word) ? 1 : 0;
}

}  // namespace

BRX_API BRX_BOOL BRX_SDStorageBXT(uint32_t channel) { return sendWord(channel, kBxt); }
BRX_API BRX_BOOL BRX_SDStorageBMP(uint32_t channel) { return sendWord(channel, kBmp); }
BRX_API BRX_BOOL BRX_SDStorageBXSStart(uint32_t channel) { return sendWord(channel, kBxsStart); }
BRX_API BRX_BOOL BRX_SDStorageBXSStop(uint32_t channel) { return sendWord(channel, kBxsStop); }
BRX_API BRX_BOOL BRX_SDStorageAviStart(uint32_t channel) { return sendWord(channel, kAviStart); }
BRX_API BRX_BOOL BRX_SDStorageAviStop(uint32_t channel) { return sendWord(channel, kAviStop); }

BRX_API BRX_BOOL BRX_SDCardStorage(uint32_t channel, int32_t type, int32_t flag) {
  switch (type) {
    case 0: return sendWord(channel, kBmp);
    case 2: return sendWord(channel, kTypeTwo);
    case 4: return sendWord(channel, kBxt);
    case 5: return sendWord(channel, flag ? kAviStart : kAviStop);
    case 6: return sendWord(channel, flag ? kBxsStart : kBxsStop);
    default: {
      ChannelSlot* s = checkedSlot(channel);
      return s && s->netComm->sendWordValue(kStorage, uint32_t(type)) ? 1 : 0;
    }
  }
}
