#pragma once
// H.264 access units to I420 pictures on OpenH264, each picture handed to the owner's callback without a copy.
// Failures are a false result with the calling thread's last error (Error.h). One thread at a time.
#include <cstdint>
#include <functional>
#include <vector>

#include "zidevu/VideoTypes.h"

class ISVCDecoder;

namespace zidevu {

using PictureCallback = std::function<void(int mediaType, const DecodedInfo& picture, void* user)>;

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual bool isAvailable() = 0;
    virtual void setStreamInfo(const StreamInfo& info) = 0;
    virtual bool start(PictureCallback callback, void* user) = 0;
    virtual bool decode(const uint8_t* data, int length, int64_t timestamp) = 0;
    virtual void stop() = 0;
    virtual bool isStarted() = 0;
};

class VideoDecoder : public Decoder {
public:
    VideoDecoder() = default;
    ~VideoDecoder() override;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool isAvailable() override { return true; }
    // Keeps a copy of the description and of its parameter sets.
    void setStreamInfo(const StreamInfo& info) override;
    // ErrInvalidParameter for an empty callback, ErrDecoderCreate / ErrDecoderInit; a started decoder keeps
    // its first callback and returns true.
    bool start(PictureCallback callback, void* user) override;
    // ErrDecoderNotStarted, ErrDecodeFrame. True also when the unit completes no picture (no callback then).
    // Each picture carries the sample range its stream states.
    bool decode(const uint8_t* data, int length, int64_t timestamp) override;
    void stop() override;
    bool isStarted() override { return started_; }

    const StreamInfo& streamInfo() const { return info_; }

    // The pixel format code of an OpenH264 output format (0 I420, -1 unknown).
    static int32_t formatCode(int openh264Format);

private:
    bool started_ = false;
    ISVCDecoder* decoder_ = nullptr;
    PictureCallback callback_;
    void* user_ = nullptr;
    StreamInfo info_;
    std::vector<uint8_t> vps_, sps_, pps_;
    int32_t sampleRange_ = 0;  // of the latest parameter set, from the description or the stream
};

} // namespace zidevu
