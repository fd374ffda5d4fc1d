/*
 * Draws a moving I420 picture, has OpenH264 encode it and returns the coded bytes as one vector
 * per picture. The constructor sets the encoder up, and next() then advances a picture index that
 * drives both the pattern and the time stamp. If the setup fails, ok() is false and next() returns
 * nothing. SplitNalUnits() is independent of the class and cuts such a vector into its NAL units.
 */
#include "h264_source.h"

#include <wels/codec_api.h>

#include <cstring>

namespace camsim {

// Keeps the codec's types out of the header and releases the encoder in the order the library
// needs: uninitialize first, then destroy.
struct H264Source::Encoder {
  ISVCEncoder* enc = nullptr;
  ~Encoder() {
    if (enc) {
      enc->Uninitialize();
      WelsDestroySVCEncoder(enc);
    }
  }
};

H264Source::H264Source(int width, int height, int keyInterval) : width_(width), height_(height) {
  auto e = std::make_unique<Encoder>();
  if (WelsCreateSVCEncoder(&e->enc) != 0 || !e->enc) {
    e->enc = nullptr;
    return;
  }
  int quiet = WELS_LOG_ERROR;
  e->enc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  SEncParamBase p;
  std::memset(&p, 0, sizeof p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = width;
  p.iPicHeight = height;
  p.iTargetBitrate = 2000000;
  p.iRCMode = RC_OFF_MODE;
  p.fMaxFrameRate = 25;
  if (e->enc->Initialize(&p) != 0) return;
  int idr = keyInterval;
  e->enc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &idr);
  // Handed over only after Initialize succeeded, so a non-null encoder_ means a usable one; on an
  // earlier return the local pointer frees it.
  encoder_ = std::move(e);
}

// Defined here because unique_ptr needs the complete Encoder type to delete it.
H264Source::~H264Source() = default;

std::vector<uint8_t> H264Source::pattern(int index) const {
  // Diagonal ramps that move one pixel per picture, chroma bars: motion and colour for the encoder to code.
  const size_t w = size_t(width_), h = size_t(height_);
  // One full-size luma plane followed by two chroma planes of a quarter size each, hence w * h * 3
  // / 2. The luma wraps at 256 and so repeats every 128 pictures.
  std::vector<uint8_t> pic(w * h * 3 / 2);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) pic[y * w + x] = uint8_t((x + y + size_t(index)) * 2);
  uint8_t* u = pic.data() + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  for (size_t y = 0; y < h / 2; ++y)
    for (size_t x = 0; x < w / 2; ++x) {
      u[y * (w / 2) + x] = uint8_t(64 + (x * 128) / (w / 2));
      v[y * (w / 2) + x] = uint8_t(200 - (y * 128) / (h / 2));
    }
  return pic;
}

std::vector<uint8_t> H264Source::next() {
  std::vector<uint8_t> out;
  if (!encoder_) return out;
  // src only points into this buffer, so it must live until EncodeFrame has returned.
  std::vector<uint8_t> pic = pattern(index_);
  SSourcePicture src;
  std::memset(&src, 0, sizeof src);
  src.iColorFormat = videoFormatI420;
  src.iPicWidth = width_;
  src.iPicHeight = height_;
  src.iStride[0] = width_;
  src.iStride[1] = src.iStride[2] = width_ / 2;
  src.pData[0] = pic.data();
  src.pData[1] = pic.data() + size_t(width_) * height_;
  src.pData[2] = src.pData[1] + size_t(width_ / 2) * (height_ / 2);
  // 40 ms per picture matches the 25 pictures a second given to the encoder.
  src.uiTimeStamp = int64_t(index_) * 40;
  // Advanced before encoding, so a skipped or failed picture still uses up its index and time.
  ++index_;
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (encoder_->enc->EncodeFrame(&src, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip)
    return out;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    size_t bytes = 0;
    // A layer's NAL units lie back to back in pBsBuf, so the sum of their lengths is the layer's
    // size.
    for (int n = 0; n < layer.iNalCount; ++n) bytes += size_t(layer.pNalLengthInByte[n]);
    out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + bytes);
  }
  return out;
}

std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& unit) {
  std::vector<size_t> starts;  // offsets of the NAL headers
  for (size_t i = 0; i + 3 <= unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  std::vector<std::vector<uint8_t>> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    // In 00 00 00 01 67 42 00 00 00 01 68 the headers are at 4 and 10. The first unit's end is 10
    // - 3 = 7, and dropping the zero at 6 leaves 67 42. Nothing of the unit is lost, as a NAL unit
    // never ends in a zero byte.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size();
    while (end > starts[k] && unit[end - 1] == 0) --end;  // the leading zero of the next 4-byte start code
    std::vector<uint8_t> nal = {0, 0, 0, 1};
    nal.insert(nal.end(), unit.begin() + long(starts[k]), unit.begin() + long(end));
    nals.push_back(std::move(nal));
  }
  return nals;
}

}  // namespace camsim
