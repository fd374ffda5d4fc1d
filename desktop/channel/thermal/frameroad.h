#pragma once
// The per-frame steps of the thermal channel that need no channel: the sampling rule, the SDK's 8-bit output
// or its decoded video frame into an RGB32 picture, the masking of excluded pixels with the frame's mean and the row-flipped hand-over copy,
// and the detection-area test. Sensor rows count from the bottom; pictures and detection boxes from the top.
#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>

namespace FrameRoad {

// Counts the frame; true when it is sampled: the first frame since play, or more than `skip` frames after the
// last sampled one.
bool countAndSample(int& frameCount, int& lastSampled, int skip);

// Expands an 8-bit bottom-up picture with its 40-byte header and 256-entry colour table into `picture` (RGB32,
// rows flipped). False, picture untouched, when the header's size differs from the picture's.
bool indexedToPicture(const uint8_t* pixels, const void* bitmapInfo, QImage& picture);

// Converts a 24-bit bottom-up video frame with its 40-byte header into `picture` (RGB32, rows flipped). False,
// picture untouched, when the header's size or bit count differs from the picture's.
bool videoToPicture(const uint8_t* pixels, const void* header, QImage& picture);

// Overwrites every listed pixel index below width x height with the mean of the whole frame (at most 65535)
// and returns that mean; indexes outside the frame are skipped.
uint16_t maskWithMean(uint16_t* raw, size_t pixelCount, const uint32_t* indexes, size_t indexCount);

// Destination row i = source row height - 1 - i.
void copyRowsBottomUp(const uint16_t* src, uint16_t* dst, int width, int height);

struct DetectArea {
    int left = 0, top = 0, right = 100, bottom = 100;  // percent of the sensor
};
// A box may reach over the left, top and right borders by up to half its size, over the bottom by a third.
bool inDetectArea(const QRect& box, int sensorWidth, int sensorHeight, const DetectArea& area);

// A monotonic clock in milliseconds, for how long ago a picture came (the wall clock may jump).
int64_t steadyMs();

} // namespace FrameRoad
