#pragma once
// The program's screening core without its windows, for the soak program and the end-to-end tests: per
// simulated camera a thermal channel with the real face detector, a region manager, the records database and
// the alarm dispatcher, fed by camsim's people scenes. Everything runs in the current working folder
// (Storage/...), which the caller owns.
//
// Threads: construction, start, stop and the counters on the GUI thread; records and alarms are counted on
// the channels' worker threads through atomics.
#include "channel/irchannelview.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BrxIrControl;
class RoiManager;
class RoiManagerRegions;
class VyraFaceDetector;
namespace camsim {
class Camera;
class Streamer;
struct ScreeningScene;
}

// A thermal view with no window: the configuration, the regions, a plain picture for snapshots.
class HeadlessThermalView : public IrChannelView {
public:
    explicit HeadlessThermalView(CameraConfigPtr config);
    ~HeadlessThermalView() override;
    CameraConfigPtr cameraConfig() const override { return m_config; }
    ThermalRegions* regions() override;
    void playNotify(bool, bool) override {}
    void irDetectCoorToVisible(const ObjectInfo&) override {}
    void updateVisRegions(const ObjectInfo&) override {}
    void keepImageRatio(int, bool) override {}
    void repaintView() override {}
    bool renderPicture(int width, int height, bool withColorBar, int flag, QImage& out) override;

private:
    CameraConfigPtr m_config;
    std::unique_ptr<RoiManager> m_manager;
    std::unique_ptr<RoiManagerRegions> m_regions;
};

class ScreeningRig {
public:
    struct Channel {
        QString name;
        std::string address;
        int width = 0, height = 0;
        std::unique_ptr<camsim::Camera> camera;      // null when the camera runs in another process
        std::unique_ptr<camsim::Streamer> streamer;
        std::unique_ptr<camsim::ScreeningScene> scene;
        CameraConfigPtr config;
        std::unique_ptr<HeadlessThermalView> view;
        std::shared_ptr<VyraFaceDetector> detector;
        std::unique_ptr<BrxIrControl> control;
        std::atomic<int> records{0}, alarmRecords{0}, alarmRises{0};
        bool wasAlarming = false;
        int64_t lastAlarmMs = -1000000;
        std::vector<int> cameraThreads;              // thread ids of an in-process camera
    };

    ScreeningRig();
    ~ScreeningRig();

    // The synthetic detector container at the place the channels look for the model.
    static bool writeModel(std::string* error);
    // The desktop program's configuration naming these cameras (with the rig's settings for them) and the
    // current application settings, written to the working folder.
    static bool writeProgramConfig(const std::vector<std::string>& addresses);
    // Serves a people scene on `address` in this process (serial number `serial`) and adds its channel.
    Channel& addSimulated(const std::string& address, int width, int height, uint32_t serial);
    // Adds a channel for a camera served elsewhere.
    Channel& addRemote(const std::string& address);
    // Logs in and plays every channel; false names the first that failed in `error`.
    bool start(std::string* error);
    void stop();
    // Counts alarm episodes: an alarm that comes back within 2 s (a track handed to a new id, a pulse) is the
    // same episode. Call often from the GUI thread (the alarm of one passer lasts seconds).
    void poll();

    std::vector<std::unique_ptr<Channel>>& channels() { return m_channels; }
    // Thread ids of every in-process camera.
    std::vector<int> cameraThreads() const;

private:
    void onRecord(const QString& group, const QString& name, int level);
    std::vector<std::unique_ptr<Channel>> m_channels;
    bool m_connected = false;
};

// A fresh temporary working folder for a rig in the test's own process: entered on construction (Storage/Data
// and Storage/Local made, the application settings at their built-in values, the detector model written),
// left and removed on destruction. `ready` says whether all of it worked, `error` what did not.
class ScreeningFolder {
public:
    ScreeningFolder();
    ~ScreeningFolder();
    bool ready = false;
    std::string error;

private:
    QTemporaryDir m_dir;
    QString m_old;
};

// What the records database of the working folder holds, read through a connection of its own.
struct StoredCounts {
    int records = -1;                  // -1: the database cannot be read
    int recordsWithoutTemperature = -1;
    int temperatureRows = -1;
    QString integrity;                 // PRAGMA integrity_check's answer, when asked for
};
StoredCounts storedCounts(bool checkIntegrity = false, const QString& path = QStringLiteral("Storage/Data/data.db"));

// Thread ids of this process.
std::vector<int> processThreads();
// CPU seconds used by the given threads of this process (user + system).
double threadsCpuSeconds(const std::vector<int>& tids);
double processCpuSeconds();
// Resident memory of this process in KiB.
long residentKiB();
