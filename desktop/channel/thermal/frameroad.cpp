/*
 * Turns camera frames into pictures and hand-over copies, and decides which frames and detection
 * boxes count. The functions keep no state: the caller owns the buffers and the sampling counters.
 * Both picture converters pass fitsPicture before a pixel is written, as the Util calls are given
 * no row stride.
 */
#include "frameroad.h"

#include "Util.h"

#include <algorithm>
#include <chrono>

namespace {

int32_t headerInt(const void* info, size_t offset)
{
    const auto* b = static_cast<const uint8_t*>(info) + offset;
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

int headerBitCount(const void* info)
{
    const auto* b = static_cast<const uint8_t*>(info) + 14;
    return int(b[0] | b[1] << 8);
}

// A header with a negative height fails here too.
bool fitsPicture(const void* info, const QImage& picture)
{
    return !picture.isNull() && picture.format() == QImage::Format_RGB32 &&
           headerInt(info, 4) == picture.width() && headerInt(info, 8) == picture.height() &&
           picture.bytesPerLine() == picture.width() * 4;
}

} // namespace

namespace FrameRoad {

bool countAndSample(int& frameCount, int& lastSampled, int skip)
{
    const bool first = frameCount == 0;
    ++frameCount;
    // With skip 2, frames 1, 4 and 7 are sampled. A restart needs only frameCount set to 0, as the
    // first frame ignores lastSampled.
    if (first || frameCount - lastSampled > skip) {
        lastSampled = frameCount;
        return true;
    }
    return false;
}

bool indexedToPicture(const uint8_t* pixels, const void* bitmapInfo, QImage& picture)
{
    if (!pixels || !bitmapInfo || !fitsPicture(bitmapInfo, picture))
        return false;
    const auto* table = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bitmapInfo) + 40);
    // bits() detaches a picture that shares its pixels, so other copies keep theirs.
    Util::indexedToRgb32(pixels, table, reinterpret_cast<uint32_t*>(picture.bits()), picture.width(),
                         picture.height());
    return true;
}

bool videoToPicture(const uint8_t* pixels, const void* header, QImage& picture)
{
    if (!pixels || !header || headerBitCount(header) != 24 || !fitsPicture(header, picture))
        return false;
    Util::rgb24ToRgb32(pixels, reinterpret_cast<uint32_t*>(picture.bits()), picture.width(), picture.height());
    return true;
}

uint16_t maskWithMean(uint16_t* raw, size_t pixelCount, const uint32_t* indexes, size_t indexCount)
{
    if (!raw || pixelCount == 0)
        return 0;
    // 64 bits wide, since 65,538 full-scale pixels already overflow 32. The mean is taken before
    // any write, so the listed pixels' old values count in it.
    uint64_t sum = 0;
    for (size_t i = 0; i < pixelCount; ++i)
        sum += raw[i];
    const uint16_t mean = uint16_t(std::min<uint64_t>(sum / pixelCount, 65535));
    for (size_t i = 0; i < indexCount; ++i)
        if (indexes[i] < pixelCount)
            raw[indexes[i]] = mean;
    return mean;
}

// The buffers must not overlap: in place, later rows would be read after being overwritten.
void copyRowsBottomUp(const uint16_t* src, uint16_t* dst, int width, int height)
{
    const size_t row = size_t(width);
    for (int i = 0; i < height; ++i)
        std::copy_n(src + size_t(height - 1 - i) * row, row, dst + size_t(i) * row);
}

bool inDetectArea(const QRect& box, int sensorWidth, int sensorHeight, const DetectArea& a)
{
    // With 641 columns and left 10, l is 64: a box starting at 60 hangs over by 4 and needs a
    // width of 8 to pass.
    const int l = (sensorWidth - 1) * a.left / 100;
    if (box.left() < l && box.width() < 2 * (l - box.left()))
        return false;
    const int t = (sensorHeight - 1) * a.top / 100;
    if (box.top() < t && box.height() < 2 * (t - box.top()))
        return false;
    const int r = (sensorWidth - 1) * a.right / 100;
    if (box.right() > r && box.width() < 2 * (box.right() - r))
        return false;
    const int b = a.bottom * (sensorHeight - 1) / 100;
    // An overhang of 10 rows needs a height of 30.
    if (box.bottom() > b && box.height() < 3 * (box.bottom() - b))
        return false;
    return true;
}

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace FrameRoad
