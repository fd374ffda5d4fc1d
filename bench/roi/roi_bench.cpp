// measureAll over 25 regions of a 640 x 512 view, each query answered by the camera SDK's measurement code
// on a synthetic raw frame; and the pixel list of a 21-corner polygon spanning the frame, against
// cv::fillPoly + cv::findNonZero and against QPolygon::containsPoint pixel by pixel.
#include "RoiKinds.h"
#include "RoiManager.h"
#include "database_manager.h"
#include "dbimpl.h"
#include "measure/region_measure.h"

#include <QApplication>
#include <QPolygon>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <random>

namespace {

constexpr int W = 640, H = 512;

// A linear mapping with 10 temperature units per raw step: raw 8000 gives 30000, and 30000 maps
// back to 8000. The span functions apply the slope without the offset, because the offset cancels
// in a difference.
class LinearConversion : public brx::RawConversion {
public:
    int32_t rawToTemperature(uint16_t raw, uint32_t, bool) const override { return raw * 10 - 50000; }
    uint16_t rawForTemperature(int32_t t) const override { return static_cast<uint16_t>((t + 50000) / 10); }
    int32_t rawSpan(int32_t span) const override { return span / 10; }
    int32_t spanOfRawDifference(uint32_t d) const override { return static_cast<int32_t>(d) * 10; }
};

// The camera SDK's measurements over one frame with warm blobs.
class SdkFrameDevice : public RoiDevice {
public:
    SdkFrameDevice() : raw(static_cast<size_t>(W) * H)
    {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The distance to the centre of the enclosing 128 x 128 tile. The frame holds 5 x
                // 4 such tiles, so there are 20 blobs.
                const double d = std::hypot((x % 128) - 64.0, (y % 128) - 64.0);
                // A blob is 650 above the background at its centre and falls by 10 per pixel until
                // it is cut off at radius 30. Without noise the centre is 8650, or 36500 after
                // conversion, over a background of 8000, or 30000.
                raw[y * W + x] = static_cast<uint16_t>(8000 + (d < 30 ? 650 - d * 10 : 0) + noise(rng));
            }
        // The frame refers to the storage of raw, so raw must not be resized after this.
        frame = {raw.data(), W, H};
        stats.minRaw = 65535;
        for (uint32_t i = 0; i < frame.pixels(); ++i) {
            // Positions are linear indices, y * W + x. The strict comparison keeps the first of
            // several equal pixels.
            if (raw[i] < stats.minRaw) stats.minRaw = raw[i], stats.minPos = i;
            if (raw[i] > stats.maxRaw) stats.maxRaw = raw[i], stats.maxPos = i;
        }
        std::memset(&info, 0, sizeof info);
        info.fpaWidth = W;
        info.fpaHeight = H;
        info.outputFrameRate = 25;
        std::memset(&frameStats, 0, sizeof frameStats);
        frameStats.maxTemp = conv.rawToTemperature(stats.maxRaw, stats.maxPos, true);
        frameStats.maxPos = stats.maxPos;
    }
    CamInfo cameraInfo() const override { return info; }
    int getRectTemperatureInfo(int l, int t, int r, int b, TemperatureInfo* out) override
    {
        // The measuring functions return 0 on success while this interface returns nonzero for it,
        // hence the comparison here and in the three methods below.
        return brx::measureRectangle(frame, stats, conv, l, t, r, b, *out) == 0;
    }
    int getLineTemperatureInfo2(int x0, int y0, int x1, int y1, TemperatureInfo* out) override
    {
        return brx::measureLine(frame, conv, x0, y0, x1, y1, *out) == 0;
    }
    int getEllipseTemperatureInfo(int l, int t, int r, int b, TemperatureInfo* out) override
    {
        return brx::measureEllipse(frame, conv, l, t, r, b, *out) == 0;
    }
    int getRgnTemperatureInfo(const uint32_t* p, int n, TemperatureInfo* out) override
    {
        return brx::measureRegion(frame, conv, p, static_cast<uint32_t>(n), *out) == 0;
    }
    const FrameStatisticalData* getFrameStatisticalData() override { return &frameStats; }
    int getTemperatureProbe(int x, int y, int size) override
    {
        return brx::probeTemperature(frame, conv, static_cast<uint32_t>(y * W + x), size);
    }
    // The divisor is held at 0.01 or more, so an em of zero gives t * 100 instead of a division by
    // zero.
    int fixTemperature(int t, float em, int, int) override { return static_cast<int>(t / std::max(0.01f, em)); }
    int estimateUnderArmTemp(int t) override { return t + 1500; }
    // The exact inverse of estimateUnderArmTemp, so a value converted both ways comes back
    // unchanged.
    int foreheadForUnderArmTemp(int t) override { return t - 1500; }

private:
    std::vector<uint16_t> raw;
    brx::RawFrame frame;
    brx::RawStats stats;
    LinearConversion conv;
    CamInfo info;
    FrameStatisticalData frameStats;
};

QVector<QPoint> bigPolygon()
{
    QVector<QPoint> pts;
    for (int i = 0; i < 21; ++i) {
        // The radius alternates between 249.9 and 158.1, which gives a star with concave corners.
        // As 21 is odd, corners 20 and 0 are both outer ones.
        const double a = 2 * M_PI * i / 21, r = (i % 2 ? 0.62 : 0.98) * 255;
        // The factor 1.25 is 640 / 512 and stretches the star to the frame's shape; corner 0 lands
        // at (632, 256). The clamp keeps corners inside the frame if the radii are ever raised.
        pts << QPoint(std::clamp(static_cast<int>(320 + 1.25 * r * std::cos(a)), 0, W - 1),
                      std::clamp(static_cast<int>(256 + r * std::sin(a)), 0, H - 1));
    }
    return pts;
}

void BM_MeasureAll25Regions(benchmark::State& state)
{
    // Declared first and so destroyed last, after the manager and the database that use the file
    // in it.
    QTemporaryDir dir;
    auto db = std::make_shared<DatabaseManager>(std::make_shared<DBImpl>(dir.filePath("b.db"), "bench"));
    int deviceId = -1, presetId = -1;
    // Must come before setDevice, which takes the two ids; they are still -1 here.
    db->registerDevice("SN", "bench", deviceId, presetId);
    auto dev = std::make_shared<SdkFrameDevice>();
    RoiManager mgr;
    mgr.setDatabase(db);
    mgr.setDevice(dev, deviceId, presetId);
    int rate = 100;
    // Plays the user's drawing steps for a shape given by two points: begin at a, drag to b,
    // commit.
    auto two = [&](int kind, QPoint a, QPoint b) {
        mgr.beginShape(kind, a.x(), a.y(), QRect(), false);
        mgr.movePointOfCurrent(b.x(), b.y(), QRect(), false);
        mgr.commitCurrent(rate, false, {});
    };
    // A grid of 5 columns and 3 rows, each rectangle 40 wide and 50 high. For i = 7 the column is
    // 2 and the row 1, giving (270, 180) to (310, 230).
    for (int i = 0; i < 15; ++i) two(Roi::kRectangle, {30 + (i % 5) * 120, 30 + (i / 5) * 150}, {70 + (i % 5) * 120, 80 + (i / 5) * 150});
    for (int i = 0; i < 3; ++i) two(Roi::kPoint, {100 + i * 200, 480}, {100 + i * 200, 480});
    two(Roi::kLine, {10, 10}, {630, 500});
    two(Roi::kLine, {10, 500}, {630, 10});
    two(Roi::kEllipse, {200, 200}, {330, 300});
    two(Roi::kEllipse, {400, 100}, {600, 250});
    for (int p = 0; p < 2; ++p) {
        mgr.beginShape(Roi::kPolygon, 50 + p * 300, 300, QRect(), false);
        // Each further corner is moved to and then added, and the shape is finished before it is
        // committed.
        for (QPoint q : {QPoint(150 + p * 300, 310), QPoint(170 + p * 300, 420), QPoint(60 + p * 300, 440)}) {
            mgr.movePointOfCurrent(q.x(), q.y(), QRect(), false);
            mgr.addPointToCurrent(q.x(), q.y(), QRect(), false);
        }
        mgr.finishCurrent();
        mgr.commitCurrent(rate, false, {});
    }
    mgr.addMaxMinRoi(Roi::kMaxPoint, rate, false, {});
    {
        std::lock_guard<std::mutex> lock(mgr.mutex());
        // 15 rectangles, 3 points, 2 lines, 2 ellipses, 2 polygons and the maximum point make 25.
        // A rejected shape would make the timing cover less work, so the run is skipped then. The
        // enclosing braces release the lock before the timed loop.
        if (mgr.regions().size() != 25) state.SkipWithError("not 25 regions");
    }
    const bool sampled = state.range(0) != 0;
    int level = 0;
    for (auto _ : state) {
        mgr.measureAll(sampled, [&](bool, bool, int l, const RoiManager::RegionList&, const RoiManager::RegionList&) {
            level = l;
        });
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_MeasureAll25Regions)->Arg(0)->Arg(1)->ArgName("sampled")->Unit(benchmark::kMicrosecond);

void BM_PolygonPixels(benchmark::State& state)
{
    const QVector<QPoint> pts = bigPolygon();
    size_t n = 0;
    for (auto _ : state) {
        std::vector<int> px = Roi::polygonPixels(pts, W);
        n = px.size();
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["pixels"] = static_cast<double>(n);
}
BENCHMARK(BM_PolygonPixels)->Unit(benchmark::kMicrosecond);

void BM_CvFillPolyFindNonZero(benchmark::State& state)
{
    const QVector<QPoint> pts = bigPolygon();
    std::vector<cv::Point> cvPts;
    for (const QPoint& p : pts) cvPts.emplace_back(p.x(), p.y());
    size_t n = 0;
    cv::Mat mask(H, W, CV_8UC1);
    for (auto _ : state) {
        // Clearing the mask is timed too, since each fill needs an empty one.
        mask.setTo(0);
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{cvPts}, cv::Scalar(255));
        std::vector<cv::Point> nz;
        cv::findNonZero(mask, nz);
        std::vector<int> px;
        px.reserve(nz.size());
        // Converts the points to linear indices, so that this side delivers the same kind of list
        // as Roi::polygonPixels.
        for (const cv::Point& p : nz) px.push_back(p.y * W + p.x);
        n = px.size();
        benchmark::DoNotOptimize(px.data());
    }
    // How far OpenCV's fill (edges drawn in) is from the odd-even rule of the regions, in pixels either way.
    std::vector<int> ours = Roi::polygonPixels(pts, W), theirs;
    std::vector<cv::Point> nz;
    // The mask still holds the last fill. findNonZero scans row by row, so theirs is ascending,
    // and set_symmetric_difference needs both of its inputs sorted that way.
    cv::findNonZero(mask, nz);
    for (const cv::Point& p : nz) theirs.push_back(p.y * W + p.x);
    std::vector<int> diff;
    std::set_symmetric_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(diff));
    state.counters["pixels"] = static_cast<double>(n);
    state.counters["differing"] = static_cast<double>(diff.size());
}
BENCHMARK(BM_CvFillPolyFindNonZero)->Unit(benchmark::kMicrosecond);

void BM_ContainsPointPerPixel(benchmark::State& state)
{
    const QPolygon poly(bigPolygon());
    const QRect b = poly.boundingRect();
    size_t n = 0;
    for (auto _ : state) {
        std::vector<int> px;
        // QRect's bottom() and right() are the last row and column inside the rectangle, so both
        // loops include them.
        for (int y = b.top(); y <= b.bottom(); ++y)
            for (int x = b.left(); x <= b.right(); ++x)
                if (poly.containsPoint(QPoint(x, y), Qt::OddEvenFill)) px.push_back(y * W + x);
        n = px.size();
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["pixels"] = static_cast<double>(n);
}
BENCHMARK(BM_ContainsPointPerPixel)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Created first, so that it exists while Qt objects are in use and takes its own options out
    // of argv before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
