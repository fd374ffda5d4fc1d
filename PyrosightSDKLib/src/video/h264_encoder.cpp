/*
 * Turns bottom-up BGR pictures into H.264 access units through OpenH264. open configures the
 * encoder and sizes the I420 buffer; each encode converts into that buffer, hands its planes to
 * the encoder and gathers the resulting layers into one unit. encode reads its picture size from
 * what open stored, so the caller's bitmaps must match it.
 */
#include "video/h264_encoder.h"

#include <wels/codec_api.h>

#include <cstring>
#include <new>

namespace brx {
namespace {

// The encoder's own base quantiser: what it codes at when no quality or rate is asked for.
constexpr int kQuantiser = 26;

// Integer BT.601 luma: black gives 16, and white gives 16 + ((220 * 255 + 128) >> 8) = 235.
inline uint8_t lumaOf(int b, int g, int r) { return uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)); }

}  // namespace

// Works on 2 x 2 blocks, reading row y + 1 and column x + 1 unchecked, which is why both sizes
// must be even. The output takes width * height * 3 / 2 bytes.
void ConvertBgr24BottomUpToI420(const uint8_t* dib, uint32_t width, uint32_t height, uint8_t* i420) {
  const size_t w = width, h = height, stride = (w * 3 + 3) & ~size_t(3);
  uint8_t* yPlane = i420;
  uint8_t* uPlane = i420 + w * h;
  uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
  for (size_t y = 0; y < h; y += 2) {
    // Picture rows y and y + 1 (top down) are bitmap rows h - 1 - y and h - 2 - y.
    const uint8_t* rows[2] = {dib + (h - 1 - y) * stride, dib + (h - 2 - y) * stride};
    for (size_t x = 0; x < w; x += 2) {
      int b = 0, g = 0, r = 0;
      for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
          const uint8_t* p = rows[dy] + (x + dx) * 3;
          yPlane[(y + dy) * w + x + dx] = lumaOf(p[0], p[1], p[2]);
          b += p[0], g += p[1], r += p[2];
        }
      // The 2 x 2 block's mean colour, rounded.
      b = (b + 2) >> 2, g = (g + 2) >> 2, r = (r + 2) >> 2;
      uPlane[(y / 2) * (w / 2) + x / 2] = uint8_t(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
      vPlane[(y / 2) * (w / 2) + x / 2] = uint8_t(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
  }
}

H264Encoder::~H264Encoder() { close(); }

bool H264Encoder::open(uint32_t w, uint32_t h, double fps) {
  close();
  // The OR catches an odd value in either size: 640 x 481 is refused.
  if (w < 16 || h < 16 || (w | h) & 1) return false;
  if (WelsCreateSVCEncoder(&encoder_) != 0 || !encoder_) {
    encoder_ = nullptr;
    return false;
  }
  int quiet = WELS_LOG_QUIET;
  encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  SEncParamExt p;
  std::memset(&p, 0, sizeof p);
  encoder_->GetDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = int(w);
  p.iPicHeight = int(h);
  p.fMaxFrameRate = float(fps);
  // With rate control off, the layer's fixed quantiser below decides the quality.
  p.iRCMode = RC_OFF_MODE;
  p.bEnableFrameSkip = false;
  // IDR pictures only where asked for: no period, and none for what the encoder takes for a change of scene.
  p.uiIntraPeriod = 0;
  p.bEnableSceneChangeDetect = false;
  // Parameter sets keep the same ids at each IDR picture.
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iMultipleThreadIdc = 1;
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = int(w);
  layer.iVideoHeight = int(h);
  layer.fFrameRate = float(fps);
  layer.iDLayerQp = kQuantiser;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  bool ok = encoder_->InitializeExt(&p) == cmResultSuccess;
  if (ok) {
    try {
      i420_.assign(size_t(w) * h * 3 / 2, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // The encoder is destroyed for a failed buffer allocation too, so isOpen() is true only when
  // both are ready.
  if (!ok) {
    WelsDestroySVCEncoder(encoder_);
    encoder_ = nullptr;
    return false;
  }
  width_ = w, height_ = h;
  return true;
}

bool H264Encoder::encode(const uint8_t* dib, int64_t timeMs, bool wantKey, std::vector<uint8_t>& unit, bool& key) {
  // Both outputs are reset before the checks, so a failed call leaves no data from an earlier
  // picture.
  unit.clear();
  key = false;
  if (!encoder_ || !dib) return false;
  ConvertBgr24BottomUpToI420(dib, width_, height_, i420_.data());
  SSourcePicture src;
  std::memset(&src, 0, sizeof src);
  src.iColorFormat = videoFormatI420;
  src.iPicWidth = int(width_);
  src.iPicHeight = int(height_);
  src.iStride[0] = int(width_);
  src.iStride[1] = src.iStride[2] = int(width_ / 2);
  src.pData[0] = i420_.data();
  src.pData[1] = src.pData[0] + size_t(width_) * height_;
  src.pData[2] = src.pData[1] + size_t(width_ / 2) * (height_ / 2);
  src.uiTimeStamp = timeMs;
  // Must precede EncodeFrame, since the request applies to the next picture encoded.
  if (wantKey && encoder_->ForceIntraFrame(true) != 0) return false;
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (encoder_->EncodeFrame(&src, &info) != cmResultSuccess) return false;
  if (info.eFrameType == videoFrameTypeSkip) return true;  // an empty unit: the picture repeats
  key = info.eFrameType == videoFrameTypeIDR;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    size_t bytes = 0;
    // A layer's NAL units lie one after another in pBsBuf, so their lengths add up to one copy: 20
    // and 8 bytes append 28. An IDR picture's parameter sets may come as a layer of their own,
    // hence the outer loop.
    for (int n = 0; n < layer.iNalCount; ++n) bytes += size_t(layer.pNalLengthInByte[n]);
    unit.insert(unit.end(), layer.pBsBuf, layer.pBsBuf + bytes);
  }
  return true;
}

// Does nothing when already closed, so open and the destructor can call it freely.
void H264Encoder::close() {
  if (!encoder_) return;
  encoder_->Uninitialize();
  WelsDestroySVCEncoder(encoder_);
  encoder_ = nullptr;
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<uint8_t>().swap(i420_);
}

}  // namespace brx
