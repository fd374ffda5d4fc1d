#include "zidevu/VideoDecoder.h"

#include <wels/codec_api.h>

#include <cstring>

#include "video/h264_sps.h"
#include "zidevu/Error.h"

namespace zidevu {

VideoDecoder::~VideoDecoder() { stop(); }

int32_t VideoDecoder::formatCode(int f) {
    switch (f) {
    case videoFormatI420: return 0;
    case videoFormatRGB: return 2;
    case videoFormatYUY2: return 4;
    case videoFormatARGB: return 25;
    case videoFormatRGBA: return 26;
    case videoFormatBGRA:
    case videoFormatABGR: return 27;
    default: return -1;
    }
}

void VideoDecoder::setStreamInfo(const StreamInfo& info) {
    info_ = info;
    auto keep = [](std::vector<uint8_t>& own, uint8_t*& p, int32_t& n) {
        own.assign(p && n > 0 ? p : nullptr, p && n > 0 ? p + n : nullptr);
        p = own.empty() ? nullptr : own.data();
        n = int32_t(own.size());
    };
    keep(vps_, info_.vps, info_.vpsLength);
    keep(sps_, info_.sps, info_.spsLength);
    keep(pps_, info_.pps, info_.ppsLength);
    brx::H264Sps sps;
    if (info_.codec == 0 && brx::ReadH264Sps(info_.sps, size_t(info_.spsLength), sps)) sampleRange_ = int32_t(sps.range);
}

bool VideoDecoder::start(PictureCallback callback, void* user) {
    if (!callback) {
        setLastError(ErrInvalidParameter);
        return false;
    }
    if (started_) return true;
    ISVCDecoder* d = nullptr;
    if (WelsCreateDecoder(&d) != 0 || !d) {
        setLastError(ErrDecoderCreate);
        return false;
    }
    SDecodingParam p;
    std::memset(&p, 0, sizeof p);
    p.uiTargetDqLayer = 255;
    p.eEcActiveIdc = ERROR_CON_SLICE_COPY;
    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    p.bParseOnly = false;
    if (d->Initialize(&p) != 0) {
        WelsDestroyDecoder(d);
        setLastError(ErrDecoderInit);
        return false;
    }
    decoder_ = d;
    callback_ = std::move(callback);
    user_ = user;
    started_ = true;
    return true;
}

bool VideoDecoder::decode(const uint8_t* data, int length, int64_t timestamp) {
    if (!started_) {
        setLastError(ErrDecoderNotStarted);
        return false;
    }
    if (!data || length <= 0) {
        setLastError(ErrDecodeFrame);
        return false;
    }
    bool stated = false;
    const brx::SampleRange range = brx::H264UnitSampleRange(data, size_t(length), &stated);
    if (stated) sampleRange_ = int32_t(range);
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo out;
    std::memset(&out, 0, sizeof out);
    out.uiInBsTimeStamp = uint64_t(timestamp);
    if (decoder_->DecodeFrameNoDelay(data, length, planes, &out) != dsErrorFree) {
        setLastError(ErrDecodeFrame);
        return false;
    }
    if (out.iBufferStatus == 1 && planes[0]) {
        DecodedInfo pic;
        pic.width = out.UsrData.sSystemBuffer.iWidth;
        pic.height = out.UsrData.sSystemBuffer.iHeight;
        pic.format = formatCode(out.UsrData.sSystemBuffer.iFormat);
        for (int i = 0; i < 3; ++i) pic.data[i] = planes[i];
        pic.linesize[0] = out.UsrData.sSystemBuffer.iStride[0];
        pic.linesize[1] = pic.linesize[2] = out.UsrData.sSystemBuffer.iStride[1];
        pic.sampleRange = sampleRange_;
        callback_(MediaVideo, pic, user_);
    }
    return true;
}

void VideoDecoder::stop() {
    if (!started_) return;
    decoder_->Uninitialize();
    WelsDestroyDecoder(decoder_);
    decoder_ = nullptr;
    started_ = false;
}

} // namespace zidevu
