#pragma once
// The face detector over the facade's tracker: every raw 16-bit frame is equalised to 8-bit grey, tracked, and
// only tracks seen in at least the device's stable-frame count of frames are passed on. A track unseen for 16
// frames is forgotten and starts counting again when it comes back.
//
// Threads: init, release and setDevice on the GUI thread; track (and the callback) on the channel's worker.
// No lock: the channel starts its worker after init and joins it before release.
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
