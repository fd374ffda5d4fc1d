// The per-frame steps of the thermal channel without a camera: sampling, the 8-bit picture, masking and the
// flipped hand-over, the detection area.
#include "channel/thermal/frameroad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace FrameRoad;

// The counters count and last carry the sampler's state between calls; the loop only hands them
// back in.
TEST(FrameRoad, SamplingTakesTheFirstFrameAndThenEveryFrameAfterTheSkip)
{
    struct Case {
        int fps, rate, expectedFirstFour[4];
    };
    // skip = F - F x rate / 100
    for (const Case& c : {Case{25, 40, {1, 17, 33, 49}}, Case{25, 100, {1, 2, 3, 4}}, Case{30, 0, {1, 32, 63, 94}}}) {
        // At 25 fps and rate 40 this is 25 - 1000 / 100 = 15, so samples lie 16 frames apart: 1,
        // 17, 33, 49. Rate 100 skips nothing, and rate 0 at 30 fps still takes one frame in 31.
        const int skip = c.fps - c.fps * c.rate / 100;
        int count = 0, last = 0;
        std::vector<int> sampled;
        // The slowest case needs 94 calls for its fourth sample. The cap of 200 ends the loop if
        // sampling stalls, and the short list then fails the comparison.
        for (int i = 0; i < 200 && sampled.size() < 4; ++i)
            if (countAndSample(count, last, skip))
                sampled.push_back(count);
        EXPECT_EQ(sampled, std::vector<int>(c.expectedFirstFour, c.expectedFirstFour + 4)) << c.fps << "/" << c.rate;
    }
}

TEST(FrameRoad, TheEightBitPictureIsExpandedFlippedAndRefusedWhenItsSizeDiffers)
{
    const int w = 8, h = 3;
    // A 40-byte bitmap header with the width at offset 4 and the height at 8, then 256 palette
    // entries of 4 bytes.
    std::vector<uint8_t> info(40 + 1024, 0);
    auto put = [&](size_t off, int32_t v) { std::memcpy(&info[off], &v, 4); };
    put(4, w);
    put(8, h);
    for (int i = 0; i < 256; ++i) {
        // Red rises with the index while blue falls, so swapped channels would show.
        const uint32_t rgb = uint32_t(i) << 16 | uint32_t(255 - i);
        std::memcpy(&info[40 + 4 * size_t(i)], &rgb, 4);
    }
    // Rows of 8 one-byte pixels are a multiple of four bytes long and need no padding.
    std::vector<uint8_t> px(size_t(w * h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 10);
    QImage picture(w, h, QImage::Format_RGB32);
    ASSERT_TRUE(indexedToPicture(px.data(), info.data(), picture));
    EXPECT_EQ(qRed(picture.pixel(0, h - 1)), 0);         // bottom-up rows: source row 0 is the picture's last
    // The top row comes from source row 2, so this is source pixel 17 with index 170: red 170,
    // blue 85.
    EXPECT_EQ(qRed(picture.pixel(1, 0)), (2 * w + 1) * 10);
    EXPECT_EQ(qBlue(picture.pixel(1, 0)), 255 - (2 * w + 1) * 10);

    QImage other(w, h + 1, QImage::Format_RGB32);
    // The green is a marker: a refused call must leave it in place.
    other.fill(Qt::green);
    EXPECT_FALSE(indexedToPicture(px.data(), info.data(), other));
    EXPECT_EQ(other.pixel(0, 0), QColor(Qt::green).rgb());
    EXPECT_FALSE(indexedToPicture(nullptr, info.data(), picture));
}

TEST(FrameRoad, TheVideoFrameIsConvertedFlippedAndRefusedWhenItsSizeOrDepthDiffers)
{
    const int w = 4, h = 2;
    std::vector<uint8_t> header(40, 0);
    auto put = [&](size_t off, int32_t v) { std::memcpy(&header[off], &v, 4); };
    put(0, 40);
    put(4, w);
    put(8, h);
    // The depth is a 16-bit field at offset 14; 24 fits its low byte and the high byte is already
    // 0.
    header[14] = 24;
    std::vector<uint8_t> px(size_t(w * h * 3));
    for (int i = 0; i < w * h; ++i) {  // blue, green, red per pixel, bottom row first
        px[3 * size_t(i)] = uint8_t(i);
        px[3 * size_t(i) + 1] = uint8_t(100 + i);
        px[3 * size_t(i) + 2] = uint8_t(200 + i);
    }
    QImage picture(w, h, QImage::Format_RGB32);
    ASSERT_TRUE(videoToPicture(px.data(), header.data(), picture));
    EXPECT_EQ(picture.pixel(0, h - 1), qRgb(200, 100, 0));  // source row 0 is the picture's last
    // Source pixel 7, the last of row 1. qRgb takes red first, the reverse of the byte order in
    // the buffer.
    EXPECT_EQ(picture.pixel(3, 0), qRgb(207, 107, 7));

    QImage other(w + 1, h, QImage::Format_RGB32);
    other.fill(Qt::green);
    EXPECT_FALSE(videoToPicture(px.data(), header.data(), other));
    EXPECT_EQ(other.pixel(0, 0), QColor(Qt::green).rgb());
    // The size still fits the picture, so the depth alone causes this refusal.
    header[14] = 8;
    EXPECT_FALSE(videoToPicture(px.data(), header.data(), picture));
    EXPECT_FALSE(videoToPicture(nullptr, header.data(), picture));
}

TEST(FrameRoad, MaskedPixelsTakeTheFrameMeanAndTheCopyIsFlipped)
{
    const int w = 4, h = 3;
    std::vector<uint16_t> raw(size_t(w * h));
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint16_t(1000 + i);
    std::vector<uint16_t> unmasked = raw;
    // The mean of 1000 to 1011 is 1005.5; the fraction is dropped.
    EXPECT_EQ(maskWithMean(unmasked.data(), unmasked.size(), nullptr, 0), 1005);
    EXPECT_EQ(unmasked, raw);  // no mask: the frame is unchanged

    // Index 12 is the first past the end, and 4000000000 would turn negative in a signed 32-bit
    // integer.
    const uint32_t idx[] = {0, 5, 11, 12, 4000000000u};  // the last two lie outside the frame
    EXPECT_EQ(maskWithMean(raw.data(), raw.size(), idx, 5), 1005);
    EXPECT_EQ(raw[0], 1005);
    EXPECT_EQ(raw[5], 1005);
    EXPECT_EQ(raw[11], 1005);
    EXPECT_EQ(raw[1], 1001);

    // The sum, 262140, does not fit 16 bits, so the mean needs a wider accumulator.
    std::vector<uint16_t> big(4, 65535);
    EXPECT_EQ(maskWithMean(big.data(), big.size(), idx, 1), 65535);

    std::vector<uint16_t> flipped(raw.size());
    copyRowsBottomUp(raw.data(), flipped.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(flipped[size_t(y * w + x)], raw[size_t((h - 1 - y) * w + x)]);
}

TEST(FrameRoad, DetectAreaLetsBoxesReachOverTheBordersByHalfOrAThird)
{
    struct Case {
        QRect box;
        DetectArea area;
        bool in;
    };
    const DetectArea whole;
    const DetectArea inner{10, 10, 90, 90};  // on 101 x 101: l = t = 10, r = b = 90
    // The left, top and right edges allow an overhang of half the box, the bottom only a third.
    // QRect's right and bottom are inclusive: 84 + 12 - 1 = 95.
    const std::vector<Case> cases = {
        {QRect(0, 0, 5, 5), whole, true},
        {QRect(95, 95, 6, 6), whole, true},
        {QRect(6, 40, 8, 8), inner, true},    // 4 over the left edge, width 8: exactly half
        {QRect(5, 40, 8, 8), inner, false},   // 5 over
        {QRect(40, 6, 8, 8), inner, true},
        {QRect(40, 5, 8, 8), inner, false},
        {QRect(84, 40, 12, 12), inner, true}, // right 95: 5 over, width 12 >= 10
        {QRect(86, 40, 12, 12), inner, false},
        {QRect(40, 84, 12, 12), inner, false}, // bottom 95: 5 over, height 12 < 15
        {QRect(40, 83, 12, 12), inner, true},  // bottom 94: 4 over, height 12 >= 12
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(inDetectArea(c.box, 101, 101, c.area), c.in) << i;
    }
    EXPECT_TRUE(inDetectArea(QRect(40, 88, 12, 3), 101, 101, inner));  // bottom 90: inside
}
