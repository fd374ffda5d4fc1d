#pragma once
// The face detector a thermal channel drives: setDevice and init once per play, off the GUI thread (init reads
// the model from disk); track once per frame on the channel's worker thread, from the first frame after init
// returned 0; release at stop, off the GUI thread too. The channel makes one of these calls at a time and
// orders them, so each sees what the one before it did: the detector needs no lock of its own. `track` calls
// the result callback on the calling thread with the tracked faces in thermal sensor pixels (top-left origin;
// id and trackId = the track id, score 1.0, quality -1), or with -1 and an empty result when tracking failed.
#include "ObjectInfo.h"

#include <QString>

#include <cstdint>
#include <functional>

struct DetectorParam {
    int32_t detectLevel = 0;
    int32_t maxFaceCount = 0;
    int32_t maxFaceSize = 0;
    int32_t minFaceSize = 0;
    int32_t modelFlag = 0;
    char modelPath[4096] = {};  // local 8-bit text, zero-terminated
};

struct DetectorFrame {
    static constexpr int32_t kGrey16 = 30;
    const void* plane = nullptr;  // first plane
    int32_t stride = 0;           // bytes per row of the first plane
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = kGrey16;
};

class ObjectDetect {
public:
    using ResultCallback = std::function<void(int status, const ObjectInfo& result)>;

    virtual ~ObjectDetect() = default;
    // The device whose frames the channel hands over (before init, on init's thread): a detector that filters
    // by the device's own settings looks them up by this name on every frame.
    virtual void setDevice(const QString& group, const QString& name)
    {
        (void)group;
        (void)name;
    }
    // 0 when the detector runs; a detector that failed to start simply delivers no results.
    virtual int init(const DetectorParam& param, ResultCallback callback) = 0;
    virtual int track(const DetectorFrame& frame) = 0;
    virtual void release() = 0;
};
