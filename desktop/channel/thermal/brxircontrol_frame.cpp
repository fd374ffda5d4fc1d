// The thermal channel's frame road: the SDK's frame callback on its decode thread, the detection worker, and
// the detector's results turned into face regions, in thermal or visible coordinates.
#include "brxircontrol.h"

#include "AppSettings.h"
#include "ObjectDetect.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "channel/irchannelview.h"

namespace {

constexpr int32_t kThermalSpace = 0, kVisibleSpace = 1;

} // namespace

// The worker keeps only the newest frame: there is one buffer and one flag, so frames that arrive
// while track() runs overwrite each other and are counted by the flag as one. The wait looks at
// m_frameReadyFlag alone, so whoever clears m_running must also set the flag and notify, or the
// thread sleeps on and a join of it never returns.
void BrxIrControl::worker(int width, int height, std::shared_ptr<DetectorStart> start)
{
    std::vector<uint16_t> copy;
    try {
        copy.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        // Without memory for its copy the thread ends and no face is tracked. The picture still
        // plays, since the decode thread never waits for the worker.
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_frameMutex);
            m_frameReady.wait(lock, [this] { return m_frameReadyFlag; });
            m_frameReadyFlag = false;
            if (!m_running)
                return;
            // One size source: the worker buffer was sized at login for this sensor.
            std::copy_n(m_workerBuffer.begin(), std::min(copy.size(), m_workerBuffer.size()), copy.begin());
            // Taken under the mutex together with the pixels, so that onDetection, which runs
            // inside track() on this thread, stamps its result with the time of the frame it was
            // found in.
            m_trackedFrameMs = m_workerFrameMs;
        }
        // Until its init has returned 0 the detector is not the worker's: the frames play without detection.
        if (m_detector && start && start->ready()) {
            DetectorFrame f;
            f.plane = copy.data();
            // The stride is in bytes, at two bytes a pixel: a width of 384 gives 768.
            f.stride = width * 2;
            f.width = width;
            f.height = height;
            m_detector->track(f);
            ++m_trackedFrames;
        }
    }
}

// The frame lock is held from the reference's refresh to the end of the measurement, so picture,
// reference and regions belong to the same frame. It is taken and released by hand: an added early
// return must call unlockFrame too. The signal goes out only after the release.
void BrxIrControl::frame(int32_t dataType)
{
    CBrxDevice& dev = *m_device;
    int count = m_frameCount.load();
    const bool sampled = FrameRoad::countAndSample(count, m_lastSampledFrame, m_sampleSkip.load());
    m_frameCount.store(count);
    dev.lockFrame();
    dev.refreshReference();

    bool pictured = false;
    const uint8_t* pixels = nullptr;
    const void* header = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        // The decoded video frame when the stream carries one, else the thermal pseudo-colour picture.
        if (m_picture && dev.getOutputVideoData(&pixels, &header))
            pictured = FrameRoad::videoToPicture(pixels, header, *m_picture);
        // Also the way out when a video frame was there but could not be converted. The colour bar
        // is refreshed in this branch only, and a failure of it does not cost the frame its
        // picture.
        if (!pictured && m_picture && dev.getOutputBMPdata(&pixels, &header)) {
            pictured = FrameRoad::indexedToPicture(pixels, header, *m_picture);
            if (pictured && dataType != 4 && m_colorBar && dev.getOutputColorBardata(&pixels, &header))
                FrameRoad::indexedToPicture(pixels, header, *m_colorBar);
        }
    }
    if (!pictured) {
        // A frame without a picture is neither tracked nor measured, and it leaves the
        // last-picture times alone, so the time towards kPictureLostMs runs on.
        m_hasImage = false;
        dev.unlockFrame();
        return;
    }
    m_hasImage = true;
    m_lastPictureMs = Util::nowMs();
    // Must be set before the two calls below. handOverFrame takes it as the frame's time, and
    // measureRegions compares it with the time of the loss: the first new picture is measured
    // although m_pictureLost still stands.
    m_lastPictureSteadyMs = FrameRoad::steadyMs();

    // Masked areas reach the detector as the frame's mean; the picture above still shows them.
    uint16_t* raw = const_cast<uint16_t*>(dev.getFilteredRaw());
    ThermalRegions* regions = m_view ? m_view->regions() : nullptr;
    if (raw) {
        const size_t masked = regions ? regions->maskPixelIndexes(m_maskIndexes) : 0;
        if (masked)
            FrameRoad::maskWithMean(raw, size_t(m_sensorWidth) * size_t(m_sensorHeight), m_maskIndexes.data(),
                                    std::min(masked, m_maskIndexes.size()));
    }
    // The masking above wrote into the device's own buffer, so the copy for the worker has to come
    // after it and still under the frame lock.
    handOverFrame(raw);
    measureRegions(sampled);
    dev.unlockFrame();
    emit signalNewFrameReady();
}

void BrxIrControl::handOverFrame(const uint16_t* raw)
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (raw && m_workerBuffer.size() == size_t(m_sensorWidth) * size_t(m_sensorHeight))
            FrameRoad::copyRowsBottomUp(raw, m_workerBuffer.data(), m_sensorWidth, m_sensorHeight);
        m_workerFrameMs = m_lastPictureSteadyMs;
        m_frameReadyFlag = true;
    }
    // Notified after the mutex is released, so the woken worker does not at once block on it.
    m_frameReady.notify_one();
}

void BrxIrControl::onDetection(int, const ObjectInfo& info)
{
    if (m_displayStyle != 0) {
        ObjectInfo visible;
        toVisibleInfo(info, visible);
        visible.frameMs = m_trackedFrameMs;  // track() answers on the worker, for the frame it was given
        if (m_view)
            m_view->irDetectCoorToVisible(visible);
        return;
    }
    applyDetection(info);
}

void BrxIrControl::applyDetection(const ObjectInfo& result)
{
    if (!isLogin() || !m_view)
        return;
    const auto cfg = frameConfig();
    if (!cfg)
        return;
    BrxFrameLock frameLock(*m_device);
    // A result of a frame from before the picture was lost would bring its faces back: the loss is declared
    // under this lock, so it is read under it.
    if (m_pictureLost)
        return;
    // toThermalInfo also erases from `info` the targets it cannot map, so m_visInfo is stored
    // after it: both lists then hold the same targets in the same order.
    if (result.space == kVisibleSpace) {
        ObjectInfo info = result;
        toThermalInfo(info, m_irInfo);
        m_visInfo = info;
    } else {
        m_irInfo = result;
        // This lock ends with the branch, before syncTargetRegions: the region manager's mutex
        // comes before the picture mutex.
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (m_picture)
            for (DetectedTarget& t : m_irInfo.targets)
                Util::cropAround(*m_picture, t.box, t.picture);
    }
    int low = 0, high = 0;
    alarmBand(low, high);
    if (ThermalRegions* regions = m_view->regions())
        regions->syncTargetRegions(2, low, high, cfg->fixPara.emissivity, m_irInfo, cfg->group, cfg->name);
    // A track the wrapper forgot comes back only after the stable-frame count of new sightings; the tracker's
    // own sightings of it in between keep its ended face held.
    m_recordHold.setHoldResults(RecordHold::kTrackerDropLength + std::max(0, cfg->stableFrameCount));
    m_recordHold.onResult(m_irInfo, Util::nowMs());
    // Measured at once, as an unsampled pass, so that new or moved faces do not wait for the next
    // frame to be judged.
    measureRegions(false);
    emit signalNewFrameReady();
}

void BrxIrControl::toVisibleInfo(const ObjectInfo& thermal, ObjectInfo& visible) const
{
    const auto cfg = frameConfig();
    const CamInfoEx& ex = m_device->camInfoEx();
    visible = ObjectInfo();
    visible.space = kVisibleSpace;
    visible.width = int32_t(ex.visibleWidth);
    visible.height = int32_t(ex.visibleHeight);
    visible.followedIds = thermal.followedIds;
    const int h = thermal.height;
    const int minArea = cfg ? cfg->minArea : 0;
    for (const DetectedTarget& t : thermal.targets) {
        const QRect& b = t.box;
        const int bh = b.bottom() - b.top() + 1;
        const int bw = b.right() - b.left() + 1;
        if (std::abs(bh) * std::abs(bw) < minArea)
            continue;
        // The device maps in rows counted from the bottom, boxes count from the top. With a height
        // of 288, a box of rows 100 to 139 is passed as 148 and 187.
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // A box whose corners cannot be mapped has no place in the visible picture.
        if (!m_device->convertIrCorr2VisCorr(b.left(), h - b.bottom() - 1, t.distance, &x1, &y1) ||
            !m_device->convertIrCorr2VisCorr(b.right(), h - b.top() - 1, t.distance, &x2, &y2))
            continue;
        DetectedTarget v;
        // Flipped back to rows from the top, where the larger y2 becomes the upper edge: in 1080
        // rows, y1 = 400 and y2 = 599 give top 480 and height 200.
        v.box = QRect(x1, visible.height - y2 - 1, std::abs(x2 - x1 + 1), std::abs(y2 - y1 + 1));
        v.id = t.id;
        v.trackId = t.trackId;
        v.value0 = t.value0;
        v.value1 = t.value1;
        v.value2 = t.value2;
        v.value3 = t.value3;
        v.score = 0.0f;
        v.quality = 0;
        visible.targets.push_back(v);
        ++visible.count;
    }
}

void BrxIrControl::toThermalInfo(ObjectInfo& visible, ObjectInfo& thermal) const
{
    const auto cfg = frameConfig();
    const int minArea = cfg ? cfg->minArea : 0;
    thermal = ObjectInfo();
    thermal.space = kThermalSpace;
    thermal.width = int32_t(m_device->camInfo().fpaWidth);
    thermal.height = int32_t(m_device->camInfo().fpaHeight);
    thermal.followedIds = visible.followedIds;
    const int v = visible.height;
    for (auto it = visible.targets.begin(); it != visible.targets.end();) {
        const QRect& b = it->box;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        const bool mapped = m_device->convertVisCorr2IrCorr(b.left(), v - b.bottom() - 1, it->distance, &x1, &y1) &&
                            m_device->convertVisCorr2IrCorr(b.right(), v - b.top() - 1, it->distance, &x2, &y2);
        const int w = std::abs(x2 - x1 + 1);
        const int h = std::abs(y2 - y1 + 1);
        // The sizes alone do not show a failed mapping: untouched zeros give w = h = 1. They catch
        // corners that crossed by one, such as x1 = 50 and x2 = 49, where w is 0.
        if (!mapped || w < 1 || h < 1) {
            it = visible.targets.erase(it);
            --visible.count;
            continue;
        }
        DetectedTarget t = *it;
        const QRect box(x1, y1, w, h);
        // A face outside the area or too small is kept and marked, where toVisibleInfo drops a
        // small one. The area is tested with the box as mapped, before its rows are flipped.
        t.excluded = (!inDetectArea(box) || w * h < minArea) ? 1 : 0;
        t.box = QRect(x1, m_sensorHeight - y2 - 1, w, h);
        t.picture = QImage();
        thermal.targets.push_back(t);
        ++thermal.count;
        ++it;
    }
    if (visible.count < 0)
        visible.count = 0;
}

bool BrxIrControl::irRectToVis(const QRect& r, QRect& visible) const
{
    if (!m_device)
        return false;
    int lt[2], lb[2], rt[2], rb[2];
    if (!m_device->convertIrCorr2VisCorr(r.left(), r.top(), 0.0f, &lt[0], &lt[1]) ||
        !m_device->convertIrCorr2VisCorr(r.left(), r.bottom(), 0.0f, &lb[0], &lb[1]) ||
        !m_device->convertIrCorr2VisCorr(r.right(), r.top(), 0.0f, &rt[0], &rt[1]) ||
        !m_device->convertIrCorr2VisCorr(r.right(), r.bottom(), 0.0f, &rb[0], &rb[1]))
        return false;
    const int v = int(m_device->camInfoEx().visibleHeight);
    // The mapped corners need not form an upright rectangle, so the outermost of each pair is
    // taken. The vertical flip turns the largest y into the top.
    const int left = std::min(lt[0], lb[0]);
    const int right = std::max(rt[0], rb[0]);
    const int top = v - std::max(lb[1], rb[1]) - 1;
    const int bottom = v - std::min(lt[1], rt[1]) - 1;
    visible = QRect(QPoint(left, top), QPoint(right, bottom));
    return true;
}

bool BrxIrControl::inDetectArea(const QRect& box) const
{
    const auto cfg = frameConfig();
    FrameRoad::DetectArea area;
    if (cfg)
        area = {cfg->rangeLeftPos, cfg->rangeTopPos, cfg->rangeRightPos, cfg->rangeBottomPos};
    return FrameRoad::inDetectArea(box, m_sensorWidth, m_sensorHeight, area);
}

int BrxIrControl::pointTemperature(const QPoint& p, const QRect& r)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || !m_device || r.width() <= 0 || r.height() <= 0)
        return 0;
    const int x = (p.x() - r.left()) * m_sensorWidth / r.width();
    // Scaled to the sensor and flipped: with 288 sensor rows shown 576 high, offset 0 gives row
    // 287 and offset 575 gives row 0. Nothing is clamped, so the point must lie inside the
    // rectangle; offset 576 would give -1.
    const int y = m_sensorHeight - (p.y() - r.top()) * m_sensorHeight / r.height() - 1;
    int value = 0;
    if (cfg->streamType == 4) {
        TemperatureInfo info{};
        m_device->getRectTemperatureInfo(x, y, x, y, &info);
        value = info.maxTemp;
    } else {
        value = m_device->getTemperatureProbe(x, y, 1);
    }
    value = m_device->fixTemperature(value, cfg->fixPara.emissivity, x, y);
    ThermalRegions* regions = m_view->regions();
    // The estimate starts from the emissivity-corrected value, so it comes last, and it applies
    // only to points that hit a region.
    if (AppSettings::instance().temperatureMode == 1 && regions && regions->hitTest(p, r))
        value = m_device->estimateUnderArmTemp(value);
    return value;
}

void BrxIrControl::slotNewFrameReady()
{
    // A picture after it was lost: the channel screens again as before.
    if (m_pictureLost && m_lastPictureSteadyMs.load() > m_pictureLostSteadyMs) {
        // Cleared only for a picture newer than the loss, as this slot may also run for a frame
        // announced before it. Until then applyDetection drops its results. It is cleared before
        // the signal, so listeners read the new state.
        m_pictureLost = false;
        emit signalLinkStateChanged();
    }
    publishConfig();
    if (m_view)
        m_view->repaintView();
}
