#pragma once
// The last few decoded pictures of a visible stream with the times they arrived (steady clock, ms). A face
// found in a thermal frame is cut from the picture nearest that frame's time, not from whatever came last
// while the detector ran; and a picture counts as current by the stream's own arrival rate, so a camera that
// sends one to four pictures a second and states no rate keeps its crops. Not thread-safe: the channel
// holds its frame lock around every call.
#include <QImage>

#include <cstdint>
#include <deque>
#include <memory>

class RecentPictures {
public:
    static constexpr int kKept = 4;  // a 1080p picture is 8 MB
    // A picture is current for this many periods of the stream, and at least kStaleMinMs.
    static constexpr int kStalePeriods = 3;
    static constexpr int kStaleMinMs = 200;

    struct Picture {
        int64_t ms = 0;
        std::shared_ptr<QImage> image;
    };

    // An RGB32 picture of that size to decode the next one into: the oldest kept one when nobody else holds
    // it (a full history), else a new one.
    std::shared_ptr<QImage> take(int width, int height);
    void add(int64_t ms, std::shared_ptr<QImage> image);
    void clear() { m_pictures.clear(); }
    bool empty() const { return m_pictures.empty(); }
    const Picture& newest() const { return m_pictures.back(); }

    // The stream's period: the mean spacing of the pictures kept, else the stated one (0: none stated).
    int64_t periodMs(int statedPeriodMs) const;
    int64_t staleAfterMs(int statedPeriodMs) const;
    // The kept picture nearest the time, null when none is kept or the nearest is further than staleAfterMs.
    const Picture* nearest(int64_t ms, int statedPeriodMs) const;

private:
    std::deque<Picture> m_pictures;  // oldest first
};
