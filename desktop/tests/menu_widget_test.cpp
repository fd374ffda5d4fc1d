// The live-view tool menu: which buttons show, the drawing-tool rules, full screen followed from anywhere,
// the alarm log toggle, mute and the palette dialog.
#include "AlarmOutEventLoop.h"
#include "EventWait.h"
#include "MenuWidget.h"
#include "MySignal.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QToolButton* button(MenuWidget& m, const char* name) { return m.findChild<QToolButton*>(QLatin1String(name)); }

QList<int> intArgs(const QSignalSpy& spy)
{
    QList<int> out;
    for (const auto& call : spy)
        out << call.at(0).toInt();
    return out;
}

TEST(MenuWidget, ShowsTheFiveToolsOfTheLiveViewWithTheirStyleKeys)
{
    MenuWidget m;
    m.show();
    QStringList shown;
    for (int i = 0; i < m.layout()->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(m.layout()->itemAt(i)->widget())) {
            if (b->isVisible())
                shown << b->objectName();
            const bool keyed = !QStringList{"btnAutoFocus", "btnPalette", "btnMuteAlarm"}.contains(b->objectName());
            EXPECT_EQ(b->property("styleKey").toString() == "statusButton2", keyed) << b->objectName().toStdString();
            EXPECT_EQ(b->iconSize(), QSize(20, 20));
            EXPECT_TRUE(b->text().isEmpty());
        }
    EXPECT_EQ(shown, (QStringList{"btnPolygon", "btnAutoFocus", "btnPalette", "btnMuteAlarm", "btnFullScreen"}));
    EXPECT_EQ(button(m, "btnPolygon")->toolTip(), "Mask setting");
    EXPECT_TRUE(button(m, "btnFullScreen")->toolTip().isEmpty());
}

TEST(MenuWidget, DrawingToolsAnnounceTheirKindAndMinusOneUnchecksThemAll)
{
    MenuWidget m;
    QSignalSpy kinds(mySignal, &MySignal::signalInputRoiTypeChanged);
    QSignalSpy maxPoint(mySignal, &MySignal::signalAddMaxMinROI);

    const struct {
        const char* name;
        int kind;
    } tools[] = {{"btnPoint", 0}, {"btnLine", 1}, {"btnRectangle", 2}, {"btnEllipse", 4}, {"btnPolygon", 80}};
    for (const auto& t : tools) {
        button(m, "btnPalette")->setChecked(true);
        button(m, "btnAlarmLog")->setChecked(true);
        kinds.clear();
        button(m, t.name)->click();
        EXPECT_EQ(intArgs(kinds), QList<int>{t.kind}) << t.name;
        EXPECT_TRUE(button(m, t.name)->isChecked());
        // choosing a tool unchecks the others, but never the alarm-log or full-screen button
        EXPECT_FALSE(button(m, "btnPalette")->isChecked());
        EXPECT_TRUE(button(m, "btnAlarmLog")->isChecked());
        for (const auto& other : tools) {
            if (other.name != t.name) {
                EXPECT_FALSE(button(m, other.name)->isChecked());
            }
        }
    }

    // The mask button (checked last) a second time ends drawing.
    kinds.clear();
    button(m, "btnPolygon")->click();
    EXPECT_EQ(intArgs(kinds), QList<int>{-1});
    EXPECT_FALSE(button(m, "btnPolygon")->isChecked());

    // Drawing that ends anywhere else unchecks the region buttons too.
    button(m, "btnRectangle")->click();
    emit mySignal->signalInputRoiTypeChanged(-1);
    EXPECT_FALSE(button(m, "btnRectangle")->isChecked());
    button(m, "btnRectangle")->click();
    emit mySignal->signalInputRoiTypeChanged(4); // another kind changes nothing here
    EXPECT_TRUE(button(m, "btnRectangle")->isChecked());

    button(m, "btnMaxPoint")->click();
    EXPECT_EQ(intArgs(maxPoint), QList<int>{66});
    EXPECT_FALSE(button(m, "btnRectangle")->isChecked());
}

TEST(MenuWidget, FullScreenFollowsTheHubAndAlarmLogToggles)
{
    MenuWidget m;
    QSignalSpy full(mySignal, &MySignal::signalFullScreen);
    emit mySignal->signalFullScreen(true); // entered from elsewhere
    EXPECT_TRUE(button(m, "btnFullScreen")->isChecked());
    full.clear();
    button(m, "btnFullScreen")->click(); // the next click leaves full screen
    ASSERT_EQ(full.size(), 1);
    EXPECT_FALSE(full[0][0].toBool());
    EXPECT_FALSE(button(m, "btnFullScreen")->isChecked());
    button(m, "btnFullScreen")->click();
    EXPECT_TRUE(full.last()[0].toBool());
    EXPECT_TRUE(button(m, "btnFullScreen")->isChecked());

    QSignalSpy log(mySignal, &MySignal::signalAlarmLogVisible);
    button(m, "btnAlarmLog")->click();
    button(m, "btnAlarmLog")->click();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0][0].toBool());
    EXPECT_FALSE(log[1][0].toBool());

    QSignalSpy focus(mySignal, &MySignal::signalAutoFocus);
    button(m, "btnAutoFocus")->click();
    EXPECT_EQ(intArgs(focus), QList<int>{0});
}

TEST(MenuWidget, MuteClearsTheLightAndSoundListsOnly)
{
    auto alarms = std::make_shared<AlarmOutEventLoop>(nullptr, nullptr, nullptr);
    MenuWidget m;
    m.setAlarmOutputs(alarms);
    button(m, "btnMuteAlarm")->click(); // nothing alarms: nothing changes
    EXPECT_TRUE(alarms->keys(AlarmOutputLight).isEmpty());
    EXPECT_EQ(alarms->mutes(), 1);  // every click is counted: the channels keep what alarmed then silent

    alarms->post(AlarmOutputLight, "SN1");
    alarms->post(AlarmOutputSound, "SN1_2");
    alarms->post(5, "other");
    button(m, "btnMuteAlarm")->click();
    EXPECT_TRUE(alarms->keys(AlarmOutputLight).isEmpty());
    EXPECT_TRUE(alarms->keys(AlarmOutputSound).isEmpty());
    EXPECT_EQ(alarms->keys(5), QStringList{"other"});
    EXPECT_EQ(alarms->mutes(), 2);
    alarms->post(AlarmOutputLight, "SN2"); // a new alarm starts the outputs again
    EXPECT_EQ(alarms->keys(AlarmOutputLight), QStringList{"SN2"});
    EXPECT_TRUE(alarms->waitIdle(5000));
}

// The button shows the state of the outputs: a bell while they may sound, crossed out once a click has
// silenced them, and the bell again when an alarm sounds anew.
TEST(MenuWidget, TheMuteButtonShowsWhetherTheAlarmIsSilenced)
{
    auto alarms = std::make_shared<AlarmOutEventLoop>(nullptr, nullptr, nullptr);
    MenuWidget m;
    m.setAlarmOutputs(alarms);
    QToolButton* mute = button(m, "btnMuteAlarm");
    const QImage sounding = mute->icon().pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off).toImage();
    const QImage silenced = mute->icon().pixmap(QSize(20, 20), QIcon::Normal, QIcon::On).toImage();
    ASSERT_FALSE(sounding.isNull());
    EXPECT_NE(sounding, silenced);
    EXPECT_FALSE(mute->isChecked());

    alarms->post(AlarmOutputSound, "SN1_1");
    for (int click = 0; click < 2; ++click) {  // a second click silences again, it does not unmute
        mute->click();
        EXPECT_TRUE(mute->isChecked()) << click;
    }
    alarms->post(AlarmOutputSound, "SN1_2");
    EXPECT_TRUE(waitUntil([&] { return !mute->isChecked(); }, 5000)) << "a new alarm shows the bell again";
    EXPECT_TRUE(alarms->waitIdle(5000));
}

TEST(MenuWidget, PaletteButtonRunsThePaletteDialogModally)
{
    MenuWidget m;
    QString seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = w->metaObject()->className();
            w->reject();
        }
    });
    closer.start(10);
    button(m, "btnPalette")->click();
    EXPECT_EQ(seen, "PaletteDialog");
}

} // namespace
