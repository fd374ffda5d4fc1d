#pragma once
// A thermal channel in a test: a view that keeps the configuration and records what the channel tells it,
// scripted regions and a scripted face detector, a temporary working folder with its own records database.
#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "channel/thermal/brxircontrol.h"
#include "database_manager.h"
#include "channel/irchannelview.h"
#include "EventWait.h"
#include "WorkFolder.h"
#include "scripted_detector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace camtest {

class ScriptedRegions : public ThermalRegions {
public:
    void setDevice(const std::shared_ptr<CBrxDevice>& device, int deviceId, int) override
    {
        std::lock_guard<std::mutex> l(m);
        bound = device != nullptr;
        boundDeviceId = deviceId;
    }
    void ensureTargetRegion(int, int, bool) override { ++targetRegions; }
    void bindRegisteredRows(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId) override
    {
        setDevice(device, deviceId, presetId);
        ++targetRegions;
    }
    void loadMasks(const std::function<void(const QString&, float, int, int)>& each) override
    {
        ++maskLoads;
        for (const QString& name : stored)
            each(name, 1.0f, 0, 0);
    }
    size_t maskPixelIndexes(std::vector<uint32_t>& indexes) override
    {
        std::lock_guard<std::mutex> l(m);
        indexes = mask;
        return mask.size();
    }
    void syncTargetRegions(int kind, int low, int high, float, const ObjectInfo& thermal, const QString&,
                           const QString&) override
    {
        std::lock_guard<std::mutex> l(m);
        lastKind = kind;
        lastLow = low;
        lastHigh = high;
        synced.push_back(thermal);
    }
    Alarm measureAll(bool sampled, int mutes, const Measured&) override
    {
        std::lock_guard<std::mutex> l(m);
        ++measured;
        sampledCount += sampled;
        lastMutes = mutes;
        if (script.empty())
            return after;
        Alarm a = script.front();
        script.pop_front();
        return a;
    }
    void pictureLost(const QString&, const QString&, const Measured& ended) override
    {
        std::lock_guard<std::mutex> l(m);
        ++picturesLost;
        if (ended)
            ended({}, {});
    }
    void setAlarmColor(const QColor& c) override { alarmColor = c; }
    bool hitTest(const QPoint&, const QRect&) override { return hit; }

    // The test's side of the alarm script, which the decode thread pops: one alarm per measurement, then
    // `after` for every further one.
    void queue(const Alarm& a)
    {
        std::lock_guard<std::mutex> l(m);
        script.push_back(a);
    }
    void setAfter(const Alarm& a)
    {
        std::lock_guard<std::mutex> l(m);
        after = a;
    }
    bool scriptDone()
    {
        std::lock_guard<std::mutex> l(m);
        return script.empty();
    }

    std::mutex m;
    bool bound = false;
    int boundDeviceId = -1;
    std::atomic<int> targetRegions{0}, maskLoads{0}, measured{0}, sampledCount{0}, picturesLost{0}, lastMutes{0};
    std::vector<uint32_t> mask;
    std::vector<QString> stored{QStringLiteral("M1")};  // the regions loadMasks finds
    int lastKind = -1, lastLow = 0, lastHigh = 0;
    std::vector<ObjectInfo> synced;
    QColor alarmColor;
    bool hit = false;

private:
    std::deque<Alarm> script;
    Alarm after;
};

class RecordingView : public IrChannelView {
public:
    CameraConfigPtr cameraConfig() const override { return config; }
    ThermalRegions* regions() override { return external ? external : (withRegions ? &scripted : nullptr); }
    void playNotify(bool playing, bool) override { playNotices.push_back(playing); }
    void irDetectCoorToVisible(const ObjectInfo& v) override
    {
        std::lock_guard<std::mutex> l(scripted.m);
        toVisible.push_back(v);
    }
    void updateVisRegions(const ObjectInfo&) override {}
    void keepImageRatio(int, bool) override { ++ratioCalls; }
    void repaintView() override { ++repaints; }
    bool renderPicture(int w, int h, bool, int, QImage& out) override
    {
        out = QImage(w, h, QImage::Format_RGB32);
        out.fill(Qt::darkRed);
        return true;
    }

    CameraConfigPtr config = makeCameraConfig();
    bool withRegions = true;
    ThermalRegions* external = nullptr;
    ScriptedRegions scripted;
    std::vector<bool> playNotices;
    std::vector<ObjectInfo> toVisible;
    int ratioCalls = 0;
    std::atomic<int> repaints{0};
};

// Runs the test in a temporary working folder of its own (the storage lives there). The records database is
// process-wide and opened once, in the working folder of its first use: it is opened in a folder that outlives
// every case, so that no case writes into a database whose folder an earlier case removed. Its rows therefore
// add up over the cases of one process; a case counts what it added.
class ChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir shared;
        const QString old = QDir::currentPath();
        QDir::setCurrent(shared.path());
        QDir().mkpath(QStringLiteral("Storage/Data"));
        // Made before any channel plays, as the program makes it at start: made on a channel's first alarm, it
        // would hold that frame's road for as long as its threads take to start.
        AlarmOutEventLoop::instance();
        recordsDatabase() = QFileInfo(DatabaseManager::instance()->databasePath()).absoluteFilePath();
        QDir::setCurrent(old);
    }

public:
    // The records database file, for reading what was stored.
    static QString& recordsDatabase()
    {
        static QString path;
        return path;
    }

protected:
    void SetUp() override
    {
        tmp.enter();
    }
    void TearDown() override { tmp.leave(); }
    // Lets queued signals reach the GUI-thread objects while waiting.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000) { return waitUntil(done, timeoutMs); }

    WorkFolder tmp;
};

} // namespace camtest
