#include "video/h264_decoder_pool.h"

#include <wels/codec_api.h>

#include <atomic>
#include <cstring>

#include "video/h264_units.h"

namespace brx {
namespace {

struct DecoderEntry {
  ISVCDecoder* decoder = nullptr;
  uint8_t parameterSet[kParameterSetCacheBytes] = {};
  size_t parameterSetLength = 0;
  KeyState state = KeyState::WaitingForParameterSet;
  std::atomic<int> range{int(SampleRange::Unstated)};
};

DecoderEntry g_pool[kVideoDecoderCount];

bool validIndex(int index) { return index >= 0 && index < kVideoDecoderCount; }

void reset(DecoderEntry& e) {
  e.decoder = nullptr;
  e.parameterSetLength = 0;
  e.state = KeyState::WaitingForParameterSet;
  e.range.store(int(SampleRange::Unstated));
}

// Advances the key state for one unit and says whether the unit may reach the decoder.
bool admit(DecoderEntry& e, const uint8_t* unit, size_t length) {
  const H264UnitKinds k = ScanH264Unit(unit, length);
  if (k.sequenceParameterSet) {
    // Kept: the unit up to its first slice, so a key picture sent with its parameter sets still leaves them
    // for recovery. Only what fits is kept; an older set must not be replayed against a newer stream.
    if (k.leadEnd <= kParameterSetCacheBytes) {
      std::memcpy(e.parameterSet, unit, k.leadEnd);
      e.parameterSetLength = k.leadEnd;
    } else {
      e.parameterSetLength = 0;
    }
    e.state = KeyState::ParameterSetGiven;
    bool read = false;
    const SampleRange range = H264UnitSampleRange(unit, length, &read);
    if (read) e.range.store(int(range));
  }
  if (e.state != KeyState::WaitingForParameterSet) {
    // A key picture in the same unit as its parameter set starts decoding at once.
    if (k.keyPicture) {
      e.state = KeyState::Decoding;
    } else if (k.picture && !k.sequenceParameterSet && e.state == KeyState::ParameterSetGiven) {
      e.state = KeyState::WaitingForKey;
    }
  }
  if (e.state == KeyState::WaitingForParameterSet) return false;
  // While waiting for a key picture, picture parameter sets and SEI still pass; pictures do not.
  return !(e.state == KeyState::WaitingForKey && k.picture);
}

}  // namespace

int OpenVideoDecoder(int index) {
  if (!validIndex(index)) return kVideoBadIndex;
  DecoderEntry& e = g_pool[index];
  if (e.decoder) return kVideoAlreadyOpen;
  ISVCDecoder* d = nullptr;
  if (WelsCreateDecoder(&d) != 0 || !d) return kVideoCreateFailed;
  SDecodingParam p;
  std::memset(&p, 0, sizeof p);
  // This OpenH264 always puts out I420; the output format is no longer a parameter.
  p.uiTargetDqLayer = 255;
  p.eEcActiveIdc = ERROR_CON_SLICE_COPY;
  p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
  if (d->Initialize(&p) != 0) {
    WelsDestroyDecoder(d);
    return kVideoInitFailed;
  }
  reset(e);
  e.decoder = d;
  return kVideoOk;
}

int CloseVideoDecoder(int index) {
  if (!validIndex(index)) return kVideoBadIndex;
  DecoderEntry& e = g_pool[index];
  if (!e.decoder) return kVideoNoDecoder;
  e.decoder->Uninitialize();
  WelsDestroyDecoder(e.decoder);
  reset(e);
  return kVideoOk;
}

int DecodeVideoUnit(int index, const uint8_t* unit, size_t length, uint8_t* output, size_t capacity,
                    int* width, int* height) {
  if (!validIndex(index)) return kVideoBadIndex;
  DecoderEntry& e = g_pool[index];
  if (!e.decoder) return kVideoNoDecoder;
  if (!unit || !output || !width || !height) return kVideoNullArgument;
  if (!admit(e, unit, length)) return kVideoSkipped;

  // Without delay, so the picture of a whole access unit comes out of the same call.
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  const DECODING_STATE st = e.decoder->DecodeFrameNoDelay(unit, int(length), planes, &info);
  if (st != dsErrorFree) {
    if (e.parameterSetLength) {
      uint8_t* again[3] = {nullptr, nullptr, nullptr};
      SBufferInfo againInfo;
      std::memset(&againInfo, 0, sizeof againInfo);
      if (e.decoder->DecodeFrameNoDelay(e.parameterSet, int(e.parameterSetLength), again, &againInfo) ==
          dsErrorFree)
        e.state = KeyState::ParameterSetGiven;
    }
    return kVideoDecodeFailed;
  }
  if (info.iBufferStatus != 1 || !planes[0]) return kVideoNoPicture;

  const int w = info.UsrData.sSystemBuffer.iWidth;
  const int h = info.UsrData.sSystemBuffer.iHeight;
  const int ys = info.UsrData.sSystemBuffer.iStride[0];
  const int cs = info.UsrData.sSystemBuffer.iStride[1];  // the decoder's own chroma stride
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) * 3 / 2 > capacity) return kVideoDecodeFailed;
  uint8_t* out = output;
  for (int r = 0; r < h; ++r, out += w) std::memcpy(out, planes[0] + size_t(r) * ys, size_t(w));
  for (int p = 1; p <= 2; ++p)
    for (int r = 0; r < h / 2; ++r, out += w / 2) std::memcpy(out, planes[p] + size_t(r) * cs, size_t(w / 2));
  *width = w;
  *height = h;
  return kVideoOk;
}

KeyState VideoKeyState(int index) {
  return validIndex(index) ? g_pool[index].state : KeyState::WaitingForParameterSet;
}

size_t VideoParameterSetLength(int index) { return validIndex(index) ? g_pool[index].parameterSetLength : 0; }

SampleRange VideoSampleRange(int index) {
  return validIndex(index) ? SampleRange(g_pool[index].range.load()) : SampleRange::Unstated;
}

}  // namespace brx
