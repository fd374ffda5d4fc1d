// The settings page offscreen: the local parameters and what they announce, the alarm light and SMS tabs,
// and every camera-parameter tab against a fake channel that answers through the signal hub.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "Eelight.h"
#include "EventWait.h"
#include "GuiStallMeter.h"
#include "LinkFailure.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "QtTestEnv.h"
#include "SerialSettingWidget.h"
#include "SettingWidget.h"
#include "StuckLight.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

namespace {

// Answers the page like a thermal channel: fills its buffer from the records held here, keeps every record
// written, and refuses what `refuse` names.
class FakeChannel : public QObject {
public:
    FakeChannel()
    {
        reg.reserved0 = 0;
        std::strcpy(reg.name, "door cam");
        reg.name[31] = 'Z';  // the byte the page must keep
        reg.cameraNumber = 123456;
        reg.lensType = 25;
        reg.serialBaud = 9600;
        reg.serialSettings = (1u << 24) | (8u << 16) | (0u << 8) | 0u;
        reg.inputAction = 2;
        reg.ioAlarmTemp = 38;
        reg.ffcInterval = 500;
        reg.ffcTempDelta = 300;
        reg.manualMapping = 1;
        reg.manualLowTemp = 20000;
        reg.manualHighTemp = 40000;
        reg.manualLowGrey = 10;
        reg.manualHighGrey = 250;
        reg.minContrastRange = 5;
        reg.palette = 2;
        reg.magnification = 1;
        reg.videoFormat = 3;
        reg.watermark = 1;
        reg.detailLevel = 12;
        reg.videoWhileTransfer = 0;
        reg.videoColorBar = 1;
        reg.staticIp = 1;
        reg.ipAddr = 0x0A00A8C0;  // 192.168.0.10
        reg.netmask = 0x00FFFFFF;
        reg.gateway = 0x0100A8C0;
        reg.multicastAddr = 0x010000EF;
        reg.visIpAddr = 0;
        reg.typeWord = 0xABCD;  // not shown: must travel back unchanged
        reg.frameDivider = 1;
        reg2.size = 380;
        reg2.value84 = 7;
        reg2.visibleBrightness = -20;
        fix = FixPara{10.f, 0.97f, 21.5f, 0.4f, 20.f, 0.f, 0.f, 0.f, 0.5f, 0.998f, 1.f};
        info.info.fpaWidth = 384;
        info.info.fpaHeight = 288;
        connect(mySignal, &MySignal::signalRequestRemotePara, this,
                [this](QString g, QString n, int kind, void* para, int size) {
                    requests.push_back(kind);
                    if (g != group || n != name)
                        return;
                    if (later) {
                        emit mySignal->signalRemoteParaAccepted(para);
                        pending.push_back([=] { answerRequest(g, n, kind, para, size); });
                        return;
                    }
                    answerRequest(g, n, kind, para, size);
                });
        connect(mySignal, &MySignal::signalSetRemotePara, this,
                [this](QString g, QString n, int kind, void* para, int size) {
                    if (g != group || n != name || silentWrites)
                        return;
                    written.push_back({kind, std::vector<uint8_t>(static_cast<uint8_t*>(para),
                                                                  static_cast<uint8_t*>(para) + size)});
                    writtenTo = g + "/" + n;
                    if (later) {
                        emit mySignal->signalRemoteParaAccepted(para);
                        pending.push_back([=] {
                            if (failWith != LinkFailure::None)
                                emit mySignal->signalRemoteParaLinkFailure(g, n, para, int(failWith));
                            else
                                emit mySignal->signalResponseRemotePara(g, n, kind, para, refuseWrites ? -1 : 0);
                        });
                        return;
                    }
                    emit mySignal->signalResponseRemotePara(g, n, kind, para, refuseWrites ? -1 : 0);
                });
        connect(mySignal, &MySignal::signalResetCamera, this, [this] {
            ++resets;
            emit mySignal->signalResponseRemotePara(QString(), QString(), 0, nullptr, -1);
        });
    }
    // The answers of a channel that answers later, now.
    void answerAll()
    {
        std::vector<std::function<void()>> due;
        due.swap(pending);
        for (auto& a : due)
            a();
    }
    void answerRequest(const QString& g, const QString& n, int kind, void* para, int size)
    {
        if (failWith != LinkFailure::None) {
            emit mySignal->signalRemoteParaLinkFailure(g, n, para, int(failWith));
            emit mySignal->signalResponseRemotePara(g, n, kind, nullptr, -1);
            return;
        }
        const void* src = record(kind);
        const int need = sizeOf(kind);
        if (!src || refuse == kind) {
            emit mySignal->signalResponseRemotePara(g, n, kind, nullptr, 255);
            return;
        }
        if (size < need) {
            emit mySignal->signalResponseRemotePara(g, n, kind, nullptr, 254);
            return;
        }
        std::memcpy(para, src, size_t(need));
        emit mySignal->signalResponseRemotePara(g, n, kind, para, 0);
    }
    const void* record(int kind) const
    {
        switch (kind) {
        case 0: return &reg;
        case 1: return &reg2;
        case 2: return &fix;
        case 4: return &info;
        default: return nullptr;
        }
    }
    static int sizeOf(int kind) { return kind == 0 ? 300 : kind == 1 ? 380 : kind == 2 ? 44 : kind == 4 ? 392 : 0; }
    template <class R>
    R last(int kind) const
    {
        R r{};
        for (auto it = written.rbegin(); it != written.rend(); ++it)
            if (it->first == kind) {
                std::memcpy(&r, it->second.data(), sizeof r);
                break;
            }
        return r;
    }

    QString group = "g", name = "cam";
    RegContent reg{};
    RegContent2 reg2{};
    FixPara fix{};
    CamInfoEx info{};
    int refuse = -1;
    bool refuseWrites = false;
    bool silentWrites = false;  // a channel that cannot log its camera in answers nothing
    bool later = false;         // takes the requests and answers them in answerAll, as a channel that waits
    LinkFailure failWith = LinkFailure::None;  // the camera cannot be had, for this reason
    std::vector<std::function<void()>> pending;
    int resets = 0;
    std::vector<int> requests;
    std::vector<std::pair<int, std::vector<uint8_t>>> written;
    QString writtenTo;
};

class SettingsPageTest : public WorkDirTest {
protected:
    template <class W>
    W* get(const char* name)
    {
        W* w = page->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    void SetUp() override
    {
        WorkDirTest::SetUp();
        page = std::make_unique<SettingWidget>();
        // The light answers later, as the station's does: at once from the event loop, or when the test says.
        page->openLight = [this](const SerialSettings&, SettingWidget::LightOpened answer) {
            ++opens;
            answerLight([this, answer = std::move(answer)] { answer(openResult); });
        };
        page->closeLight = [this](std::function<void()> answer) {
            ++closes;
            answerLight(std::move(answer));
        };
        page->lightProblem = [this] { return lightProblem; };
        page->resize(811, 739);
    }
    void TearDown() override
    {
        page.reset();
        WorkDirTest::TearDown();
    }
    void select(const QString& g, const QString& n)
    {
        DeviceRegistry::instance().setCurrentGroup(g);
        DeviceRegistry::instance().setCurrentName(n);
    }
    bool refresh()
    {
        page->clearDeviceParameters();
        page->scheduleRemoteRefresh();
        QElapsedTimer t;
        t.start();
        while (page->isRefreshPending() && t.elapsed() < 10000)
            QTest::qWait(5);
        return !page->isRefreshPending();
    }
    void answerLight(std::function<void()> answer)
    {
        if (holdLightAnswers)
            heldLightAnswers.push_back(std::move(answer));
        else
            QTimer::singleShot(0, std::move(answer));
    }
    std::unique_ptr<SettingWidget> page;
    int opens = 0, closes = 0;
    bool openResult = true;
    bool holdLightAnswers = false;
    std::vector<std::function<void()>> heldLightAnswers;
    QString lightProblem;
};

TEST_F(SettingsPageTest, LocalConfirmAnnouncesOnlyWhatChanged)
{
    auto& s = AppSettings::instance();
    s.isSaveImgIntervalEnabled = false;
    s.saveImgInterval = 10;
    s.saveImgIntervalUnit = 1;
    s.isShowColorbar = true;
    page->show();
    EXPECT_FALSE(get<QLineEdit>("editImgInterval")->isEnabled());
    EXPECT_FALSE(get<QCheckBox>("checkBoxShowColorbar")->isEnabled());
    EXPECT_FALSE(get<QTabWidget>("tabWidgetParameters")->isEnabled());

    QSignalSpy timer(mySignal, &MySignal::signalSaveImgTimer);
    QSignalSpy unit(mySignal, &MySignal::signalTemperatureUnitChanged);
    QSignalSpy ratio(mySignal, &MySignal::signalKeepImageRatio);
    MessageBoxCatcher boxes;
    click("btnLocalConfig");
    ASSERT_EQ(timer.count(), 1);
    EXPECT_EQ(timer.at(0).at(0).toBool(), false);
    EXPECT_EQ(timer.at(0).at(1).toInt(), 600000);
    EXPECT_EQ(unit.count() + ratio.count(), 0);
    EXPECT_TRUE(s.isShowColorbar) << "written back unchanged";

    get<QCheckBox>("checkBoxImgInterval")->setChecked(true);
    EXPECT_TRUE(get<QLineEdit>("editImgInterval")->isEnabled());
    get<QLineEdit>("editImgInterval")->setText("999999");
    get<QComboBox>("comboBoxImgIntervalUnit")->setCurrentIndex(2);
    get<QRadioButton>("radioFahrenheit")->setChecked(true);
    click("btnLocalConfig");
    EXPECT_EQ(timer.at(1).at(0).toBool(), true);
    EXPECT_EQ(timer.at(1).at(1).toInt(), 2147483647);
    EXPECT_EQ(unit.count(), 1);
    EXPECT_EQ(s.tempUnit, 1);
    // Longer than the timer keeps: cut to its longest, and said so (the box is modal: it has been seen when
    // the click returns), naming the field and the value.
    EXPECT_EQ(boxes.seen, QStringList{"Setting / The image saving interval 999999 hour is longer than the longest "
                                      "one, 24.9 days: images are saved every 24.9 days."});
    boxes.seen.clear();
    const struct { const char* value; int unit; int ms; bool told; } limits[] = {
        {"999999", 0, 999999000, false},  // six digits of seconds always fit
        {"35791", 1, 2147460000, false},   {"35792", 1, 2147483647, true},
        {"596", 2, 2145600000, false},     {"597", 2, 2147483647, true},
    };
    for (const auto& l : limits) {
        get<QLineEdit>("editImgInterval")->setText(l.value);
        get<QComboBox>("comboBoxImgIntervalUnit")->setCurrentIndex(l.unit);
        click("btnLocalConfig");
        EXPECT_EQ(timer.last().at(1).toInt(), l.ms) << l.value << " " << l.unit;
        EXPECT_EQ(boxes.seen.size(), l.told ? 1 : 0) << l.value << " " << l.unit;
        boxes.seen.clear();
    }
    get<QLineEdit>("editImgInterval")->setText("596");
    get<QComboBox>("comboBoxImgIntervalUnit")->setCurrentIndex(2);

    get<QRadioButton>("radioEnglish")->setChecked(true);
    get<QCheckBox>("checkBoxKeepImgRatio")->setChecked(!s.isKeepImageRatio);
    click("btnLocalConfig");
    QTest::qWait(50);
    EXPECT_EQ(boxes.seen, QStringList{"Switch language / Restart the application to take effect."});
    EXPECT_EQ(s.appLanguage, 1);
    ASSERT_EQ(ratio.count(), 1);
    EXPECT_EQ(ratio.at(0).at(1).toBool(), false);
    get<QRadioButton>("radioChinese")->setChecked(true);
    click("btnLocalConfig");
    QTest::qWait(50);
    EXPECT_EQ(boxes.seen.last(), QString::fromUtf8("切换语言 / 重启软件后语言切换生效"));
    // The notice speaks the language it announces, its button too.
    EXPECT_EQ(boxes.okTexts.last(), QString::fromUtf8("确定"));
    EXPECT_EQ(boxes.okTexts.at(boxes.okTexts.size() - 2), QStringLiteral("OK"));
    EXPECT_EQ(unit.count(), 1);

    // An interval below 1 is refused: nothing applied, nothing announced.
    const int before = timer.count();
    for (const char* bad : {"", "0", "x"}) {
        get<QLineEdit>("editImgInterval")->setText(bad);
        click("btnLocalConfig");
    }
    QTest::qWait(50);
    EXPECT_EQ(timer.count(), before);
    EXPECT_EQ(s.saveImgInterval, 596);

    // With interval saving off the interval is not argued about: a long one is kept without a word, one
    // that is no number leaves the stored one.
    boxes.seen.clear();
    get<QCheckBox>("checkBoxImgInterval")->setChecked(false);
    for (const char* kept : {"999999", "", "0"}) {
        get<QLineEdit>("editImgInterval")->setText(kept);
        get<QComboBox>("comboBoxImgIntervalUnit")->setCurrentIndex(2);
        click("btnLocalConfig");
        QTest::qWait(20);
        EXPECT_TRUE(boxes.seen.isEmpty()) << kept;
        EXPECT_EQ(timer.last().at(0).toBool(), false);
        EXPECT_EQ(s.saveImgInterval, 999999) << kept;
        EXPECT_FALSE(s.isSaveImgIntervalEnabled);
    }
}

TEST_F(SettingsPageTest, AlarmLightAndSmsTabsWriteTheSettings)
{
    MessageBoxCatcher boxes;
    page->show();
    get<QCheckBox>("checkEnabled")->setChecked(false);
    click("btnExternalConfirm");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(AppSettings::instance().eelinkEnabled);

    get<QCheckBox>("checkEnabled")->setChecked(true);
    openResult = false;
    click("btnExternalConfirm");
    QTest::qWait(50);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(AppSettings::instance().eelinkEnabled);
    EXPECT_EQ(boxes.seen, QStringList{"Setting / Fail to open eeligh device."});

    // Why, with what to do about it: in the box, which waits to be read, and under the light's controls.
    const QString why = QStringLiteral("The alarm light on ttyUSB0 cannot be used: the user op may not open it; add "
                                       "op to the group dialout (sudo usermod -aG dialout op) and log in again.");
    lightProblem = why;
    click("btnExternalConfirm");
    QTest::qWait(50);
    EXPECT_EQ(boxes.seen.last(), "Setting / " + why);
    EXPECT_EQ(boxes.closesAfterMs.last(), 0);
    EXPECT_EQ(page->findChild<SerialSettingWidget*>()->problem(), why);
    // Told while the page is open: the light came back.
    emit mySignal->signalAlarmLightChanged("ttyUSB0", QString());
    EXPECT_TRUE(page->findChild<SerialSettingWidget*>()->problem().isEmpty());
    lightProblem.clear();

    auto* table = get<QTableWidget>("tableWidget");
    table->setRowCount(1);
    table->setItem(0, 0, new QTableWidgetItem("Ann"));
    table->setItem(0, 1, new QTableWidgetItem("+8613800000000"));
    get<QCheckBox>("checkBoxEnabled")->setChecked(true);
    click("pushButton");
    EXPECT_EQ(AppSettings::instance().notifyPhones, "Ann:+8613800000000");
}

// Confirm asks the light and returns; the answer is told when it comes, for the last Confirm only, and only
// while the page is there.
TEST_F(SettingsPageTest, TheLightsAnswerIsToldWhenItComesAndOnlyToThePageThatAwaitsIt)
{
    MessageBoxCatcher boxes;
    holdLightAnswers = true;
    openResult = false;
    lightProblem = QStringLiteral("The alarm light on ttyUSB0 cannot be used: it is not there.");
    page->show();
    get<QCheckBox>("checkEnabled")->setChecked(true);
    auto* panel = page->findChild<SerialSettingWidget*>();
    const QString before = panel->problem();
    click("btnExternalConfirm");
    ASSERT_EQ(heldLightAnswers.size(), 1u);
    EXPECT_TRUE(page->isAwaitingLight());
    QTest::qWait(50);
    EXPECT_TRUE(boxes.seen.isEmpty()) << "nothing is known yet";
    EXPECT_EQ(panel->problem(), before);
    heldLightAnswers[0]();
    QTest::qWait(50);
    EXPECT_FALSE(page->isAwaitingLight());
    EXPECT_EQ(boxes.seen, QStringList{"Setting / " + lightProblem});
    EXPECT_EQ(panel->problem(), lightProblem);

    // Two Confirms before the first answer: only the second's outcome is told.
    heldLightAnswers.clear();
    boxes.seen.clear();
    click("btnExternalConfirm");
    get<QCheckBox>("checkEnabled")->setChecked(false);
    click("btnExternalConfirm");
    ASSERT_EQ(heldLightAnswers.size(), 2u);
    EXPECT_TRUE(panel->problem().isEmpty()) << "a light that is not wanted has no problem";
    heldLightAnswers[0]();
    QTest::qWait(50);
    EXPECT_TRUE(page->isAwaitingLight());
    EXPECT_TRUE(boxes.seen.isEmpty());
    lightProblem.clear();
    heldLightAnswers[1]();
    QTest::qWait(50);
    EXPECT_FALSE(page->isAwaitingLight());
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_TRUE(panel->problem().isEmpty());

    // The page goes while the light is being opened: its answer reaches nothing.
    heldLightAnswers.clear();
    lightProblem = QStringLiteral("The alarm light on ttyUSB0 cannot be used: it is not there.");
    get<QCheckBox>("checkEnabled")->setChecked(true);
    click("btnExternalConfirm");
    ASSERT_EQ(heldLightAnswers.size(), 1u);
    page.reset();
    heldLightAnswers[0]();
    QTest::qWait(50);
    EXPECT_TRUE(boxes.seen.isEmpty());
}

// The page asks the station's light why it cannot be used each time it opens. The alarm dispatcher's writes to
// a line that takes nothing hold the light for a write time-out each, and the page does not wait for them.
TEST_F(SettingsPageTest, OpensWithoutWaitingForTheLightsWritesToAStuckLine)
{
    SettingWidget station;  // asks the station's own light
    station.resize(811, 739);
    station.show();
    QTest::qWait(50);
    station.hide();
    StuckLight stuck(*Eelight::instance());
    ASSERT_TRUE(stuck.opened());
    int opened = 0;
    QTimer reopen;
    reopen.setInterval(20);
    QObject::connect(&reopen, &QTimer::timeout, [&] {
        station.setVisible(!station.isVisible());
        opened += station.isVisible();
    });
    reopen.start();
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return stuck.writes() >= 3; }, 20000));
    reopen.stop();
    station.hide();
    std::cout << "[ figures  ] longest GUI stall opening the settings page while the light writes to a stuck line: "
              << meter.text() << ", opened " << opened << " times\n";
    EXPECT_GT(opened, 0);
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(150)) << "the page waited for the line";
    EXPECT_TRUE(station.findChild<SerialSettingWidget*>()->problem().isEmpty());
}

// Confirm on the settings page opens the station's light on a line that takes nothing, while the alarm
// dispatcher's writes to it hold the light: new line settings switch the old port off and close it and open the
// new one, each write and drain waiting its time-out. The window goes on answering meanwhile.
TEST_F(SettingsPageTest, ConfirmDoesNotWaitForTheLightOnAStuckLine)
{
    MessageBoxCatcher boxes;
    StuckLight stuck(*Eelight::instance());
    ASSERT_TRUE(stuck.opened());
    AppSettings& s = AppSettings::instance();
    s.eelinkEnabled = true;
    s.eelink = stuck.otherSettings();
    SettingWidget station;  // opens the station's own light
    station.resize(811, 739);
    station.show();
    QTest::qWait(50);
    bool clicked = false;
    QTimer::singleShot(20, &station, [&] {
        QTest::mouseClick(station.findChild<QPushButton*>("btnExternalConfirm"), Qt::LeftButton);
        clicked = true;
    });
    GuiStallMeter meter;
    QElapsedTimer answered;
    answered.start();
    ASSERT_TRUE(meter.runUntil([&] { return clicked && !station.isAwaitingLight(); }, 20000));
    std::cout << "[ figures  ] longest GUI stall confirming the light's settings on a stuck line: " << meter.text()
              << ", answered after " << answered.elapsed() << " ms\n";
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(150)) << "Confirm waited for the line";
    EXPECT_TRUE(Eelight::instance()->isOpen());
    EXPECT_TRUE(station.findChild<SerialSettingWidget*>()->problem().isEmpty());
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

// The station's light behind the jammed line's writes: a port that cannot be opened is told in the box and
// under the controls when the answer comes; a page closed before it comes is told nothing.
TEST_F(SettingsPageTest, TheStationsLightTellsAPortItCannotOpenToThePageThatStillWaits)
{
    MessageBoxCatcher boxes;
    StuckLight stuck(*Eelight::instance());
    ASSERT_TRUE(stuck.opened());
    QSignalSpy told(mySignal, &MySignal::signalAlarmLightChanged);
    AppSettings& s = AppSettings::instance();
    s.eelinkEnabled = true;
    s.eelink.portName = QStringLiteral("/dev/null");  // there, and no terminal
    auto station = std::make_unique<SettingWidget>();
    station->resize(811, 739);
    station->show();
    QTest::qWait(50);
    QTest::mouseClick(station->findChild<QPushButton*>("btnExternalConfirm"), Qt::LeftButton);
    EXPECT_TRUE(boxes.seen.isEmpty()) << "Confirm returned before the light answered";
    ASSERT_TRUE(waitUntil([&] { return !station->isAwaitingLight(); }, 20000));
    QTest::qWait(50);
    const QString why = Eelight::instance()->problem();
    ASSERT_TRUE(why.contains("/dev/null")) << why.toStdString();
    EXPECT_EQ(boxes.seen, QStringList{"Setting / " + why});
    EXPECT_EQ(station->findChild<SerialSettingWidget*>()->problem(), why);
    ASSERT_GE(told.size(), 1) << "the alarm log strip hears it";
    EXPECT_EQ(told.last().at(1).toString(), why);

    // Again, and the page goes before the light answers.
    boxes.seen.clear();
    s.eelink.portName = QStringLiteral("/dev/zero");
    station->hide();
    station->show();
    QTest::mouseClick(station->findChild<QPushButton*>("btnExternalConfirm"), Qt::LeftButton);
    ASSERT_TRUE(station->isAwaitingLight());
    station.reset();
    bool after = false;
    Eelight::instance()->closeLater([&] { after = true; });  // answered after the page's request
    ASSERT_TRUE(waitUntil([&] { return after; }, 20000));
    QTest::qWait(50);
    EXPECT_TRUE(told.last().at(1).toString().contains("/dev/zero")) << "the open was made";
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

TEST_F(SettingsPageTest, EveryCameraTabRoundTripsItsRecord)
{
    FakeChannel cam;
    select("g", "cam");
    page->show();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(cam.requests, (std::vector<int>{4, 2, 0, 1}));
    EXPECT_TRUE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
    EXPECT_EQ(get<QLineEdit>("editDeviceName")->text(), "door cam");
    EXPECT_EQ(get<QLineEdit>("editSerialNumber")->text(), "123456");
    EXPECT_EQ(get<QLineEdit>("editResoltion")->text(), "384 x 288");
    EXPECT_TRUE(get<QCheckBox>("checkSerialPortEnabled")->isChecked());
    EXPECT_EQ(get<QComboBox>("comboSerialPortDataBits")->currentText(), "8");
    EXPECT_EQ(get<QComboBox>("comboSerialPortStopBits")->currentText(), "1");
    EXPECT_EQ(get<QComboBox>("comboSerialPortParity")->currentText(), "None");
    EXPECT_EQ(get<QLineEdit>("editIp")->text(), "192.168.0.10");
    EXPECT_EQ(get<QLineEdit>("editVisIpAddr")->text(), "0.0.0.0");
    EXPECT_FALSE(get<QLineEdit>("editVisIpAddr")->isEnabled());
    EXPECT_EQ(get<QSlider>("sliderBrightness")->value(), -20);
    EXPECT_NEAR(get<QDoubleSpinBox>("editGlobalEmissivity")->value(), 0.97, 1e-6);

    // Confirm without edits: every tab sends back exactly what was read (the network word at 256 set).
    for (const char* b : {"btnDeviceConfirm", "btnIOPortConfirm", "btnVideoConfirm", "btnNetworkConfirm"}) {
        cam.written.clear();
        click(b);
        ASSERT_EQ(cam.written.size(), 1u) << b;
        RegContent expected = cam.reg;
        if (std::string(b) == "btnNetworkConfirm")
            expected.networkSettingsSent = 1;
        EXPECT_EQ(cam.written[0].second, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&expected),
                                                              reinterpret_cast<uint8_t*>(&expected) + 300))
            << b;
    }
    cam.written.clear();
    click("btnVisibleConfirm");
    click("btnAdjustmentConfirm");
    ASSERT_EQ(cam.written.size(), 2u);
    EXPECT_EQ(cam.written[0].first, 1);
    EXPECT_EQ(std::memcmp(cam.written[0].second.data(), &cam.reg2, 380), 0);
    EXPECT_EQ(cam.written[1].first, 2);
    const FixPara sent = cam.last<FixPara>(2);
    EXPECT_FLOAT_EQ(sent.ambientTemp, 21.5f);
    EXPECT_FLOAT_EQ(sent.offsetCorrection, 0.5f);
    EXPECT_FLOAT_EQ(sent.emissivity, 0.97f);
    EXPECT_EQ(cam.writtenTo, "g/cam");

    // Edits reach the record; the name is cut between characters to 31 bytes and its 32nd byte kept.
    get<QLineEdit>("editDeviceName")->setText(QString(30, 'a') + QString::fromUtf8("é"));
    click("btnDeviceConfirm");
    RegContent r = cam.last<RegContent>(0);
    EXPECT_EQ(QByteArray(r.name, 31), QByteArray(30, 'a') + QByteArray(1, 0));
    EXPECT_EQ(r.name[31], 'Z');
    get<QComboBox>("comboSerialPortParity")->setCurrentIndex(2);
    get<QComboBox>("comboSerialPortStopBits")->setCurrentIndex(2);
    get<QComboBox>("comboSerialPortDataBits")->setCurrentText("7");
    click("btnIOPortConfirm");
    EXPECT_EQ(cam.last<RegContent>(0).serialSettings, (1u << 24) | (7u << 16) | (2u << 8) | 2u);
    get<QLineEdit>("editGateway")->setText("10.1");
    click("btnNetworkConfirm");
    EXPECT_EQ(cam.last<RegContent>(0).gateway, 0u);

    // The emissivity table fills the emissivity without sending anything.
    cam.written.clear();
    get<QComboBox>("comboEmissivityTable")->setCurrentIndex(2);
    EXPECT_NEAR(get<QDoubleSpinBox>("editGlobalEmissivity")->value(), 0.98, 1e-6);
    get<QComboBox>("comboEmissivityTable")->setCurrentIndex(0);
    EXPECT_NEAR(get<QDoubleSpinBox>("editGlobalEmissivity")->value(), 0.98, 1e-6);
    EXPECT_TRUE(cam.written.empty());
}

// Answers the page's message boxes with one button and keeps what they said.
class BoxAnswer {
public:
    explicit BoxAnswer(QMessageBox::StandardButton answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                seen << box->windowTitle() + " / " + box->text();
                if (QAbstractButton* b = box->button(answer))
                    b->click();
                else
                    box->done(QMessageBox::Ok);
            }
        });
        timer.start(5);
    }
    QStringList seen;

private:
    QTimer timer;
};

// The camera's address: what is typed stays as typed, a text that is no address is refused with a message,
// and a new address is sent only when the operator says yes.
TEST_F(SettingsPageTest, NetworkConfirmRefusesANonAddressAndAsksBeforeChangingIt)
{
    FakeChannel cam;
    select("g", "cam");
    page->show();
    const struct {
        const char* typed;
        QMessageBox::StandardButton answer;
        const char* told;      // the box shown, null for none
        uint32_t sent;         // the address written, 0 for nothing written
    } cases[] = {
        {"999.1.2.3", QMessageBox::Yes, "verify / \"999.1.2.3\" is not an IP address.", 0},
        {"192.168.0", QMessageBox::Yes, "verify / \"192.168.0\" is not an IP address.", 0},
        {"", QMessageBox::Yes, "verify / \"\" is not an IP address.", 0},
        {"192.168.0.10", QMessageBox::Yes, nullptr, 0x0A00A8C0},
        {"192.168.0.77", QMessageBox::No,
         "Change address / Change the address of cam from 192.168.0.10 to 192.168.0.77?", 0},
        {"192.168.0.77", QMessageBox::Yes,
         "Change address / Change the address of cam from 192.168.0.10 to 192.168.0.77?", 0x4D00A8C0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(refresh());
        cam.written.clear();
        QLineEdit* ip = get<QLineEdit>("editIp");
        ip->clear();
        ip->setFocus();
        QTest::keyClicks(ip, QString::fromLatin1(c.typed));
        EXPECT_EQ(ip->text(), QString::fromLatin1(c.typed));
        BoxAnswer boxes(c.answer);
        click("btnNetworkConfirm");
        EXPECT_EQ(boxes.seen, c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList{});
        if (c.sent == 0) {
            EXPECT_TRUE(cam.written.empty());
        } else {
            ASSERT_EQ(cam.written.size(), 1u);
            EXPECT_EQ(cam.last<RegContent>(0).ipAddr, c.sent);
        }
    }
}

TEST_F(SettingsPageTest, FahrenheitShowsAbsoluteValuesWithTheOffsetAndSpansWithout)
{
    FakeChannel cam;
    select("g", "cam");
    page->show();
    ASSERT_TRUE(refresh());
    AppSettings::instance().tempUnit = 1;
    cam.written.clear();
    emit mySignal->signalTemperatureUnitChanged();
    EXPECT_TRUE(cam.written.empty());
    EXPECT_NEAR(get<QDoubleSpinBox>("editTemperature1")->value(), 68.0, 1e-9);
    EXPECT_NEAR(get<QDoubleSpinBox>("editTemperature2")->value(), 104.0, 1e-9);
    EXPECT_EQ(get<QSpinBox>("editMinimumEnlargedRange")->value(), 9);   // 5 °C wide
    EXPECT_NEAR(get<QDoubleSpinBox>("editFFCTemperature")->value(), 0.540, 1e-9);
    EXPECT_EQ(get<QSpinBox>("editIOAlarmTemperature")->value(), 100);  // 38 °C
    EXPECT_NEAR(get<QDoubleSpinBox>("editTemperature")->value(), 70.7, 1e-9);
    EXPECT_NEAR(get<QDoubleSpinBox>("editPara2")->value(), 0.9, 1e-9);

    click("btnIOPortConfirm");
    click("btnVideoConfirm");
    click("btnAdjustmentConfirm");
    const RegContent r = cam.last<RegContent>(0);
    EXPECT_EQ(r.ffcTempDelta, 300);
    EXPECT_EQ(r.minContrastRange, 5);
    EXPECT_EQ(r.ioAlarmTemp, 38);
    EXPECT_EQ(r.manualLowTemp, 20000);
    EXPECT_EQ(r.manualHighTemp, 40000);
    const FixPara f = cam.last<FixPara>(2);
    EXPECT_NEAR(f.ambientTemp, 21.5f, 0.06f);
    EXPECT_NEAR(f.offsetCorrection, 0.5f, 1e-4f);
}

// A value the camera SDK would refuse to write is named with the rule before anything is sent; a write the
// camera refuses is told; the area stays usable either way, and the page keeps what the camera holds.
TEST_F(SettingsPageTest, RefusedValuesAreNamedAndTheAreaStaysUsable)
{
    FakeChannel cam;
    select("g", "cam");
    page->show();
    ASSERT_TRUE(refresh());
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* confirm;
        const char* focus;
        const char* told;
    } cases[] = {
        {"frames countdown", [&] { get<QSpinBox>("editFFCFrames")->setValue(10); }, "btnIOPortConfirm",
         "editFFCFrames",
         "Setting / The camera of cam does not take Frames countdown 10: it must be above 250. Nothing was sent."},
        {"frames countdown at the limit", [&] { get<QSpinBox>("editFFCFrames")->setValue(250); }, "btnIOPortConfirm",
         "editFFCFrames",
         "Setting / The camera of cam does not take Frames countdown 250: it must be above 250. Nothing was sent."},
        {"trigger temperature", [&] { get<QDoubleSpinBox>("editFFCTemperature")->setValue(0.05); },
         "btnIOPortConfirm", "editFFCTemperature",
         "Setting / The camera of cam does not take Trigger temperature 0.050: it must be above 0.1℃. Nothing was "
         "sent."},
        {"empty name", [&] { get<QLineEdit>("editDeviceName")->clear(); }, "btnDeviceConfirm", "editDeviceName",
         "Setting / The camera of cam does not take Device Name \"\": it must not be empty. Nothing was sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(refresh());
        cam.written.clear();
        c.edit();
        MessageBoxCatcher boxes;
        click(c.confirm);
        EXPECT_TRUE(cam.written.empty());
        EXPECT_EQ(boxes.seen, QStringList{QString::fromUtf8(c.told)});
        EXPECT_TRUE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
        ASSERT_TRUE(page->focusWidget());
        EXPECT_EQ(page->focusWidget()->objectName(), QString::fromLatin1(c.focus));
    }

    // The camera refuses a write the page let through: told, the area usable, the refused value not kept.
    ASSERT_TRUE(refresh());
    get<QTabWidget>("tabWidgetParameters")->setCurrentIndex(1);
    get<QSpinBox>("editFFCFrames")->setValue(300);
    cam.refuseWrites = true;
    {
        MessageBoxCatcher boxes;
        click("btnIOPortConfirm");
        EXPECT_EQ(boxes.seen, QStringList{"Setting / The camera of cam did not take the IO&Port settings."});
    }
    EXPECT_TRUE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
    EXPECT_EQ(get<QLineEdit>("editSerialNumber")->text(), "123456");
    cam.refuseWrites = false;
    cam.written.clear();
    click("btnVideoConfirm");
    EXPECT_EQ(cam.last<RegContent>(0).ffcInterval, 500) << "the camera's value, not the refused one";
    EXPECT_EQ(get<QSpinBox>("editFFCFrames")->value(), 500) << "shown again as the camera holds it";
    get<QSpinBox>("editFFCFrames")->setValue(300);
    click("btnIOPortConfirm");
    EXPECT_EQ(cam.last<RegContent>(0).ffcInterval, 300);

    // A channel that cannot reach its camera answers nothing: said so.
    cam.silentWrites = true;
    MessageBoxCatcher boxes;
    click("btnVisibleConfirm");
    EXPECT_EQ(boxes.seen, QStringList{"Setting / Nothing was written: cam cannot be reached."});
    EXPECT_TRUE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
}

// Adjustment values the camera takes but no station has are sent only when the operator says so, and the
// question names each of them.
// A value no station or face has is most likely a typo that would stop the camera finding faces or reading them
// true: it goes only when the operator says so, and after "No" the tab shows what the camera holds again.
TEST_F(SettingsPageTest, AdjustmentAsksBeforeSendingValuesNoStationHas)
{
    FakeChannel cam;
    select("g", "cam");
    page->show();
    const QString head = "Adjustment / These values lie outside what is usual:\n";
    const QString tail = "\nSend them to cam anyway?";
    const QString distance = "Target Distance(m) 99999.00 (a station has 0.3 to 30.0)";
    const QString ambient = "Temperature(C) 9999.0 (a station has -40.0 to 60.0)";
    const struct {
        double distance, ambient, emissivity;
        QMessageBox::StandardButton answer;
        QStringList lines;  // asked about; none: no question
        bool sent;
        const char* focus;
    } cases[] = {
        {99999, 20, 0.97, QMessageBox::No, {distance}, false, "editTargetDistance"},
        {99999, 9999, 0.97, QMessageBox::No, {distance, ambient}, false, "editTargetDistance"},
        {99999, 9999, 0.97, QMessageBox::Yes, {distance, ambient}, true, nullptr},
        {0.1, 20, 0.97, QMessageBox::No, {"Target Distance(m) 0.10 (a station has 0.3 to 30.0)"}, false,
         "editTargetDistance"},
        {5, -41, 0.97, QMessageBox::No, {"Temperature(C) -41.0 (a station has -40.0 to 60.0)"}, false, "editTemperature"},
        {5, 20, 0.0, QMessageBox::No, {"Global Emissivity 0.00 (skin reads true with about 0.5 to 1.0)"}, false,
         "editGlobalEmissivity"},
        {5, 20, 0.49, QMessageBox::Yes, {"Global Emissivity 0.49 (skin reads true with about 0.5 to 1.0)"}, true,
         nullptr},
        {5, 20, 0.5, QMessageBox::No, {}, true, nullptr},
        {5, 20, 0.97, QMessageBox::No, {}, true, nullptr},
        {30, -40, 1.0, QMessageBox::No, {}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " m, " + std::to_string(c.ambient) + " C, " +
                     std::to_string(c.emissivity));
        ASSERT_TRUE(refresh());
        cam.written.clear();
        get<QDoubleSpinBox>("editTargetDistance")->setValue(c.distance);
        get<QDoubleSpinBox>("editTemperature")->setValue(c.ambient);
        get<QDoubleSpinBox>("editGlobalEmissivity")->setValue(c.emissivity);
        BoxAnswer boxes(c.answer);
        click("btnAdjustmentConfirm");
        EXPECT_EQ(boxes.seen, c.lines.isEmpty() ? QStringList{} : QStringList{head + c.lines.join("\n") + tail});
        ASSERT_EQ(cam.written.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_FLOAT_EQ(cam.last<FixPara>(2).distance, float(c.distance));
            EXPECT_NEAR(cam.last<FixPara>(2).emissivity, c.emissivity, 1e-6);
            continue;
        }
        ASSERT_TRUE(page->focusWidget());
        EXPECT_EQ(page->focusWidget()->objectName(), c.focus);
        // Nothing was sent: the camera's values are shown again, not the refused ones.
        EXPECT_DOUBLE_EQ(get<QDoubleSpinBox>("editTargetDistance")->value(), 10.0);
        EXPECT_DOUBLE_EQ(get<QDoubleSpinBox>("editTemperature")->value(), 21.5);
        EXPECT_DOUBLE_EQ(get<QDoubleSpinBox>("editGlobalEmissivity")->value(), 0.97);
    }
}

// The Video tab shows the palette the live view paints with, and its Confirm gives the live view the one
// chosen.
TEST_F(SettingsPageTest, TheVideoTabShowsAndSetsTheLiveViewsPalette)
{
    FakeChannel cam;
    CameraConfigPtr device = makeCameraConfig();
    device->group = "g";
    device->name = "cam";
    device->paletteIndex = 7;
    ASSERT_TRUE(DeviceRegistry::instance().add("g", "cam", device));
    select("g", "cam");
    page->show();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(get<QComboBox>("comboPalette")->currentIndex(), 7) << "not the camera's register (2)";
    QSignalSpy changed(mySignal, &MySignal::signalChangePalette);
    click("btnVideoConfirm");
    EXPECT_EQ(cam.last<RegContent>(0).palette, 7);
    EXPECT_EQ(changed.count(), 0) << "unchanged";
    get<QComboBox>("comboPalette")->setCurrentIndex(4);
    click("btnVideoConfirm");
    EXPECT_EQ(cam.last<RegContent>(0).palette, 4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 4);
    EXPECT_EQ(changed.at(0).at(1).toBool(), false);
}

TEST_F(SettingsPageTest, RefusedReadsAndResetDisableTheAreaUntilTheNextGoodAnswer)
{
    FakeChannel cam;
    select("g", "cam");
    page->show();
    cam.refuse = 0;
    ASSERT_TRUE(refresh());
    // The records answered after the refusal enable the area again; the identity fields were cleared.
    EXPECT_TRUE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
    EXPECT_EQ(get<QLineEdit>("editDeviceName")->text(), "");
    EXPECT_EQ(get<QLineEdit>("editResoltion")->text(), "");

    cam.refuse = -1;
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
    click("btnReset");
    EXPECT_EQ(cam.resets, 1);
    EXPECT_FALSE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
    EXPECT_EQ(get<QLineEdit>("editDeviceName")->text(), "");

    // Another device: nobody answers, the area stays disabled and the cursor is given back.
    select("g", "other");
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(get<QTabWidget>("tabWidgetParameters")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Hiding stops a pending refresh and returns to the first tab.
    get<QTabWidget>("tabWidgetParameters")->setCurrentIndex(3);
    page->scheduleRemoteRefresh();
    page->hide();
    EXPECT_FALSE(page->isRefreshPending());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(get<QTabWidget>("tabWidgetParameters")->currentIndex(), 0);
}

// A channel that answers once it has its camera: the page says it reads the values and keeps the area closed
// until every answer is in, so that no click acts on values that are not there yet; what it hands over stays
// its own, and answers for a device no longer shown, or for requests it withdrew, change nothing.
TEST_F(SettingsPageTest, ValuesThatComeLaterKeepTheAreaClosedUntilTheyAreInAndStaleAnswersChangeNothing)
{
    FakeChannel cam;
    cam.later = true;
    CameraConfigPtr device = makeCameraConfig();
    device->group = "g";
    device->name = "cam";
    device->irIpAddr = "10.0.0.9";
    ASSERT_TRUE(DeviceRegistry::instance().add("g", "cam", device));
    select("g", "cam");
    page->show();
    auto* area = get<QTabWidget>("tabWidgetParameters");
    auto* state = get<QLabel>("labelCameraState");
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(page->isAwaitingCamera());
    EXPECT_FALSE(area->isEnabled());
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), "Reading the values of cam...");
    EXPECT_EQ(get<QLineEdit>("editDeviceName")->text(), "");
    cam.answerAll();
    EXPECT_FALSE(page->isAwaitingCamera());
    EXPECT_TRUE(area->isEnabled());
    EXPECT_FALSE(state->isVisible());
    EXPECT_EQ(get<QLineEdit>("editDeviceName")->text(), "door cam");
    EXPECT_EQ(get<QLineEdit>("editResoltion")->text(), "384 x 288");

    // A write waits for its answer with the area closed: a second click sends nothing.
    get<QLineEdit>("editDeviceName")->setText("gate");
    click("btnDeviceConfirm");
    EXPECT_TRUE(page->isAwaitingCamera());
    EXPECT_FALSE(area->isEnabled());
    EXPECT_EQ(state->text(), "Writing to cam...");
    click("btnDeviceConfirm");
    EXPECT_EQ(cam.written.size(), 1u);
    cam.answerAll();
    ASSERT_EVENTUALLY(!page->isAwaitingCamera(), 5000);
    EXPECT_TRUE(area->isEnabled());
    EXPECT_FALSE(state->isVisible());
    // The copy follows what the camera took: the next tab's Confirm sends the new name.
    click("btnIOPortConfirm");
    cam.answerAll();
    ASSERT_EVENTUALLY(!page->isAwaitingCamera(), 5000);
    EXPECT_EQ(std::string(cam.last<RegContent>(0).name), "gate");

    // Another device is chosen while the values are read: the requests are withdrawn, and a channel that
    // answers them anyway changes nothing the page shows or sends.
    QSignalSpy withdrawn(mySignal, &MySignal::signalWithdrawRemotePara);
    ASSERT_TRUE(refresh());
    select("g", "other");
    page->clearDeviceParameters();
    EXPECT_EQ(withdrawn.count(), 4);
    std::strcpy(cam.reg.name, "stale");
    cam.answerAll();
    EXPECT_FALSE(area->isEnabled());
    EXPECT_EQ(get<QLineEdit>("editDeviceName")->text(), "");
    EXPECT_FALSE(page->isAwaitingCamera());

    // The camera cannot be had: the page tells the reason the cell shows, and a write says it reached nothing.
    select("g", "cam");
    cam.failWith = LinkFailure::Refused;
    ASSERT_TRUE(refresh());
    cam.answerAll();
    EXPECT_FALSE(area->isEnabled());
    EXPECT_EQ(state->text(), "Fail to login ir device!\nThe camera at 10.0.0.9 refused the password.");
    cam.failWith = LinkFailure::None;
    ASSERT_TRUE(refresh());
    cam.answerAll();
    ASSERT_TRUE(area->isEnabled());
    cam.failWith = LinkFailure::Unreachable;
    MessageBoxCatcher boxes;
    click("btnVisibleConfirm");
    cam.answerAll();
    ASSERT_EVENTUALLY(!page->isAwaitingCamera() && !boxes.seen.isEmpty(), 5000);
    EXPECT_EQ(boxes.seen, QStringList{"Setting / Nothing was written: cam cannot be reached.\nFail to login ir "
                                      "device!\nNo answer from 10.0.0.9."});
    EXPECT_TRUE(area->isEnabled()) << "stays as it was";

    // Hidden while reading: withdrawn, nothing awaited.
    cam.failWith = LinkFailure::None;
    withdrawn.clear();
    ASSERT_TRUE(refresh());
    page->hide();
    EXPECT_EQ(withdrawn.count(), 4);
    EXPECT_FALSE(page->isAwaitingCamera());
}

} // namespace
