/*
 * Keeps a short, time-ordered history of pictures and finds the one closest to a given moment. The
 * channel takes a buffer, fills it and adds it back with its time; those times also yield the
 * period that limits how far a match may lie.
 */
#include "recentpictures.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int64_t kUnstatedPeriodMs = 40;  // 25 a second
}

std::shared_ptr<QImage> RecentPictures::take(int width, int height)
{
    if (m_pictures.size() >= size_t(kKept)) {
        std::shared_ptr<QImage> oldest = std::move(m_pictures.front().image);
        m_pictures.pop_front();
        // A count of one means the history was the sole owner, so overwriting the pixels disturbs
        // nobody.
        if (oldest && oldest.use_count() == 1 && oldest->width() == width && oldest->height() == height)
            return oldest;
    }
    return std::make_shared<QImage>(width, height, QImage::Format_RGB32);
}

void RecentPictures::add(int64_t ms, std::shared_ptr<QImage> image)
{
    m_pictures.push_back(Picture{ms, std::move(image)});
    while (m_pictures.size() > size_t(kKept))
        m_pictures.pop_front();
}

int64_t RecentPictures::periodMs(int statedPeriodMs) const
{
    if (m_pictures.size() >= 2) {
        const int64_t span = m_pictures.back().ms - m_pictures.front().ms;
        // Four pictures at 0, 250, 500 and 750 give 750 / 3 = 250 ms, hence a limit of 750 ms.
        if (span > 0)
            return std::max<int64_t>(1, span / int64_t(m_pictures.size() - 1));
    }
    return statedPeriodMs > 0 ? statedPeriodMs : kUnstatedPeriodMs;
}

int64_t RecentPictures::staleAfterMs(int statedPeriodMs) const
{
    return std::max<int64_t>(kStaleMinMs, kStalePeriods * periodMs(statedPeriodMs));
}

const RecentPictures::Picture* RecentPictures::nearest(int64_t ms, int statedPeriodMs) const
{
    const Picture* best = nullptr;
    for (const Picture& p : m_pictures)
        if (!best || std::llabs(p.ms - ms) < std::llabs(best->ms - ms))
            best = &p;
    if (!best || std::llabs(best->ms - ms) > staleAfterMs(statedPeriodMs))
        return nullptr;
    return best;
}
