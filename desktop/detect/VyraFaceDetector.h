#pragma once
// The face detector over the facade's tracker: every raw 16-bit frame is equalised to 8-bit grey, tracked, and
// only tracks seen in at least the device's stable-frame count of frames are passed on. A track unseen for 16
// frames is forgotten and starts counting again when it comes back.
//
// Threads: setDevice, init and release on a link thread (reading the model and building its network may take
// seconds), one detector at a time in the process, since tracker creation writes the facade's process-wide
// defaults; track (and the callback) on the channel's worker. No lock: the channel's worker tracks only after
// init returned 0 (seen through its start's ready flag), release comes after the worker was joined and after
// init returned, and a play's init waits until the previous play's release (DetectorStart).
#include "ObjectDetect.h"

#include <map>
#include <string>

struct vistra_tracker;

class VyraFaceDetector : public ObjectDetect {
public:
    static constexpr int32_t kFramesKept = 16;

    VyraFaceDetector() = default;
    ~VyraFaceDetector() override;
    VyraFaceDetector(const VyraFaceDetector&) = delete;
    VyraFaceDetector& operator=(const VyraFaceDetector&) = delete;

    void setDevice(const QString& group, const QString& name) override;
    // 0 when the tracker runs; -1 already initialised, -2 no model, else the facade's creation code.
    int init(const DetectorParam& param, ResultCallback callback) override;
    // Always 0; results go through the callback only.
    int track(const DetectorFrame& frame) override;
    void release() override;

    // The tracker configuration for these parameters (the model path JSON-escaped).
    static std::string trackerConfig(const DetectorParam& param);
    // The track table's size (tests).
    size_t trackedCount() const { return m_tracks.size(); }

private:
    struct TrackState {
        int32_t seenFrames = 0;
        int32_t framesLeft = 0;
    };
    void passStable(const ObjectInfo& all, ObjectInfo& result);

    DetectorParam m_param;
    vistra_tracker* m_tracker = nullptr;
    ResultCallback m_callback;
    std::map<int64_t, TrackState> m_tracks;
    QString m_group;
    QString m_name;
};
