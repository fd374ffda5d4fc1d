#pragma once
// The regions of one thermal view: those the operator draws, the mask polygons, the maximum point, the
// regions a cloud-fed channel receives and the rectangles that follow tracked faces. Binds them to the
// view's camera and the device's database rows, stores every change, measures them per frame and turns
// detection results into face regions.
//
// Locking: one plain (non-recursive) mutex guards everything. Every operation takes it for its whole run,
// except setDevice and setCameraName (GUI thread, before anything is measured, or with mutex() held),
// storeTargetRegion, syncTargetRegions and paintUnlocked (the caller holds mutex()). Callbacks run with the mutex held and must
// call back into the manager through those operations only. The mutex is released while the region dialog
// runs, so frames go on being measured meanwhile.
// Lock order: the SDK frame lock, then this mutex, then the database manager's mutex.
#include "ObjectInfo.h"
#include "RoiShape.h"

#include <QObject>
#include <QRect>
#include <QStringList>

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class AddEditRoi;
class DatabaseManager;
class QPainter;

class RoiManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRegions = 25;

    using RegionList = std::list<Roi::ShapePtr>;
    using RegionCallback = std::function<void(const Roi::ShapePtr&)>;
    using ListCallback = std::function<void(const RegionList&)>;
    // (alarm: some region's level is above 0, due: an alarm that is not silenced rose and more than 1500 ms
    // passed since the last due one, level: the highest level, all regions, the ended face regions to record).
    using MeasureCallback =
        std::function<void(bool alarm, bool due, int level, const RegionList& regions, const RegionList& records)>;
    // Runs the region dialog modally; true when it was accepted.
    using DialogRunner = std::function<bool(AddEditRoi& dialog)>;

    // A region row's write, done later under the records database's lock (its "caller locks" operations).
    using RowWrite = std::function<void(DatabaseManager&)>;
    // While one lives, the region rows the calling thread's managers would write are appended to `writes`
    // instead, in order, and count as written: a caller whose records wait to be stored writes them with
    // those records, so that a record never meets the rows of the regions that came after it.
    class DeferredRows {
    public:
        explicit DeferredRows(std::vector<RowWrite>& writes);
        ~DeferredRows();
        DeferredRows(const DeferredRows&) = delete;
        DeferredRows& operator=(const DeferredRows&) = delete;

    private:
        std::vector<RowWrite>* m_previous;
    };

    explicit RoiManager(QObject* parent = nullptr);
    ~RoiManager() override;

    std::mutex& mutex() { return m_mutex; }

    void setDevice(const std::shared_ptr<RoiDevice>& device, int deviceId, int presetId);

    // Drawing. Coordinates are display pixels of `display` when displayCoords is set, else sensor pixels.
    bool beginShape(int kind, int x, int y, const QRect& display, bool displayCoords);  // false at 25 regions
    void movePointOfCurrent(int x, int y, const QRect& display, bool displayCoords);    // the rubber band
    void addPointToCurrent(int x, int y, const QRect& display, bool displayCoords);
    void finishCurrent();  // drops the rubber band
    // Drops the shape being drawn, unstored.
    void dropCurrent();
    // Ends a polygon with its last corner at the point: the rubber band moves there and stays, and repeats of
    // that corner (the clicks of a double-click) go.
    void closeCurrentAt(int x, int y, const QRect& display, bool displayCoords);
    // Completes and stores the shape being drawn, through the region dialog unless it is a mask polygon.
    // sampleRate is the device's, in percent, and comes back as chosen. A mask after which no free square
    // of faceRoom pixels is left unmasked is refused with a message naming the camera (setCameraName).
    bool commitCurrent(int& sampleRate, bool showDialog, RegionCallback callback);
    void setCameraName(const QString& name) { m_cameraName = name; }
    // The side of the smallest face the masks must leave room for.
    static int faceRoom(int sensorWidth, int sensorHeight);
    // Completes and stores it under a given name and settings, replacing a differing region of that name.
    void commitCurrentAs(const QString& name, const RoiAlarmSettings& settings, RegionCallback callback);
    // Removes every region not committed by commitCurrentAs since the last prune.
    void pruneRegions();
    // A face's alarm band in surface readings, as the channel gives it to syncTargetRegions.
    struct AlarmBand {
        int low;
        int high;
    };
    // The maximum point (kind 66; 65 is accepted and makes none), once per view. With a proposed band it
    // starts with a face's two ranges over it; else with the shapes' initial ranges, which never alarm.
    bool addMaxMinRoi(int kind, int& sampleRate, bool showDialog, RegionCallback callback,
                      const AlarmBand* proposed = nullptr);
    bool editRoi(const QString& name, int& sampleRate, RegionCallback callback);

    void removeRoi(const QString& name);  // its row and every region of that name
    void removeAll();                     // every row and region, and the shape being drawn
    void clear();                         // the list only

    bool hitTest(const QPoint& p, const QRect& display, int* kind);
    // Selects the smallest region under the point (by display box area) and gives its name, or "".
    QString selectAt(const QPoint& p, const QRect& display);
    void setSelected(const QString& name, bool selected);
    void clearSelection();
    // Alarming regions take the colour, the others become green.
    void setColor(const QColor& c);
    void setAlarmColor(const QColor& c) { setColor(c); }

    void paint(QPainter& painter, const QRect& display, bool showName = true, bool useAlarmRecord = true);
    void paintUnlocked(QPainter& painter, const QRect& display, bool showName = true, bool useAlarmRecord = true);

    // Measures and evaluates every completed region; with a callback, calls it and then empties the record list.
    // `mutes` is the number of mutes so far (AlarmOutEventLoop::mutes): a region's alarm that was under way at
    // a mute is silenced until it ends, that is until the region (by name: a face's track) has not alarmed for
    // the alarm end (setAlarmEndMs); its rises are then not due. A face whose alarm begins where an alarming face of near-equal
    // size was seen at most kHandOverMs before (one person under a second track: followed twice, or handed to
    // a new track a few frames after the tracker lost them, 80 to 240 ms at 25 frames a second) goes on with
    // that one's alarm; a face found there later, or a smaller one there (the next person behind, also when the
    // tracker hands them the muted face's track), is someone else's new alarm. Gives what still sounds.
    static constexpr int64_t kAlarmEndMs = 3000;
    static constexpr int64_t kHandOverMs = 500;
    // How long a region's alarm is held between two of its measurements (default kAlarmEndMs): a channel whose
    // measurements come further apart holds it across their spacing.
    void setAlarmEndMs(int64_t ms);
    struct Sounding {
        bool sounds = false;  // some region alarms and is not silenced
        int level = 0;        // the highest level of those
    };
    Sounding measureAll(bool sampled, MeasureCallback callback, int mutes = 0);
    // The camera's picture is gone: every face region ends as its track would, those that lived longer than
    // the device's minimum duration joining the record list, and no other region alarms until it is measured
    // again. With a callback, calls it (no alarm) and then empties the record list.
    void pictureLost(const QString& group, const QString& name, MeasureCallback callback);
    // The sensor pixels of all mask polygons in a reused array (valid until the next call); 0 when none.
    int maskPixelIndexes(const int** out);
    // Loads the stored regions of the device (all but the target rectangle) into the list.
    void loadMasks(ListCallback callback);
    // Stores the target rectangle "T" with range 1 (low, high]; it is not kept in the list.
    void ensureTargetRegion(int low, int high, bool removeFirst);
    void storeTargetRegion(int low, int high);  // the same without removing; the caller holds mutex()
    // Lists the regions in the view's region table, all but the faces (masks, drawn regions, the maximum
    // point).
    void publishMaskRegions();
    // One region's row of the view's region table (MySignal::signalAddROIToTable), its row rewritten
    // (signalUpdateROIToTable), and the alarm ranges the row shows (low, high of each): a mask never alarms
    // and shows none (MySignal::kNoAlarmRange).
    static void addToTable(const Roi::Shape& region);
    static void updateInTable(const Roi::Shape& region);
    static std::array<int, 4> tableRanges(const Roi::Shape& region);
    // Turns one detection result into face regions (kind 2): the rectangles named by a track id follow the
    // result, every other region stays. The caller holds mutex() and the frame lock.
    void syncTargetRegions(int kind, int low, int high, float emissivity, const ObjectInfo& info,
                           const QString& group, const QString& name);

    // Caller holds mutex().
    const RegionList& regions() const { return m_regions; }
    const RegionList& recordList() const { return m_records; }

    static bool regionParametersDiffer(const Roi::Shape& region, const std::string& name,
                                       const RoiAlarmSettings& settings);

    // Test seams: the records database (default: DatabaseManager::instance()) and the dialog runner.
    void setDatabase(std::shared_ptr<DatabaseManager> db);
    void setDialogRunner(DialogRunner runner);

private:
    using Lock = std::unique_lock<std::mutex>;

    DatabaseManager& db();
    std::string generatedName(const Roi::Shape& shape) const;
    Roi::ShapePtr makeShape(int kind) const;
    bool saveRegion(const QString& storedName, const Roi::ShapePtr& shape);
    void removeRow(const std::string& name);
    // The region dialog or a generated name; holds the mutex again on return, whatever the outcome.
    bool askRegionParameters(Lock& lock, const Roi::ShapePtr& region, int& sampleRate, bool showDialog);
    // Moves the current shape's last point; false without a shape being drawn. The caller holds the mutex.
    bool moveRubberBand(int x, int y, const QRect& display, bool displayCoords);
    // Whether the masks with this one leave an unmasked square of faceRoom pixels.
    bool leavesRoomForFace(const Roi::ShapePtr& mask) const;
    // The alarming region's alarm goes on (or begins) now: whether a mute since its beginning silenced it.
    bool silencedAlarm(const Roi::Shape& region, int mutes, int64_t now);

    RegionList m_regions;
    Roi::ShapePtr m_current;
    std::mutex m_mutex;
    QStringList m_committedNames;
    std::weak_ptr<RoiDevice> m_device;
    int m_deviceId = -1;
    int m_presetId = -1;
    int64_t m_lastDue = 0;
    int64_t m_alarmEndMs = kAlarmEndMs;
    // The alarms under way by region name: the mute count at their beginning, when they last alarmed, when and
    // where (sensor pixels) the region was last measured alarming, and whether the region follows a face.
    struct Alarm {
        int mutes;
        int64_t lastMs;
        int64_t seenMs;
        QRect box;
        bool face;
    };
    std::map<std::string, Alarm> m_alarms;
    std::vector<int> m_maskIndexes;
    RegionList m_records;
    std::shared_ptr<DatabaseManager> m_db;
    DialogRunner m_runDialog;
    QString m_cameraName;
};
