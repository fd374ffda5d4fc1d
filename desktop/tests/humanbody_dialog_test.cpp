// The human-body settings dialog over a selected device: what it shows, what Apply writes and what it
// refuses.
#include "ConfigFlushHook.h"
#include "GuiStallMeter.h"
#include "HumanbodyDialog.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "QtTestEnv.h"
#include "ScreeningValues.h"
#include "SecretStore.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

#include <iostream>
#include <vector>

namespace {
class HumanbodyDialogTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        device = makeCameraConfig();
        device->group = QStringLiteral("site");
        device->name = QStringLiteral("gate");
        ASSERT_TRUE(DeviceRegistry::instance().add(device->group, device->name, device));
        DeviceRegistry::instance().setCurrentGroup(device->group);
        DeviceRegistry::instance().setCurrentName(device->name);
        // Round figures in place of the camera SDK's estimate: an inner-body temperature is a surface
        // reading 1.4 degrees lower, at any ambient reference.
        ScreeningValues::setSurfaceScale([](int, int innerBody) { return innerBody - 1400; });
    }
    void TearDown() override
    {
        ScreeningValues::setSurfaceScale(nullptr);
        WorkDirTest::TearDown();
    }
    template <class T> static T* get(QDialog& d, const char* name)
    {
        T* w = d.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    static double value(QDialog& d, const char* name) { return get<QDoubleSpinBox>(d, name)->value(); }
    static void set(QDialog& d, const char* name, double v) { get<QDoubleSpinBox>(d, name)->setValue(v); }
    static void setInt(QDialog& d, const char* name, int v) { get<QSpinBox>(d, name)->setValue(v); }
    static bool configSaved() { return configExists(); }

    CameraConfigPtr device;
};

// Answers the dialog's request the way a cloud-fed channel does: during the emission.
struct CameraAnswer {
    CameraFixPara para;
    QMetaObject::Connection c;
    explicit CameraAnswer(float compensation)
    {
        para.offsetCorrection = compensation;
        para.emissivity = 0.97f;
        c = QObject::connect(mySignal, &MySignal::signalRequestRemoteParameters, [this](QString g, QString n) {
            emit mySignal->signalRemoteParametersResponse(g, n, nullptr, nullptr, nullptr, &para);
        });
    }
    ~CameraAnswer() { QObject::disconnect(c); }
};

TEST_F(HumanbodyDialogTest, RefusedRangesNameTheirControlAndWriteNothing)
{
    static const char kReadable[] = "A temperature a body can read lies between 20.0℃ and 50.0℃, the lower end first.";
    // The fevers of the inner-body band 37.3 - 42.5, which read the same at every ambient reference here.
    static const char kInnerBodyFevers[] =
        "leaves out fevers of 37.3 - 40.3℃ where the camera's ambient reference is 25.0℃: there it screens "
        "inner-body temperatures of %1 only, and the fevers read 35.9 - 38.9℃, so feverish faces would get no region "
        "and raise no alarm. At the ambient references a site's camera meets (10.0 - 35.0℃) these fevers read "
        "35.9 - 38.9℃; a face becomes a region only when its surface reading lies in the target range.";
    const struct Row {
        const char* name;
        double targetLow, targetHigh, alarmLow, alarmHigh;
        int left, right, top, bottom;
        const char* focus; // null: accepted
        const char* told = nullptr;
        bool forehead = false;  // the mode the dialog opens in; else inner body
        const char* screened = nullptr;  // in place of %f: the inner-body fevers left out, screening these
    } rows[] = {
        {"target half a degree", 36.0, 36.5, 37.3, 42.5, 0, 100, 0, 100, "spinTargetTempRangeLow",
         "Invalid parameter\nTarget temp 36.0 - 36.5: the range must be at least one degree wide"},
        // A degree wide, but below every fever: the inner-body band 37.3 - 42.5 starts alarming at a surface
        // reading of 35.9, and a plain fever of 40.3 reads 38.9.
        {"target one degree, below the fevers", 36.0, 37.0, 37.3, 42.5, 0, 100, 0, 100, "spinTargetTempRangeHigh",
         "gate: the target temperature range 36.0 - 37.0℃ %f", false, "37.4 - 38.4℃"},
        {"left equals right", 28.0, 42.5, 37.3, 42.5, 50, 50, 0, 100, "editRangeLeft",
         "Invalid parameter\nVer detect line 50 - 50: the first value must be below the second"},
        {"left below right", 28.0, 42.5, 37.3, 42.5, 50, 51, 0, 100, nullptr},
        {"top below bottom by less than one", 28.0, 42.5, 37.3, 42.5, 0, 100, 70, 70, "editRangeTop",
         "Invalid parameter\nHor detect line 70 - 70: the first value must be below the second"},
        {"alarm band empty", 28.0, 42.5, 40.0, 40.0, 0, 100, 0, 100, "spinAlarmLowTemp",
         "gate: the inner-body alarm threshold 40.0 - 40.0℃ cannot screen anyone. %s"},
        {"alarm band upside down", 28.0, 42.5, 41.0, 38.0, 0, 100, 0, 100, "spinAlarmLowTemp",
         "gate: the inner-body alarm threshold 41.0 - 38.0℃ cannot screen anyone. %s"},
        {"alarm band below what a body reads", 28.0, 42.5, -273.2, 42.5, 0, 100, 0, 100, "spinAlarmLowTemp",
         "gate: the inner-body alarm threshold -273.2 - 42.5℃ cannot screen anyone. %s"},
        {"alarm band above what a body reads", 28.0, 42.5, 37.3, 999.0, 0, 100, 0, 100, "spinAlarmLowTemp",
         "gate: the inner-body alarm threshold 37.3 - 999.0℃ cannot screen anyone. %s"},
        {"alarm band at the readable edges", 28.0, 42.5, 20.0, 50.0, 0, 100, 0, 100, nullptr},
        {"target range below what a body reads", 10.0, 42.5, 37.3, 42.5, 0, 100, 0, 100, "spinTargetTempRangeLow",
         "gate: the target temperature range 10.0 - 42.5℃ cannot screen anyone. %s"},
        {"target range above what a body reads", 28.0, 60.0, 37.3, 42.5, 0, 100, 0, 100, "spinTargetTempRangeLow",
         "gate: the target temperature range 28.0 - 60.0℃ cannot screen anyone. %s"},
        {"first refusal wins", 36.0, 36.5, 37.3, 42.5, 50, 50, 70, 70, "spinTargetTempRangeLow",
         "Invalid parameter\nTarget temp 36.0 - 36.5: the range must be at least one degree wide"},
        // The inner-body band 37.3 - 42.5 alarms on surface readings of 35.9 - 41.1.
        {"target ends below the inner-body band's surface readings", 28.0, 36.0, 37.3, 42.5, 0, 100, 0, 100,
         "spinTargetTempRangeHigh",
         "gate: the target temperature range 28.0 - 36.0℃ holds less than 1.0℃ of the surface readings on which "
         "the inner-body alarm threshold 37.3 - 42.5℃ alarms (35.9 - 41.1℃), so feverish faces would get no "
         "region. A face becomes a region only when its surface reading lies in the target range."},
        // A degree of the alarming readings, the 37.0 among them: still no plain fever.
        {"target holds a degree of them, below a plain fever", 28.0, 37.0, 37.3, 42.5, 0, 100, 0, 100,
         "spinTargetTempRangeHigh",
         "gate: the target temperature range 28.0 - 37.0℃ %f", false, "29.4 - 38.4℃"},
        {"target reaches a plain fever", 28.0, 38.9, 37.3, 42.5, 0, 100, 0, 100, nullptr},
        {"target starts above where fevers start", 36.0, 42.5, 37.3, 42.5, 0, 100, 0, 100, "spinTargetTempRangeLow",
         "gate: the target temperature range 36.0 - 42.5℃ %f", false, "37.4 - 43.9℃"},
        {"forehead target below a plain fever", 28.0, 38.9, 36.0, 42.5, 0, 100, 0, 100, "spinTargetTempRangeHigh",
         "gate: the target temperature range 28.0 - 38.9℃ leaves out fevers that read 36.0 - 39.0℃ where the camera's "
         "ambient reference is 25.0℃, so feverish faces would get no region and raise no alarm. At the ambient "
         "references a site's camera meets (10.0 - 35.0℃) these fevers read 36.0 - 39.0℃; a face becomes a region "
         "only when its reading lies in the target range.",
         true},
        {"forehead target reaches it", 28.0, 39.0, 36.0, 42.5, 0, 100, 0, 100, nullptr, nullptr, true},
        // A band set low alarms on more faces, but a fever is where it always is.
        {"forehead band set low", 28.0, 39.0, 30.0, 42.5, 0, 100, 0, 100, nullptr, nullptr, true},
        {"target starts above them", 41.5, 45.0, 37.3, 42.5, 0, 100, 0, 100, "spinTargetTempRangeHigh",
         "gate: the target temperature range 41.5 - 45.0℃ holds less than 1.0℃ of the surface readings on which "
         "the inner-body alarm threshold 37.3 - 42.5℃ alarms (35.9 - 41.1℃), so feverish faces would get no "
         "region. A face becomes a region only when its surface reading lies in the target range."},
        // A face that reads above the band's top does not alarm: a band that ends below a plain fever silences it.
        {"band ends below a plain fever", 28.0, 42.5, 37.3, 37.8, 0, 100, 0, 100, "spinAlarmHighTemp",
         "gate: the inner-body alarm threshold 37.3 - 37.8℃ ends below a plain fever of 40.3℃, and a face that reads "
         "above its top does not alarm. Its top must be 40.3℃ or more."},
        {"band reaches a plain fever", 28.0, 42.5, 37.3, 40.3, 0, 100, 0, 100, nullptr},
        {"forehead band above the target", 28.0, 36.5, 37.0, 42.5, 0, 100, 0, 100, "spinTargetTempRangeHigh",
         "gate: the target temperature range 28.0 - 36.5℃ holds less than 1.0℃ of the surface readings on which "
         "the alarm threshold 37.0 - 42.5℃ alarms (37.0 - 42.5℃), so feverish faces would get no region. A face "
         "becomes a region only when its surface reading lies in the target range.",
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        removeConfig();
        *device = *makeCameraConfig();
        device->group = QStringLiteral("site");
        device->name = QStringLiteral("gate");
        const _CameraConfig before = *device;
        AppSettings::instance().temperatureMode = r.forehead ? 0 : 1;
        HumanbodyDialog dlg;
        dlg.show();
        set(dlg, "spinTargetTempRangeLow", r.targetLow);
        set(dlg, "spinTargetTempRangeHigh", r.targetHigh);
        set(dlg, "spinAlarmLowTemp", r.alarmLow);
        set(dlg, "spinAlarmHighTemp", r.alarmHigh);
        setInt(dlg, "editRangeLeft", r.left);
        setInt(dlg, "editRangeRight", r.right);
        setInt(dlg, "editRangeTop", r.top);
        setInt(dlg, "editRangeBottom", r.bottom);
        MessageBoxCatcher boxes;
        const bool applied = dlg.apply();
        EXPECT_EQ(applied, r.focus == nullptr);
        if (r.focus) {
            const QString told =
                QString::fromUtf8(r.told)
                    .replace("%s", QString::fromUtf8(kReadable))
                    .replace("%f", QString::fromUtf8(kInnerBodyFevers).arg(QString::fromUtf8(r.screened)));
            EXPECT_EQ(boxes.seen, QStringList({"Verify fail / " + told}));
            // An explanation of several lines stays until it is read and closed.
            EXPECT_EQ(boxes.closesAfterMs, QList<int>({0}));
            ASSERT_TRUE(dlg.focusWidget());
            EXPECT_EQ(dlg.focusWidget()->objectName(), QString::fromLatin1(r.focus));
            EXPECT_EQ(device->targetTempRange[0], before.targetTempRange[0]);
            EXPECT_EQ(device->rangeLeftPos, before.rangeLeftPos);
            EXPECT_EQ(device->alarmTemp[0], before.alarmTemp[0]);
            EXPECT_FALSE(configSaved());
        } else {
            EXPECT_TRUE(boxes.seen.isEmpty());
            EXPECT_EQ(device->targetTempRange[0], qRound(r.targetLow * 1000));
            EXPECT_EQ(device->targetTempRange[1], qRound(r.targetHigh * 1000));
            EXPECT_EQ(device->rangeLeftPos, r.left);
            EXPECT_EQ(device->rangeRightPos, r.right);
            EXPECT_TRUE(configSaved());
        }
    }
}

// The dialog says which body temperature is the highest the target range lets be screened, in the mode and the
// unit shown, as the operator changes them.
TEST_F(HumanbodyDialogTest, SaysTheHighestBodyTemperatureTheTargetRangeScreens)
{
    AppSettings::instance().temperatureMode = 1;
    HumanbodyDialog dlg;
    QLabel* said = get<QLabel>(dlg, "labelTargetScreens");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text(), QString::fromUtf8("Screens inner-body temperatures up to 43.9℃"));
    set(dlg, "spinTargetTempRangeHigh", 37.0);
    EXPECT_EQ(said->text(), QString::fromUtf8("Screens inner-body temperatures up to 38.4℃"));
    get<QRadioButton>(dlg, "radioForeHead")->click();
    EXPECT_EQ(said->text(), QString::fromUtf8("Screens forehead temperatures up to 37.0℃"));

    AppSettings::instance().tempUnit = 1;
    AppSettings::instance().temperatureMode = 1;
    HumanbodyDialog fahrenheit;
    EXPECT_EQ(get<QLabel>(fahrenheit, "labelTargetScreens")->text(),
              QString::fromUtf8("Screens inner-body temperatures up to 111.0℉"));
    AppSettings::instance().tempUnit = 0;
}

// Where a fever lies comes from the camera's estimate: its surface readings are named to the tenth the dialog takes
// (a range that ends at the reading named holds it), in the forehead mode a fever is the forehead reading of a
// body fever, which an estimate may spread wider than a plain 3 degrees over the band's start, and the estimate
// moves with the camera's ambient reference: a range must hold the fevers at every reference a site's camera
// meets, and a refusal names the reference nearest the one a channel starts from where a fever is lost.
TEST_F(HumanbodyDialogTest, TheFeverBoundaryFollowsTheCamerasEstimate)
{
    const struct {
        const char* what;
        ScreeningValues::ReferencedScale scale;
        bool forehead;
        double targetRefused, targetTaken;
        const char* targetTold;
        double bandRefused;
        const char* bandTold;
        double lowRefused = 0, lowTaken = 0;  // the target's low end, where the estimate moves its readings
        const char* lowTold = nullptr;
    } rows[] = {
        // A plain fever of 40.3 reads 38.93, named 38.9.
        {"inner body, a reading between tenths", [](int, int t) { return t - 1370; }, false, 38.8, 38.9,
         "the fevers read 35.9 - 38.9℃", 40.2, "ends below a plain fever of 40.3℃"},
        // Readings rise a third faster than body temperatures above 37.3: the band's 36.0 is a body temperature
        // of 37.375, and a plain fever of 40.375 reads 40.0 on the forehead.
        {"forehead, an estimate that spreads fevers", [](int, int t) { return t - 1400 + (t - 37300) / 3; }, true,
         39.9, 40.0, "leaves out fevers that read 36.0 - 40.0℃", 39.9, "ends below a plain fever of 40.0℃"},
        // A tenth lower for every degree the reference is cooler than 25: the fevers of 37.3 - 40.3 read
        // 35.9 - 38.9 there, 34.4 - 37.4 at 10 and 36.9 - 39.9 at 35. A range that holds them at 25 alone loses
        // the plain fevers from a reference of 35 and the first fevers below 11.
        {"inner body, an estimate that moves with the reference",
         [](int reference, int t) { return t - 1400 - (25000 - reference) / 10; }, false, 39.8, 39.9,
         "where the camera's ambient reference is 35.0℃: there it screens inner-body temperatures of 34.8 - 40.2℃ "
         "only, and the fevers read 36.9 - 39.9℃, so feverish faces would get no region and raise no alarm. At the "
         "ambient references a site's camera meets (10.0 - 35.0℃) these fevers read 34.4 - 39.9℃",
         40.2, "ends below a plain fever of 40.3℃", 34.5, 34.4, "where the camera's ambient reference is 10.0℃"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ScreeningValues::setSurfaceScale(r.scale);
        AppSettings::instance().temperatureMode = r.forehead ? 0 : 1;
        HumanbodyDialog dlg;
        const auto refused = [&](const char* told) {
            MessageBoxCatcher boxes;
            EXPECT_FALSE(dlg.apply());
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_TRUE(boxes.seen[0].contains(QString::fromUtf8(told))) << boxes.seen[0].toStdString();
        };
        if (r.lowTold) {
            set(dlg, "spinTargetTempRangeLow", r.lowRefused);
            refused(r.lowTold);
            set(dlg, "spinTargetTempRangeLow", r.lowTaken);
            EXPECT_TRUE(dlg.apply());
            EXPECT_EQ(device->targetTempRange[0], qRound(r.lowTaken * 1000));
        }
        set(dlg, "spinTargetTempRangeHigh", r.targetRefused);
        refused(r.targetTold);
        set(dlg, "spinTargetTempRangeHigh", r.targetTaken);
        EXPECT_TRUE(dlg.apply());
        EXPECT_EQ(device->targetTempRange[1], qRound(r.targetTaken * 1000));
        set(dlg, "spinAlarmHighTemp", r.bandRefused);
        refused(r.bandTold);
    }
}

// In Fahrenheit the refusal names the range as typed and the fevers to the tenth, in that unit.
TEST_F(HumanbodyDialogTest, AFahrenheitRefusalNamesTheRangeAsTyped)
{
    AppSettings::instance().tempUnit = 1;
    AppSettings::instance().temperatureMode = 0;
    HumanbodyDialog dlg;
    set(dlg, "spinTargetTempRangeHigh", 102.1);
    MessageBoxCatcher boxes;
    EXPECT_FALSE(dlg.apply());
    EXPECT_EQ(boxes.seen,
              QStringList{QString::fromUtf8("Verify fail / gate: the target temperature range 82.4 - 102.1℉ leaves out "
                                            "fevers that read 96.8 - 102.2℉ where the camera's ambient reference is "
                                            "77.0℉, so feverish faces would get no region and raise no alarm. At the "
                                            "ambient references a site's camera meets (50.0 - 95.0℉) these fevers read "
                                            "96.8 - 102.2℉; a face becomes a region only when its reading lies in the "
                                            "target range.")});
    set(dlg, "spinTargetTempRangeHigh", 102.2);
    EXPECT_TRUE(dlg.apply());
    AppSettings::instance().tempUnit = 0;
}

TEST_F(HumanbodyDialogTest, AutomaticThresholdShowsTheFixedBandAndLeavesStoredBands)
{
    device->isAutoAlarmEnabled = true;
    device->alarmTemp[0] = 35500;
    device->innerBodyAlarmTemp[0] = 37800;
    AppSettings::instance().temperatureMode = 0;
    HumanbodyDialog dlg;
    EXPECT_FALSE(get<QDoubleSpinBox>(dlg, "spinAlarmLowTemp")->isEnabled());
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 36.0);
    EXPECT_TRUE(get<QCheckBox>(dlg, "checkBoxAutoAlarmThresh")->isChecked());
    get<QRadioButton>(dlg, "radioInnerBody")->click();
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 37.3);
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmHighTemp"), 42.5);
    EXPECT_TRUE(dlg.apply());
    EXPECT_EQ(device->alarmTemp[0], 35500);
    EXPECT_EQ(device->innerBodyAlarmTemp[0], 37800);
    EXPECT_EQ(AppSettings::instance().temperatureMode, 1);

    // Switching the threshold off enables the low end again; the shown values stay.
    get<QCheckBox>(dlg, "checkBoxAutoAlarmThresh")->setChecked(false);
    EXPECT_TRUE(get<QDoubleSpinBox>(dlg, "spinAlarmLowTemp")->isEnabled());
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 37.3);
    EXPECT_TRUE(dlg.apply());
    EXPECT_FALSE(device->isAutoAlarmEnabled);
    EXPECT_EQ(device->innerBodyAlarmTemp[0], 37300);
}

TEST_F(HumanbodyDialogTest, SwitchingModeShowsTheOtherBandWithoutSaving)
{
    device->alarmTemp[0] = 36200;
    device->alarmTemp[1] = 41000;
    device->innerBodyAlarmTemp[0] = 37600;
    device->innerBodyAlarmTemp[1] = 42000;
    AppSettings::instance().temperatureMode = 0;
    HumanbodyDialog dlg;
    EXPECT_TRUE(get<QRadioButton>(dlg, "radioForeHead")->isChecked());
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 36.2);
    get<QRadioButton>(dlg, "radioInnerBody")->click();
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 37.6);
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmHighTemp"), 42.0);
    EXPECT_EQ(AppSettings::instance().temperatureMode, 0);
    EXPECT_FALSE(configSaved());
    // Only one mode radio is ever checked, and the level radios are a group of their own.
    EXPECT_FALSE(get<QRadioButton>(dlg, "radioForeHead")->isChecked());
    EXPECT_TRUE(get<QRadioButton>(dlg, "radioMediumLevel")->isChecked());
    get<QRadioButton>(dlg, "radioHighLevel")->click();
    EXPECT_TRUE(get<QRadioButton>(dlg, "radioInnerBody")->isChecked());
    EXPECT_TRUE(dlg.apply());
    EXPECT_EQ(AppSettings::instance().objectDetectLevel, 2);
    EXPECT_EQ(device->innerBodyAlarmTemp[0], 37600);
    EXPECT_EQ(device->alarmTemp[0], 36200);
}

TEST_F(HumanbodyDialogTest, FahrenheitAndSecondsComeBackAsStored)
{
    AppSettings::instance().tempUnit = 1;
    AppSettings::instance().temperatureMode = 0;
    device->alarmTemp[0] = 37000;
    device->minDuration = 1500;
    HumanbodyDialog dlg;
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 98.6);
    EXPECT_DOUBLE_EQ(value(dlg, "spinMinDuration"), 1.5);
    set(dlg, "spinMinDuration", 0.5);
    set(dlg, "spinMinArea", 40);
    set(dlg, "spinStableFrame", 7);
    EXPECT_TRUE(dlg.apply());
    EXPECT_EQ(device->alarmTemp[0], 37000);
    EXPECT_EQ(device->minDuration, 500);
    EXPECT_EQ(device->minArea, 40);
    EXPECT_EQ(device->stableFrameCount, 7);
    EXPECT_EQ(device->targetTempRange[0], 28000);
}

TEST_F(HumanbodyDialogTest, NoDeviceKeepsInitialValuesAndApplyFails)
{
    DeviceRegistry::instance().setCurrentName(QStringLiteral("elsewhere"));
    const int mode = AppSettings::instance().temperatureMode;
    HumanbodyDialog dlg;
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmLowTemp"), 37.3);
    EXPECT_DOUBLE_EQ(value(dlg, "spinAlarmHighTemp"), 42.5);
    EXPECT_DOUBLE_EQ(value(dlg, "spinTargetTempRangeLow"), 28.0);
    EXPECT_DOUBLE_EQ(value(dlg, "spinMinDuration"), 0.5);
    EXPECT_EQ(get<QSpinBox>(dlg, "editRangeBottom")->value(), 100);
    QSignalSpy panels(mySignal, &MySignal::signalShowDeviceListWindow);
    MessageBoxCatcher boxes;
    EXPECT_FALSE(dlg.apply());
    EXPECT_EQ(boxes.seen, QStringList({"Apply fail / Apply parameter fail!"}));
    EXPECT_EQ(panels.count(), 0);
    EXPECT_EQ(AppSettings::instance().temperatureMode, mode);
    EXPECT_FALSE(configSaved());
}

TEST_F(HumanbodyDialogTest, CompensationIsSentOnlyWhenTheCameraGaveItsFixParameters)
{
    struct Sent {
        const void* registers;
        bool hasPara;
        CameraFixPara para;
        bool adjust;
    };
    std::vector<Sent> sent;
    const auto listen = QObject::connect(mySignal, &MySignal::signalRefreshRemoteParameters,
                                         [&sent](const void* r, const void* p, bool adjust) {
                                             Sent s{r, p != nullptr, CameraFixPara(), adjust};
                                             if (p)
                                                 s.para = *static_cast<const CameraFixPara*>(p);
                                             sent.push_back(s);
                                         });
    {
        HumanbodyDialog silent;
        EXPECT_FALSE(get<QDoubleSpinBox>(silent, "spinCompensate")->isEnabled());
        // An answer after the request belongs to someone else.
        CameraFixPara late;
        emit mySignal->signalRemoteParametersResponse(device->group, device->name, nullptr, nullptr, nullptr, &late);
        EXPECT_FALSE(get<QDoubleSpinBox>(silent, "spinCompensate")->isEnabled());
        EXPECT_TRUE(silent.apply());
        EXPECT_TRUE(sent.empty());
    }

    CameraAnswer camera(1.5f);
    HumanbodyDialog dlg;
    auto* spin = get<QDoubleSpinBox>(dlg, "spinCompensate");
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_DOUBLE_EQ(spin->value(), 1.5);
    spin->setValue(-2.0);
    QSignalSpy statistic(mySignal, &MySignal::signalShowDetectStatisticWindow);
    get<QCheckBox>(dlg, "checkBoxShowStatisticWidget")->setChecked(false);
    EXPECT_TRUE(dlg.apply());
    QObject::disconnect(listen);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].registers, nullptr);
    ASSERT_TRUE(sent[0].hasPara);
    EXPECT_FLOAT_EQ(sent[0].para.offsetCorrection, -2.0f);
    EXPECT_FLOAT_EQ(sent[0].para.emissivity, 0.97f);
    EXPECT_TRUE(sent[0].adjust);
    ASSERT_EQ(statistic.count(), 1);
    EXPECT_FALSE(statistic.at(0).at(0).toBool());
}

// Apply and OK save the configuration without the window waiting for the disk: while the configuration
// folder's flush is held, the GUI thread goes on answering, and what the dialog saved is on the disk once the
// flush is let go.
TEST_F(HumanbodyDialogTest, ApplyAndOkDoNotHoldTheWindowWhileTheDiskIsSlow)
{
    // The key for the stored passwords is there before the disk is slow (a fresh installation makes it once).
    ASSERT_FALSE(SecretStore::protect(QStringLiteral("made now")).isEmpty());
    const struct {
        const char* button;
        int minArea;
    } rows[] = {{"btnApply", 40}, {"btnOk", 41}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        removeConfig();
        ConfigFlushHook disk;
        disk.hold();
        HumanbodyDialog dlg;
        dlg.show();
        set(dlg, "spinMinArea", r.minArea);
        bool clicked = false;
        QTimer::singleShot(20, [&] {
            get<QPushButton>(dlg, r.button)->click();
            clicked = true;
        });
        GuiStallMeter meter;
        ASSERT_TRUE(meter.runUntil([&] { return clicked; }, 20000));
        std::cout << "[ figures  ] longest GUI stall of " << r.button << " with the disk held: " << meter.text()
                  << "\n";
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(300)) << "the window waited for the disk";
        EXPECT_TRUE(disk.waitUntilHeld(5000)) << "the save did not reach the disk";
        disk.release();
        const QJsonObject saved = QJsonDocument::fromJson(readConfig()).object();
        const QJsonObject filter =
            saved.value("devices").toArray().at(0).toObject().value("filterPara").toObject();
        EXPECT_EQ(filter.value("minArea").toInt(), r.minArea);
        EXPECT_EQ(disk.done(), 1);
    }
}

// Opened while the camera is still being linked, the dialog says so and offers nothing to apply until the camera
// is there; a camera that cannot be had is told with its reason, and nothing can be applied to it.
TEST_F(HumanbodyDialogTest, WhileTheCameraIsLinkedNothingCanBeAppliedAndAFailureIsTold)
{
    HumanbodyDialog dialog;
    auto* state = get<QLabel>(dialog, "labelCameraState");
    auto* ok = get<QPushButton>(dialog, "btnOk");
    auto* apply = get<QPushButton>(dialog, "btnApply");
    dialog.show();
    EXPECT_FALSE(state->isVisible()) << "a dialog opened for a linked camera says nothing";
    EXPECT_TRUE(ok->isEnabled());

    dialog.showCameraPending();
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), "Reading the values of gate...");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(apply->isEnabled());
    dialog.cameraReady();
    EXPECT_FALSE(state->isVisible());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(apply->isEnabled());

    dialog.showCameraPending();
    dialog.cameraUnavailable("Fail to login ir device!\nNo answer from 10.0.0.9.");
    EXPECT_EQ(state->text(), "Fail to login ir device!\nNo answer from 10.0.0.9.");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(configSaved());
}
} // namespace
