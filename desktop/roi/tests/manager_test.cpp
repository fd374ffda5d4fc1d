// The region manager over a synthetic camera and a real records database in a temporary folder.
#include "AddEditRoi.h"
#include "FakeRoiDevice.h"
#include "EventWait.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "QtTestEnv.h"
#include "RoiManager.h"
#include "RoiRows.h"
#include "database_manager.h"
#include "dbimpl.h"

#include <limits>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace Roi;

namespace {

std::atomic<int> g_connection{0};

class ManagerTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        setClock([this] { return now; });
        db = std::make_shared<DatabaseManager>(std::make_shared<DBImpl>(
            tmp.filePath("roi.db"), QStringLiteral("roi%1").arg(g_connection++)));
        ASSERT_TRUE(db->registerDevice("SN7", "door", deviceId, presetId));
        dev = std::make_shared<FakeRoiDevice>(384, 288, 30000, 10);  // countdown 5
        mgr.setDatabase(db);
        mgr.setDevice(dev, deviceId, presetId);
        mgr.setDialogRunner([this](AddEditRoi& d) {
            ++dialogs;
            return dialogAnswer ? dialogAnswer(d) : true;
        });
        cfg = makeCameraConfig();
        cfg->group = "g";
        cfg->name = "cam";
        cfg->targetTempRange[0] = 35000;
        cfg->targetTempRange[1] = 42000;
        cfg->minDuration = 2000;
        DeviceRegistry::instance().add("g", "cam", cfg);
    }
    void TearDown() override
    {
        setClock({});
        WorkDirTest::TearDown();
    }

    // Point regions at (20, 20) and (60, 20), at level 1 in (35.0, 37.3] and level 2 in (37.3, 42.0].
    void addBandedPoints()
    {
        RoiAlarmSettings band;
        band.low[0] = 35000;
        band.high[0] = 37300;
        band.low[1] = 37300;
        band.high[1] = 42000;
        for (int x : {20, 60}) {
            ASSERT_TRUE(mgr.beginShape(kPoint, x, 20, QRect(), false));
            mgr.commitCurrentAs("", band, {});
        }
    }

    // Draws and commits a two-point shape in sensor pixels.
    bool draw(int kind, QPoint a, QPoint b, bool dialog = false)
    {
        if (!mgr.beginShape(kind, a.x(), a.y(), QRect(), false)) return false;
        mgr.movePointOfCurrent(b.x(), b.y(), QRect(), false);
        return mgr.commitCurrent(sampleRate, dialog, {});
    }
    bool drawPolygon(int kind, std::initializer_list<QPoint> pts)
    {
        auto it = pts.begin();
        if (!mgr.beginShape(kind, it->x(), it->y(), QRect(), false)) return false;
        for (++it; it != pts.end(); ++it) {
            mgr.movePointOfCurrent(it->x(), it->y(), QRect(), false);
            mgr.addPointToCurrent(it->x(), it->y(), QRect(), false);
        }
        mgr.finishCurrent();
        return mgr.commitCurrent(sampleRate, true, {});
    }
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(mgr.mutex());
        std::vector<std::string> out;
        for (const ShapePtr& s : mgr.regions()) out.push_back(s->name());
        return out;
    }
    std::list<DbRoi> rows()
    {
        std::list<DbRoi> out;
        db->loadRois(deviceId, presetId, out);
        return out;
    }
    int rowId(const QString& name)
    {
        for (const DbRoi& r : rows())
            if (r.name == name) return r.id;
        return 0;
    }
    static DetectedTarget face(int64_t id, QRect box, int excluded = 0)
    {
        DetectedTarget t;
        t.box = box;
        t.id = t.trackId = id;
        t.excluded = excluded;
        return t;
    }
    void sync(const std::list<DetectedTarget>& targets, int low = 36000, int high = 42500)
    {
        ObjectInfo info;
        info.width = 384;
        info.height = 288;
        info.targets = targets;
        info.count = static_cast<int>(targets.size());
        std::lock_guard<std::mutex> lock(mgr.mutex());
        mgr.syncTargetRegions(kRectangle, low, high, 0.98f, info, "g", "cam");
    }

    int64_t now = 5'000'000;
    std::shared_ptr<DatabaseManager> db;
    std::shared_ptr<FakeRoiDevice> dev;
    CameraConfigPtr cfg;
    RoiManager mgr;
    int deviceId = -1, presetId = -1;
    int sampleRate = 40;
    int dialogs = 0;
    std::function<bool(AddEditRoi&)> dialogAnswer;
};

TEST_F(ManagerTest, TwentyFiveRegionsAtMostMasksIncluded)
{
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{300, 200}, {350, 200}, {320, 250}}));
    for (int i = 0; i < 23; ++i) ASSERT_TRUE(draw(kPoint, {10 + i * 10, 10}, {10 + i * 10, 10})) << i;
    int rate = 40;
    EXPECT_TRUE(mgr.beginShape(kRectangle, 10, 50, QRect(), false));  // 24 in the list
    mgr.movePointOfCurrent(40, 80, QRect(), false);
    EXPECT_TRUE(mgr.commitCurrent(rate, false, {}));
    EXPECT_FALSE(mgr.beginShape(kRectangle, 10, 50, QRect(), false));
    EXPECT_FALSE(mgr.addMaxMinRoi(kMaxPoint, rate, false, {}));
    EXPECT_EQ(names().size(), 25u);
    mgr.removeRoi("Rt1");
    EXPECT_TRUE(mgr.addMaxMinRoi(kMaxPoint, rate, false, {}));
    EXPECT_EQ(rows().size(), 25u);
}

TEST_F(ManagerTest, GeneratedNamesFillTheFirstGap)
{
    ASSERT_TRUE(draw(kRectangle, {10, 10}, {30, 30}));
    ASSERT_TRUE(draw(kRectangle, {40, 10}, {60, 30}));
    ASSERT_TRUE(draw(kRectangle, {70, 10}, {90, 30}));
    ASSERT_TRUE(draw(kLine, {10, 100}, {90, 120}));
    mgr.removeRoi("Rt2");
    ASSERT_TRUE(draw(kRectangle, {40, 40}, {60, 60}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Rt1", "Rt3", "Ln1", "Rt2"}));
}

TEST_F(ManagerTest, MaskPolygonsAreCommittedWithoutTheDialog)
{
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{10, 10}, {60, 10}, {30, 60}}));
    EXPECT_EQ(dialogs, 0);
    ASSERT_TRUE(drawPolygon(kPolygon, {{100, 10}, {160, 10}, {130, 60}}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"MPo1", "Po1"}));
}

// A mask is never measured: edited, its dialog shows neither alarm ranges nor an emissivity, and OK keeps the
// stored ones while it renames.
TEST_F(ManagerTest, EditingAMaskShowsNoAlarmRangesNorEmissivity)
{
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{10, 10}, {60, 10}, {30, 60}}));
    ASSERT_TRUE(drawPolygon(kPolygon, {{100, 10}, {160, 10}, {130, 60}}));
    const char* alarmFields[] = {"editAlarmRange1Low", "editAlarmRange1High", "editAlarmRange2Low",
                                 "editAlarmRange2High", "comboAlarmMode", "editEm", "labelEm", "labelAlarmRange"};
    for (const bool mask : {true, false}) {
        SCOPED_TRACE(mask ? "mask" : "polygon");
        bool shown = false;
        dialogAnswer = [&](AddEditRoi& d) {
            shown = true;
            d.show();
            for (const char* f : alarmFields) {
                QWidget* w = d.findChild<QWidget*>(f);
                EXPECT_TRUE(w && w->isVisible() != mask) << f;
            }
            EXPECT_TRUE(d.findChild<QWidget*>("editName")->isVisible());
            // Whatever a hidden field holds is not read.
            d.findChild<QLineEdit*>("editAlarmRange1Low")->setText("x");
            d.findChild<QLineEdit*>("editName")->setText(mask ? "Shelf" : "Door");
            d.findChild<QPushButton*>("buttonOk")->click();
            return d.result() == QDialog::Accepted;
        };
        int rate = 40;
        MessageBoxCatcher boxes;
        EXPECT_EQ(mgr.editRoi(mask ? "MPo1" : "Po1", rate, {}), mask);
        EXPECT_TRUE(shown);
        dialogAnswer = nullptr;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Shelf", "Po1"}));
    std::lock_guard<std::mutex> lock(mgr.mutex());
    const RoiAlarmSettings& a = mgr.regions().front()->alarmSettings();
    EXPECT_EQ(a.low[0], RoiAlarmSettings().low[0]);
}

TEST_F(ManagerTest, ACancelledDialogDiscardsTheShapeAndHoldsNoLock)
{
    dialogAnswer = [](AddEditRoi&) { return false; };
    EXPECT_FALSE(draw(kRectangle, {10, 10}, {30, 30}, true));
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(rows().empty());
    ASSERT_TRUE(mgr.mutex().try_lock());
    mgr.mutex().unlock();
    // No shape is left half drawn.
    int rate = 40;
    EXPECT_FALSE(mgr.commitCurrent(rate, false, {}));
}

TEST_F(ManagerTest, TheDialogRunsWithTheMutexReleasedAndItsChoicesAreKept)
{
    bool wasFree = false;
    dialogAnswer = [&](AddEditRoi& d) {
        wasFree = mgr.mutex().try_lock();
        if (wasFree) mgr.mutex().unlock();
        d.findChild<QLineEdit*>("editName")->setText("Door");
        d.findChild<QLineEdit*>("editAlarmRange1Low")->setText("35.0");
        d.findChild<QLineEdit*>("editAlarmRange1High")->setText("37.3");
        d.findChild<QLineEdit*>("editAlarmRange2High")->setText("42.0");
        QMetaObject::invokeMethod(&d, "on_buttonOk_clicked");
        return d.result() == QDialog::Accepted;
    };
    ShapePtr added;
    ASSERT_TRUE(mgr.beginShape(kRectangle, 10, 10, QRect(), false));
    mgr.movePointOfCurrent(30, 30, QRect(), false);
    ASSERT_TRUE(mgr.commitCurrent(sampleRate, true, [&](const ShapePtr& s) { added = s; }));
    EXPECT_TRUE(wasFree);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name(), "Door");
    EXPECT_EQ(added->alarmSettings().low[1], 37300);
    EXPECT_EQ(added->alarmSettings().high[1], 42000);
    EXPECT_GT(rowId("Door"), 0);
}

TEST_F(ManagerTest, EditingRemovesTheOldRowOnlyWhenNameOrRangesChange)
{
    ASSERT_TRUE(draw(kRectangle, {10, 10}, {30, 30}));
    const int first = rowId("Rt1");
    ASSERT_GT(first, 0);
    // Only the sample rate: the same row is rewritten.
    dialogAnswer = [](AddEditRoi& d) {
        d.findChild<QComboBox*>("comboSampleRate")->setCurrentIndex(1);
        QMetaObject::invokeMethod(&d, "on_buttonOk_clicked");
        return d.result() == QDialog::Accepted;
    };
    int rate = 40;
    ASSERT_TRUE(mgr.editRoi("Rt1", rate, {}));
    EXPECT_EQ(rate, 80);
    EXPECT_EQ(rowId("Rt1"), first);
    // Its own name is allowed; a new name replaces the row.
    dialogAnswer = [](AddEditRoi& d) {
        d.findChild<QLineEdit*>("editName")->setText("Gate");
        QMetaObject::invokeMethod(&d, "on_buttonOk_clicked");
        return d.result() == QDialog::Accepted;
    };
    ASSERT_TRUE(mgr.editRoi("Rt1", rate, {}));
    EXPECT_EQ(rowId("Rt1"), 0);
    EXPECT_GT(rowId("Gate"), 0);
    EXPECT_EQ(rows().size(), 1u);
    // Cancelled: unchanged, completed again.
    dialogAnswer = [](AddEditRoi&) { return false; };
    EXPECT_FALSE(mgr.editRoi("Gate", rate, {}));
    std::lock_guard<std::mutex> lock(mgr.mutex());
    EXPECT_TRUE(mgr.regions().front()->isCompleted());
}

TEST_F(ManagerTest, SelectionPrefersTheSmallestAndHitTestTheFirst)
{
    const QRect d(0, 0, 384, 288);
    ASSERT_TRUE(draw(kRectangle, {10, 10}, {200, 200}));
    ASSERT_TRUE(draw(kRectangle, {50, 50}, {80, 80}));
    const QPoint inBoth = sensorToDisplay({60, 60}, d, 384, 288);
    EXPECT_EQ(mgr.selectAt(inBoth, d), "Rt2");
    int kind = -1;
    EXPECT_TRUE(mgr.hitTest(inBoth, d, &kind));
    EXPECT_EQ(kind, kRectangle);
    EXPECT_EQ(mgr.selectAt(QPoint(380, 5), d), "");
    std::lock_guard<std::mutex> lock(mgr.mutex());
    for (const ShapePtr& s : mgr.regions()) EXPECT_FALSE(s->isSelected());
}

TEST_F(ManagerTest, MeasureAllReportsAlarmsAndDueAtMostEveryFifteenHundredMs)
{
    struct Seen { bool alarm, due; int level; };
    std::vector<Seen> seen;
    auto cb = [&](bool alarm, bool due, int level, const RoiManager::RegionList&, const RoiManager::RegionList&) {
        seen.push_back({alarm, due, level});
    };
    mgr.measureAll(false, cb);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].alarm);
    EXPECT_FALSE(seen[0].due);
    EXPECT_EQ(seen[0].level, 0);

    addBandedPoints();
    auto rise = [&](int t) {
        dev->at(20, 20) = dev->at(60, 20) = 30000;
        mgr.measureAll(false, {});
        dev->at(20, 20) = dev->at(60, 20) = t;
        mgr.measureAll(false, cb);
        return seen.back();
    };
    seen.clear();
    Seen s = rise(38000);  // both rise in one frame: one due
    EXPECT_TRUE(s.alarm);
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.level, 2);
    now += 1000;
    EXPECT_FALSE(rise(36000).due);
    now += 501;
    EXPECT_TRUE(rise(36000).due);
    now += 1500;
    EXPECT_FALSE(rise(36000).due);
}

TEST_F(ManagerTest, AnAlarmUnderWayAtAMuteStaysSilentUntilItEndsWhileANewOneSounds)
{
    addBandedPoints();
    int mutes = 0;
    bool due = false;
    auto measure = [&](int first, int second, int64_t afterMs) {
        dev->at(20, 20) = first;
        dev->at(60, 20) = second;
        now += afterMs;
        return mgr.measureAll(
            false, [&](bool, bool d, int, const RoiManager::RegionList&, const RoiManager::RegionList&) { due = d; },
            mutes);
    };
    RoiManager::Sounding s = measure(36000, 30000, 2000);
    EXPECT_TRUE(s.sounds);
    EXPECT_TRUE(due);
    EXPECT_EQ(s.level, 1);

    ++mutes;  // the first region alarms at the mute
    const int64_t end = RoiManager::kAlarmEndMs;
    struct Step {
        int first, second;
        int64_t afterMs;
        bool sounds, due;
        int level;
    };
    const Step steps[] = {
        {36000, 30000, 2000, false, false, 0},     // still alarming: silent
        {38000, 30000, 2000, false, false, 0},     // its level rises within the same alarm: still silent
        {30000, 30000, 40, false, false, 0},       // its reading dips for a frame ...
        {36000, 30000, end - 100, false, false, 0},  // ... and is back before its alarm ended: still silent
        {36000, 38000, 2000, true, true, 2},       // a new alarm sounds, at its own level
        {36000, 30000, 2000, false, false, 0},     // that one ended; the muted one still alarms, silently
        {30000, 30000, 2000, false, false, 0},     // the muted alarm ends ...
        {30000, 30000, end, false, false, 0},      // ... once it has not alarmed for a while
        {36000, 30000, 2000, true, true, 1},       // and the region's next alarm sounds again
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        s = measure(steps[i].first, steps[i].second, steps[i].afterMs);
        EXPECT_EQ(s.sounds, steps[i].sounds) << i;
        EXPECT_EQ(due, steps[i].due) << i;
        EXPECT_EQ(s.level, steps[i].level) << i;
    }
    // The next mute silences that one too; a picture lost and back again makes every alarm a new one.
    ++mutes;
    EXPECT_FALSE(measure(36000, 30000, 2000).sounds);
    mgr.pictureLost("g", "cam", {});
    EXPECT_TRUE(measure(36000, 30000, 2000).sounds);
}

// A face's alarm muted while under way stays silent under another track the tracker gives the same person at
// once or a few frames after losing them (the face keeps its size); a feverish face found later where the muted
// one was, a smaller one there at once (someone behind, under a track of their own or under the muted one's) and
// one elsewhere are someone else's new alarm.
TEST_F(ManagerTest, AMutedFaceStaysSilentOnlyUnderTheSamePersonsNextTrack)
{
    int mutes = 0;
    auto pass = [&](const std::list<DetectedTarget>& faces) {
        sync(faces);
        const bool sounds = mgr.measureAll(false, {}, mutes).sounds;
        now += 40;
        return sounds;
    };
    const QRect spot(20, 20, 30, 30), behind(27, 24, 16, 16);
    struct Case {
        const char* what;
        bool firstTracked;  // the muted face is still in the results beside the second one
        bool firstCools;    // its reading falls below the band (its alarm ends) before its track is lost
        int lostResults;    // results without it before the second face is found (5: its region has ended)
        int64_t sinceMs;    // the second face is found this long after the muted one was last seen alarming
        QRect second;
        bool sounds;
        bool sameTrack = false;  // the tracker gives the second face the muted one's track
    };
    const Case cases[] = {
        {"the same person under two tracks", true, false, 0, 40, spot.translated(1, 0), false},
        {"someone else elsewhere", true, false, 0, 40, QRect(200, 100, 30, 30), true},
        {"handed to a new track at the next result", false, false, 0, 40, spot.translated(3, 2), false},
        {"handed to a new track after the lost face's region ended", false, false, 5, 400, spot, false},
        {"the next person on the spot a second after the muted one was lost", false, false, 5, 1000, spot, true},
        {"the next person on the spot a second after the muted alarm ended", false, true, 5, 1000, spot, true},
        // The next person in a queue, right behind: a metre further from the camera, so a face of about a
        // quarter of the area, seen over the muted one's shoulder or where it was as it turns away (found by
        // the detector after its stable frames, 200 ms later).
        {"the next person behind, over the muted one's shoulder", true, false, 0, 40, behind, true},
        {"the next person behind, as the muted one turns away", false, false, 5, 240, behind, true},
        {"the next person behind, handed the muted one's track at once", false, false, 0, 40, behind, true, true},
        {"the next person behind, handed the muted one's track once lost", false, false, 3, 160, behind, true, true},
        {"the same person found again under their track, having walked on", false, false, 3, 160,
         spot.translated(20, 4), false, true},
    };
    int64_t id = 100;
    for (const Case& c : cases) {
        now += 10000;  // every alarm before has ended
        mgr.clear();
        dev->fillRect(0, 0, 383, 287, 36500);
        const DetectedTarget first = face(++id, spot), second = face(c.sameTrack ? id : ++id, c.second);
        EXPECT_TRUE(pass({first})) << c.what;
        ++mutes;
        const int64_t seen = now;
        EXPECT_FALSE(pass({first})) << c.what;
        if (c.firstCools) {
            dev->fillRect(0, 0, 383, 287, 30000);
            EXPECT_FALSE(pass({first})) << c.what;
            dev->fillRect(0, 0, 383, 287, 36500);
        }
        for (int i = 0; i < c.lostResults; ++i) EXPECT_FALSE(pass({})) << c.what;
        ASSERT_GE(seen + c.sinceMs, now) << c.what;
        now = seen + c.sinceMs;
        std::list<DetectedTarget> found{second};
        if (c.firstTracked) found.push_front(first);
        EXPECT_EQ(pass(found), c.sounds) << c.what;
        EXPECT_EQ(pass(found), c.sounds) << c.what << ", a result later";
    }
}

TEST_F(ManagerTest, MaskPixelsAreCollectedInListOrder)
{
    const int sentinel = 0;
    const int* out = &sentinel;
    EXPECT_EQ(mgr.maskPixelIndexes(&out), 0);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(mgr.maskPixelIndexes(nullptr), 0);

    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{10, 10}, {40, 10}, {40, 30}, {10, 30}}));
    ASSERT_TRUE(draw(kRectangle, {100, 100}, {120, 120}));
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{200, 200}, {240, 200}, {220, 240}}));
    std::vector<int> expected = polygonPixels({{10, 10}, {40, 10}, {40, 30}, {10, 30}}, 384);
    const std::vector<int> second = polygonPixels({{200, 200}, {240, 200}, {220, 240}}, 384);
    expected.insert(expected.end(), second.begin(), second.end());
    const int n = mgr.maskPixelIndexes(&out);
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<int>(out, out + n), expected);

    // Masked pixels reach detection as the frame's mean: a hot spot inside a mask is gone from the frame.
    dev->fillRect(20, 15, 25, 20, 40000);
    int64_t sum = 0;
    for (int v : dev->frame) sum += v;
    const int mean = static_cast<int>(sum / static_cast<int64_t>(dev->frame.size()));
    for (int i = 0; i < n; ++i) dev->frame[out[i]] = mean;
    EXPECT_EQ(*std::max_element(dev->frame.begin(), dev->frame.end()), mean);
    EXPECT_LT(mean, 40000);
}

TEST_F(ManagerTest, StoredRegionsComeBackAndAllButTheTargetAreKeptAtPlay)
{
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{10, 10}, {60, 10}, {30, 60}}));
    RoiAlarmSettings band;
    band.emissivity = 0.95f;
    band.alarmType = 1;
    band.rangeCount = 1;
    band.low[0] = 36000;
    band.high[0] = 40000;
    ASSERT_TRUE(mgr.beginShape(kEllipse, 100, 100, QRect(), false));
    mgr.movePointOfCurrent(150, 130, QRect(), false);
    mgr.commitCurrentAs("Ep9", band, {});
    mgr.ensureTargetRegion(0, 0, false);
    EXPECT_GT(rowId("T"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"MPo1", "Ep9"}));

    // The rows rebuild the shapes.
    std::list<ShapePtr> loaded;
    ASSERT_TRUE(RoiRows::loadRois(*db, dev, deviceId, presetId, loaded));
    ASSERT_EQ(loaded.size(), 3u);
    const ShapePtr ep = *std::next(loaded.begin());
    EXPECT_EQ(ep->kind(), kEllipse);
    EXPECT_EQ(ep->points(), (QVector<QPoint>{{100, 100}, {150, 130}}));
    EXPECT_TRUE(ep->isCompleted());
    EXPECT_FLOAT_EQ(ep->alarmSettings().emissivity, 0.95f);
    EXPECT_EQ(ep->alarmSettings().alarmType, 1);
    EXPECT_EQ(ep->alarmSettings().rangeCount, 1);
    EXPECT_EQ(ep->alarmSettings().low[0], 36000);
    EXPECT_EQ(ep->alarmSettings().high[1], 4000000);  // unused range keeps the default
    EXPECT_FALSE(RoiRows::loadRois(*db, std::weak_ptr<RoiDevice>(), deviceId, presetId, loaded));

    mgr.clear();
    std::vector<std::string> listed;
    mgr.loadMasks([&](const RoiManager::RegionList& l) {
        for (const ShapePtr& s : l) listed.push_back(s->name());
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"MPo1", "Ep9"}));
    EXPECT_EQ(names(), listed);
}

TEST_F(ManagerTest, ReceivedRegionsReplaceOnlyWhatDiffersAndPruneDropsTheRest)
{
    RoiAlarmSettings band;
    band.low[0] = 36000;
    auto receive = [&](const QString& name, int x, const RoiAlarmSettings& s) {
        ASSERT_TRUE(mgr.beginShape(kRectangle, x, 10, QRect(), false));
        mgr.movePointOfCurrent(x + 20, 30, QRect(), false);
        mgr.commitCurrentAs(name, s, {});
    };
    receive("A", 10, band);
    receive("B", 50, band);
    mgr.pruneRegions();
    const int rowA = rowId("A");
    receive("A", 10, band);  // unchanged: no write
    EXPECT_EQ(rowId("A"), rowA);
    band.low[0] = 37000;
    receive("A", 10, band);  // changed: the row is replaced
    EXPECT_NE(rowId("A"), rowA);
    mgr.pruneRegions();  // B was not received again
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(rowId("B"), 0);
}

TEST_F(ManagerTest, ASecondMaximumPointIsRefused)
{
    MessageBoxCatcher boxes;
    int rate = 40;
    EXPECT_FALSE(mgr.addMaxMinRoi(kMinPoint, rate, false, {}));  // reserved: no class
    EXPECT_FALSE(mgr.addMaxMinRoi(kRectangle, rate, false, {}));
    ASSERT_TRUE(mgr.addMaxMinRoi(kMaxPoint, rate, false, {}));
    EXPECT_FALSE(mgr.addMaxMinRoi(kMaxPoint, rate, false, {}));
    EXPECT_EQ(boxes.seen, QStringList{"Add roi / Max point has already existed."});
    EXPECT_EQ(names(), (std::vector<std::string>{"Max"}));
}

// The maximum point has no points of its own: the dialog shows it bounding the whole picture.
TEST_F(ManagerTest, TheMaximumPointsDialogShowsTheWholePicture)
{
    QString shown;
    dialogAnswer = [&](AddEditRoi& d) {
        shown = d.findChild<QLineEdit*>("editXY")->text();
        return true;
    };
    int rate = 40;
    ASSERT_TRUE(mgr.addMaxMinRoi(kMaxPoint, rate, true, {}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(shown, "0,0 - 383,287");
}

TEST_F(ManagerTest, FaceResultsBecomeAtMostTwentyFiveRegions)
{
    dev->fillRect(0, 0, 383, 287, 36500);
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{370, 270}, {380, 270}, {375, 280}}));
    ASSERT_TRUE(draw(kLine, {10, 280}, {50, 280}));
    std::list<DetectedTarget> faces;
    for (int i = 0; i < 30; ++i) faces.push_back(face(100 + i, QRect(10 * i, 10, 9, 12)));
    sync(faces, 35000);
    std::vector<std::string> n = names();
    ASSERT_EQ(n.size(), 25u);
    EXPECT_EQ(n[0], "MPo1");  // the mask and the drawn line stay
    EXPECT_EQ(n[1], "Ln1");
    EXPECT_EQ(n[2], "100");
    EXPECT_EQ(n[24], "122");
    // Sensor points with the detector's rows flipped; the band split at the forehead value of 37.3.
    std::lock_guard<std::mutex> lock(mgr.mutex());
    const ShapePtr f = *std::next(mgr.regions().begin(), 2);
    EXPECT_EQ(f->points(), (QVector<QPoint>{{0, 288 - 21 - 1}, {8, 288 - 10 - 1}}));
    EXPECT_EQ(f->faceBox(), QRect(0, 288 - 21 - 1, 9, 12));
    EXPECT_EQ(f->alarmSettings().low[0], 35000);
    EXPECT_EQ(f->alarmSettings().high[0], 37300 - 1500);
    EXPECT_EQ(f->alarmSettings().low[1], 37300 - 1500);
    EXPECT_EQ(f->alarmSettings().high[1], 42500);
    EXPECT_FLOAT_EQ(f->alarmSettings().emissivity, 0.98f);
    EXPECT_TRUE(f->isCompleted());
}

// A camera that reports an emissivity that is no number: the regions keep a usable one and every row saves.
TEST_F(ManagerTest, AnEmissivityThatIsNoNumberIsRefusedWhereItEnters)
{
    cfg->fixPara.emissivity = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(draw(kRectangle, {10, 10}, {40, 40}));
    dev->fillRect(0, 0, 383, 287, 36500);
    ObjectInfo info;
    info.width = 384;
    info.height = 288;
    info.targets = {face(100, QRect(60, 10, 9, 12))};
    info.count = 1;
    {
        std::lock_guard<std::mutex> lock(mgr.mutex());
        mgr.syncTargetRegions(kRectangle, 36000, 42500, std::numeric_limits<float>::infinity(), info, "g", "cam");
        for (const ShapePtr& r : mgr.regions()) EXPECT_TRUE(isUsableEmissivity(r->alarmSettings().emissivity));
    }
    EXPECT_EQ(names().size(), 2u);
    const std::list<DbRoi> saved = rows();
    ASSERT_FALSE(saved.empty());
    for (const DbRoi& r : saved) EXPECT_FLOAT_EQ(r.emissivity, 1.0f) << r.name.toStdString();
}

TEST_F(ManagerTest, FacesOutsideTheTargetRangeAreNotAdmitted)
{
    dev->fillRect(0, 0, 383, 287, 34000);
    sync({face(1, QRect(20, 20, 30, 30))});
    EXPECT_TRUE(names().empty());
    dev->fillRect(0, 0, 383, 287, 36000);  // tried again with the next result
    sync({face(1, QRect(20, 20, 30, 30))});
    EXPECT_EQ(names(), (std::vector<std::string>{"1"}));
}

TEST_F(ManagerTest, EndedFacesAreRecordedAfterTheMinimumDuration)
{
    dev->fillRect(0, 0, 383, 287, 36500);
    for (int minDuration : {2000, 5000}) {
        cfg->minDuration = minDuration;
        mgr.clear();
        sync({face(7, QRect(20, 20, 30, 30))});
        now += 3000;
        sync({face(7, QRect(22, 20, 30, 30))});  // seen after 3000 ms
        // Gone: lives on for its countdown (5 results), then ends.
        for (int i = 0; i < 4; ++i) {
            sync({});
            ASSERT_EQ(names(), (std::vector<std::string>{"7"})) << i;
        }
        sync({});
        EXPECT_TRUE(names().empty());
        size_t records = 0;
        mgr.measureAll(false, [&](bool, bool, int, const RoiManager::RegionList&, const RoiManager::RegionList& r) {
            records = r.size();
        });
        EXPECT_EQ(records, minDuration == 2000 ? 1u : 0u) << minDuration;
    }
}

TEST_F(ManagerTest, CountingDownFacesAreNeitherMeasuredNorPainted)
{
    dev->fillRect(0, 0, 383, 287, 36500);
    sync({face(3, QRect(20, 20, 30, 30))});
    sync({});
    std::lock_guard<std::mutex> lock(mgr.mutex());
    const ShapePtr f = mgr.regions().front();
    EXPECT_EQ(f->countdown(), f->initialCountdown() - 1);
    const int queries = dev->rectQueries;
    f->measureAndEvaluate();
    EXPECT_EQ(dev->rectQueries, queries);
    QImage img(384, 288, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    f->draw(p, img.rect(), true, true);
    p.end();
    QImage black(384, 288, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(img, black);
}

TEST_F(ManagerTest, UnsavedRecordsAreKeptWhenMoreFacesEnd)
{
    dev->fillRect(0, 0, 383, 287, 36500);
    sync({face(1, QRect(20, 20, 30, 30)), face(2, QRect(100, 20, 30, 30))});
    now += 3000;
    sync({face(1, QRect(20, 20, 30, 30)), face(2, QRect(100, 20, 30, 30))});
    for (int i = 0; i < 5; ++i) sync({face(2, QRect(100, 20, 30, 30))});  // face 1 ends
    for (int i = 0; i < 5; ++i) sync({});                                   // then face 2
    std::lock_guard<std::mutex> lock(mgr.mutex());
    ASSERT_EQ(mgr.recordList().size(), 2u);
    EXPECT_EQ(mgr.recordList().front()->name(), "1");
}

TEST_F(ManagerTest, WithoutConfigurationNothingIsAdmittedOrRecorded)
{
    dev->fillRect(0, 0, 383, 287, 36500);
    sync({face(1, QRect(20, 20, 30, 30))});
    now += 3000;
    sync({face(1, QRect(20, 20, 30, 30))});
    DeviceRegistry::instance().remove("g", "cam");
    sync({face(2, QRect(100, 20, 30, 30))});
    EXPECT_EQ(names(), (std::vector<std::string>{"1"}));  // tracked on, face 2 not admitted
    for (int i = 0; i < 5; ++i) sync({});
    std::lock_guard<std::mutex> lock(mgr.mutex());
    EXPECT_TRUE(mgr.regions().empty());
    EXPECT_TRUE(mgr.recordList().empty());
}

TEST_F(ManagerTest, DrawnRectanglesSurviveFaceResultsAndExcludedFacesAreNotLive)
{
    dev->fillRect(0, 0, 383, 287, 36500);
    ASSERT_TRUE(draw(kRectangle, {200, 200}, {250, 250}));
    sync({face(5, QRect(20, 20, 30, 30)), face(6, QRect(100, 20, 30, 30), 1)});
    EXPECT_EQ(names(), (std::vector<std::string>{"Rt1", "5"}));  // excluded: never measured, not admitted
    sync({face(5, QRect(20, 20, 30, 30), 1)});
    std::lock_guard<std::mutex> lock(mgr.mutex());
    EXPECT_FALSE(mgr.regions().back()->isLive());
}

// The maximum point the operator adds lasts: face results leave it in the list, it is measured and painted
// (a 23-pixel cross and its label), alarms on the face band it was proposed, comes back from its row after
// a restart and leaves with "Delete all", row included.
TEST_F(ManagerTest, TheMaximumPointLastsUntilDeletedAndAlarmsOnTheDevicesBand)
{
    dev->fillRect(0, 0, 383, 287, 30000);
    dev->fillRect(200, 100, 202, 102, 38500);  // the hottest pixel: (200, 100)
    mgr.ensureTargetRegion(0, 0, false);
    int rate = 40;
    const RoiManager::AlarmBand band{36000, 42500};
    // The region dialog takes the proposal as it stands.
    dialogAnswer = [](AddEditRoi& d) {
        MessageBoxCatcher refusals;
        d.findChild<QPushButton*>("buttonOk")->click();
        EXPECT_TRUE(refusals.seen.isEmpty()) << refusals.seen.join("; ").toStdString();
        return d.result() == QDialog::Accepted;
    };
    ASSERT_TRUE(mgr.addMaxMinRoi(kMaxPoint, rate, true, {}, &band));
    dialogAnswer = nullptr;
    // The forehead value of 37.3 is 35.8 here. A band with a readable part below it keeps a face's two
    // ranges; where that part is too narrow to read (the inner-body band 37.3 - 42.5 starts at 35.7 on this
    // camera) the first range is proposed a degree wide.
    const struct {
        RoiManager::AlarmBand band;
        const char* shown[3];  // range 1 low and high, range 2 high
    } proposals[] = {
        {{35000, 42500}, {"35.0", "35.8", "42.5"}},
        {{35700, 41100}, {"35.7", "36.7", "41.1"}},
        {{36000, 36400}, {"36.0", "36.2", "36.4"}},  // too narrow for that: split in the middle
    };
    for (const auto& p : proposals) {
        SCOPED_TRACE(p.shown[1]);
        RoiManager other;
        other.setDatabase(db);
        other.setDevice(dev, deviceId, presetId);
        bool shown = false;
        other.setDialogRunner([&](AddEditRoi& d) {
            shown = true;
            EXPECT_EQ(d.findChild<QLineEdit*>("editAlarmRange1Low")->text(), p.shown[0]);
            EXPECT_EQ(d.findChild<QLineEdit*>("editAlarmRange1High")->text(), p.shown[1]);
            EXPECT_EQ(d.findChild<QLineEdit*>("editAlarmRange2High")->text(), p.shown[2]);
            return false;
        });
        EXPECT_FALSE(other.addMaxMinRoi(kMaxPoint, rate, true, {}, &p.band));
        EXPECT_TRUE(shown);
    }
    {
        std::lock_guard<std::mutex> lock(mgr.mutex());
        const RoiAlarmSettings& a = mgr.regions().front()->alarmSettings();
        // As a face's, split at the forehead value of 37.3 (the fake estimates forehead + 1.5), which lies
        // below the band here: the first range, empty as a face's, is proposed a degree wide, so that both
        // read as ranges in the dialog and the table.
        EXPECT_EQ(a.low[0], 36000);
        EXPECT_EQ(a.high[0], 37000);
        EXPECT_EQ(a.low[1], 37000);
        EXPECT_EQ(a.high[1], 42500);
    }
    const auto level = [&] {
        int l = -1;
        mgr.measureAll(true, [&](bool, bool, int lv, const RoiManager::RegionList&, const RoiManager::RegionList&) {
            l = lv;
        });
        return l;
    };
    for (int i = 0; i < 3; ++i) {
        sync({face(1, QRect(20, 20, 30, 30))});
        EXPECT_EQ(level(), 2) << i;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Max"}));  // the face at 30.0 is outside the target range

    QImage img(384, 288, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        mgr.paint(p, img.rect(), true, true);
    }
    const int px = 200, py = 287 - 100;  // the sensor's row 0 is the picture's bottom
    const QRgb red = qRgb(255, 0, 0);  // alarming
    for (const QPoint& arm : {QPoint(px - 10, py), QPoint(px + 10, py), QPoint(px, py - 10), QPoint(px, py + 10)})
        EXPECT_EQ(img.pixel(arm), red) << arm.x() << "," << arm.y();
    EXPECT_NE(img.pixel(px + 14, py), red);
    const QRect cross(px - 12, py - 12, 25, 25);
    int labelled = 0;  // the label is filled in the level-2 red, beside the cross
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) labelled += !cross.contains(x, y) && img.pixel(x, y) == red ? 1 : 0;
    EXPECT_GT(labelled, 10) << "a label";

    mgr.clear();
    mgr.loadMasks({});
    EXPECT_EQ(names(), (std::vector<std::string>{"Max"})) << "back after a restart, the target region not";
    EXPECT_EQ(level(), 2);
    // Listed again when its device is selected again.
    QSignalSpy listed(mySignal, &MySignal::signalAddROIToTable);
    mgr.publishMaskRegions();
    ASSERT_EQ(listed.count(), 1);
    EXPECT_EQ(listed.at(0).at(0).toString(), "Max");

    mgr.removeAll();
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(rowId("Max"), 0);
    EXPECT_GT(rowId("T"), 0);
    mgr.loadMasks({});
    EXPECT_TRUE(names().empty());
}

// A mask after which no face-sized square is left unmasked is not stored, and the camera is named; the
// region table shows no alarm range for a mask.
TEST_F(ManagerTest, AMaskThatLeavesNoRoomForAFaceIsRefused)
{
    mgr.setCameraName("door");
    EXPECT_EQ(RoiManager::faceRoom(384, 288), 28);
    const struct {
        const char* name;
        std::initializer_list<QPoint> corners;
        bool stored;
    } cases[] = {
        {"the whole picture", {{0, 0}, {383, 0}, {383, 287}, {0, 287}}, false},
        {"the lower 200 rows", {{0, 0}, {383, 0}, {383, 199}, {0, 199}}, true},
        {"all but 20 rows beside the first", {{0, 220}, {383, 220}, {383, 287}, {0, 287}}, false},
        {"all but 40 rows beside the first", {{0, 240}, {383, 240}, {383, 287}, {0, 287}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxCatcher boxes;
        const size_t before = names().size();
        EXPECT_EQ(drawPolygon(kMaskPolygon, c.corners), c.stored);
        EXPECT_EQ(names().size(), before + (c.stored ? 1 : 0));
        if (c.stored) {
            QTest::qWait(20);
            EXPECT_TRUE(boxes.seen.isEmpty());
            continue;
        }
        ASSERT_EVENTUALLY(!boxes.seen.isEmpty(), 5000);
        EXPECT_EQ(boxes.seen, QStringList{"Add roi / The mask is not stored: with it the masks of door leave no room "
                                          "for a face (a free square of 28 pixels), and the camera would screen no "
                                          "one."});
    }
    EXPECT_EQ(rows().size(), 2u);
    std::lock_guard<std::mutex> lock(mgr.mutex());
    const int none = MySignal::kNoAlarmRange;
    EXPECT_EQ(RoiManager::tableRanges(*mgr.regions().front()), (std::array<int, 4>{none, none, none, none}));
}

// A polygon ended with the right click keeps that click as its last corner, unless it repeats the one
// before.
TEST_F(ManagerTest, ClosingAPolygonKeepsTheLastCorner)
{
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        mgr.clear();
        ASSERT_TRUE(mgr.beginShape(kMaskPolygon, 10, 10, QRect(), false));
        for (const QPoint& p : {QPoint(60, 10), QPoint(60, 60)}) {
            mgr.movePointOfCurrent(p.x(), p.y(), QRect(), false);
            mgr.addPointToCurrent(p.x(), p.y(), QRect(), false);
        }
        const QPoint last = repeat ? QPoint(60, 60) : QPoint(10, 60);
        mgr.closeCurrentAt(last.x(), last.y(), QRect(), false);
        ASSERT_TRUE(mgr.commitCurrent(sampleRate, false, {}));
        std::lock_guard<std::mutex> lock(mgr.mutex());
        const QVector<QPoint> expected = repeat ? QVector<QPoint>{{10, 10}, {60, 10}, {60, 60}}
                                                : QVector<QPoint>{{10, 10}, {60, 10}, {60, 60}, {10, 60}};
        EXPECT_EQ(mgr.regions().back()->points(), expected);
    }
}

TEST_F(ManagerTest, AnUnboundManagerMakesNothing)
{
    RoiManager unbound;
    unbound.setDatabase(db);
    int rate = 40;
    EXPECT_FALSE(unbound.beginShape(kRectangle, 1, 1, QRect(), false));
    EXPECT_FALSE(unbound.addMaxMinRoi(kMaxPoint, rate, false, {}));
    EXPECT_FALSE(unbound.commitCurrent(rate, false, {}));
    unbound.ensureTargetRegion(0, 0, false);
    ObjectInfo info;
    info.height = 288;
    info.targets.push_back(face(1, QRect(1, 1, 10, 10)));
    std::lock_guard<std::mutex> lock(unbound.mutex());
    unbound.syncTargetRegions(kRectangle, 36000, 42000, 1.0f, info, "g", "cam");
    EXPECT_TRUE(unbound.regions().empty());
}

} // namespace

namespace {

TEST_F(ManagerTest, ARowWithoutAClassStopsLoadingAfterTheRowsBeforeIt)
{
    ASSERT_TRUE(drawPolygon(kMaskPolygon, {{10, 10}, {60, 10}, {30, 60}}));
    ASSERT_TRUE(draw(kRectangle, {100, 100}, {150, 150}));
    DbRoi bad;
    bad.name = "X";
    bad.shape = 3;
    bad.points = "1,1;2,2";
    ASSERT_TRUE(db->saveRoi(deviceId, presetId, "X", bad));
    mgr.clear();
    bool called = false;
    mgr.loadMasks([&](const RoiManager::RegionList&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(names(), (std::vector<std::string>{"MPo1", "Rt1"}));
}

} // namespace
