/*
 * Tests write temperatures into a frame, and queries read it at the moment of the call, so a
 * changed pixel shows at the next measurement. Area queries first turn their figure into a list of
 * pixel positions, then pass it to one common routine for minimum, maximum and mean. A refused
 * area query returns 0 and leaves the caller's record untouched.
 */
#pragma once
// A camera over a synthetic temperature frame (milli-degrees, row 0 at the bottom, position y * W + x):
// statistics computed by brute force, a correction that shows the emissivity, an under-arm estimate of
// forehead + 1500 and switches to make queries fail.
#include "RoiDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

class FakeRoiDevice : public RoiDevice {
public:
    // A negative size gives an empty frame; cast to size_t unclamped, it would wrap to a huge
    // allocation.
    FakeRoiDevice(int w, int h, int fill = 30000, int frameRate = 10, int videoW = 0, int videoH = 0)
        : width(w), height(h), frame(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), fill)
    {
        std::memset(&info, 0, sizeof info);
        info.fpaWidth = static_cast<uint32_t>(w);
        info.fpaHeight = static_cast<uint32_t>(h);
        info.outputFrameRate = static_cast<uint32_t>(frameRate);
        info.videoWidth = static_cast<uint32_t>(videoW);
        info.videoHeight = static_cast<uint32_t>(videoH);
        std::memset(&stats, 0, sizeof stats);
    }

    int& at(int x, int y) { return frame[static_cast<size_t>(y) * width + x]; }
    void fillRect(int l, int t, int r, int b, int v)
    {
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x) at(x, y) = v;
    }

    CamInfo cameraInfo() const override { return info; }

    int getRectTemperatureInfo(int l, int t, int r, int b, TemperatureInfo* out) override
    {
        // Counted and recorded before the checks, so a refused query shows too and an unchanged
        // count proves that the camera was not asked.
        ++rectQueries;
        lastRect = {l, t, r, b};
        if (fail || l < 0 || t < 0 || r >= width || b >= height || l > r || t > b) return 0;
        std::vector<int> pos;
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x) pos.push_back(y * width + x);
        return stat(pos, out);
    }
    int getLineTemperatureInfo2(int x0, int y0, int x1, int y1, TemperatureInfo* out) override
    {
        if (fail || (x0 == x1 && y0 == y1)) return 0;
        std::vector<int> pos;
        // The longer extent sets the number of steps, so the line has no gaps: (0,0) to (4,2)
        // gives n = 4 and the rows 0, 0, 1, 1, 2. Both ends must lie inside the frame.
        const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= n; ++i) {
            const int x = x0 + (x1 - x0) * i / n, y = y0 + (y1 - y0) * i / n;
            pos.push_back(y * width + x);
        }
        return stat(pos, out);
    }
    int getEllipseTemperatureInfo(int l, int t, int r, int b, TemperatureInfo* out) override
    {
        // A box one pixel wide or high is refused, which keeps both half axes above zero for the
        // divisions below.
        if (fail || l >= r || t >= b) return 0;
        const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, a = (r - l) / 2.0, c = (b - t) / 2.0;
        std::vector<int> pos;
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x)
                if ((x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (c * c) <= 1.0) pos.push_back(y * width + x);
        return stat(pos, out);
    }
    int getRgnTemperatureInfo(const uint32_t* p, int count, TemperatureInfo* out) override
    {
        ++rgnQueries;
        if (fail || count < 1) return 0;
        return stat(std::vector<int>(p, p + count), out);
    }
    const FrameStatisticalData* getFrameStatisticalData() override
    {
        if (fail) return nullptr;
        const auto it = std::max_element(frame.begin(), frame.end());
        stats.maxTemp = *it;
        // Of several equal maxima the first position counts. The returned pointer refers to a
        // member that the next call overwrites.
        stats.maxPos = static_cast<uint32_t>(it - frame.begin());
        return &stats;
    }
    int getTemperatureProbe(int x, int y, int size) override
    {
        ++probes;
        // Sizes 2 and 3 both reach one pixel each way. At a corner only 4 of those 9 pixels exist,
        // and the mean is taken over these.
        const int r = size / 2;
        int64_t sum = 0;
        int n = 0;
        for (int yy = std::max(0, y - r); yy <= std::min(height - 1, y + r); ++yy)
            for (int xx = std::max(0, x - r); xx <= std::min(width - 1, x + r); ++xx) {
                sum += at(xx, yy);
                ++n;
            }
        return n ? static_cast<int>(sum / n) : 0;
    }
    int fixTemperature(int t, float em, int, int) override
    {
        // An emissivity of 0.98 adds 200. As a float it lies slightly above 0.98, so cutting
        // instead of rounding would add 199.
        return t + static_cast<int>(std::lround((1.0 - em) * 10000.0));
    }
    int estimateUnderArmTemp(int forehead) override { return forehead + 1500; }
    int foreheadForUnderArmTemp(int underArm) override { return underArm - 1500; }

    int width, height;
    std::vector<int> frame;
    CamInfo info;
    FrameStatisticalData stats;
    bool fail = false;
    int rectQueries = 0, rgnQueries = 0, probes = 0;
    struct { int l, t, r, b; } lastRect{0, 0, 0, 0};

private:
    int stat(const std::vector<int>& pos, TemperatureInfo* out)
    {
        // mn and mx are positions, not temperatures; the strict comparisons keep the first of
        // equal pixels.
        if (pos.empty()) return 0;
        int mn = pos[0], mx = pos[0];
        int64_t sum = 0;
        for (int p : pos) {
            if (frame[p] < frame[mn]) mn = p;
            if (frame[p] > frame[mx]) mx = p;
            sum += frame[p];
        }
        out->minTemp = frame[mn];
        out->maxTemp = frame[mx];
        // The count is made signed because an unsigned divisor would turn a negative sum into a
        // huge positive one.
        out->avgTemp = static_cast<int>(sum / static_cast<int64_t>(pos.size()));
        out->minPos = mn;
        out->maxPos = mx;
        return 1;
    }
};
