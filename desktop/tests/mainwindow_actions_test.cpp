// The main window's pages and device actions against a live-view double that records what it is asked.
#include "LiveViewActions.h"
#include "MainWindowFixture.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "ui_MainWindow.h"
#include "EventWait.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Records every action (not the questions) as "verb group/name"; answers from scripted sets.
class FakeLiveView : public LiveViewActions {
public:
    // The tests compare this list as a whole, so the order of calls matters as much as their
    // presence. They clear it between steps.
    QStringList calls;
    // The entries are keys as key() builds them. play, stop and logout change only playing; the
    // other sets keep what the test put there, so startRecord does not by itself make a channel
    // count as recording.
    QSet<QString> failLogin, failPlay, playing, visPlaying, irRecording, visRecording;
    std::function<void()> onLogin; // runs inside each login, as the channel blocks there

    // Group A and name Cam give "A/Cam", the form the tests use when they fill the sets and spell
    // out expected calls.
    static QString key(const QString& g, const QString& n) { return g + QLatin1Char('/') + n; }
    void record(const char* verb, const QString& g, const QString& n)
    {
        calls << QString::fromLatin1(verb) + QLatin1Char(' ') + key(g, n);
    }

    void addDisplayContainer(const QString& g, const QString& n) override { record("add", g, n); }
    void removeDisplayContainer(const QString& g, const QString& n) override { record("remove", g, n); }
    void reloadDisplayContainer(const QString& g, const QString& n) override { record("reload", g, n); }
    bool login(const QString& g, const QString& n) override
    {
        // The call is recorded before onLogin runs, so a hook that looks at calls already finds
        // this login in it. StopCancelsTheWholeQueue counts on that to recognise the first login.
        record("login", g, n);
        if (onLogin)
            onLogin();
        return !failLogin.contains(key(g, n));
    }
    bool beginLoginIr(const QString& g, const QString& n, IrLoginDone done) override
    {
        record("loginIr", g, n);
        const bool linked = !failLogin.contains(key(g, n));
        // The answer is handed over before this function returns. The return value is true even
        // for a failed login, so the failure reaches the caller only through done.
        done(linked, linked ? QString() : QStringLiteral("Fail to login ir device!"));
        return true;
    }
    void logout(const QString& g, const QString& n) override
    {
        record("logout", g, n);
        // Logging out also ends playback, so a device logged out without a stop no longer counts
        // as playing.
        playing.remove(key(g, n));
    }
    bool play(const QString& g, const QString& n) override
    {
        record("play", g, n);
        // The attempt is already recorded here, so a scripted failure shows up as a play call
        // without the device entering playing.
        if (failPlay.contains(key(g, n)))
            return false;
        playing.insert(key(g, n));
        return true;
    }
    void stop(const QString& g, const QString& n) override
    {
        record("stop", g, n);
        playing.remove(key(g, n));
    }
    void refresh(const QString& g, const QString& n) override { record("refresh", g, n); }
    void snapshot(const QString& g, const QString& n) override { record("snapshot", g, n); }
    void startRecord(const QString& g, const QString& n) override { record("startRecord", g, n); }
    void stopRecord(const QString& g, const QString& n) override { record("stopRecord", g, n); }
    bool isIrPlaying(const QString& g, const QString& n) const override { return playing.contains(key(g, n)); }
    bool isVisPlaying(const QString& g, const QString& n) const override
    {
        return visPlaying.contains(key(g, n));
    }
    bool isIrRecording(const QString& g, const QString& n) const override
    {
        return irRecording.contains(key(g, n));
    }
    bool isVisRecording(const QString& g, const QString& n) const override
    {
        return visRecording.contains(key(g, n));
    }
};

// Lets the event loop run for a while (the play timer ticks every 20 ms).
void spin(int ms)
{
    // Meant for checks that nothing more happens, where there is no condition to wait for. Each
    // pass handles events for at most about 10 ms, so the elapsed time is looked at often.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers each message box that shows with the button of that text, or closes it without an answer.
class BoxAnswer {
public:
    explicit BoxAnswer(const QString& buttonText) : m_text(buttonText)
    {
        // A message box blocks its caller in a nested event loop, and this timer fires inside that
        // loop. The object must therefore exist before the action that opens the box.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                // The text is added on each tick that finds the box open. A test that expects
                // exactly one entry thus also shows that the first answer closed the box; if no
                // button has the wanted text, the box stays open and is listed again.
                seen << box->windowTitle() + QStringLiteral(" / ") + box->text();
                if (m_text.isEmpty()) {
                    // Ends the box without a click on any button, which is how the tests play a
                    // user who gives no answer.
                    box->done(QDialog::Rejected);
                    continue;
                }
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == m_text)
                        b->click();
            }
        });
        m_timer.start(5);
    }
    QStringList seen;

private:
    QString m_text;
    QTimer m_timer;
};

// Adds the recording double to the window of the base fixture. In the tests here group A holds Cam
// and Cam2 and group B holds Door, which is also the order in the tree.
class MainWindowActionsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The base must go first, since setLiveView below is called on the window it provides.
        MainWindowFixture::SetUp();
        auto fakeView = std::make_unique<FakeLiveView>();
        // Ownership moves to the window two lines down. This plain pointer is kept to script and
        // read the double, and must not be used once the window has let it go.
        fake = fakeView.get();
        window->setLiveView(std::move(fakeView));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // Override cursors form a stack that belongs to the application and outlives the window.
        // Emptying it keeps a busy cursor left by a failed test from failing the next one.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    Ui::MainWindow* ui() { return window->form(); }
    QTreeWidget* tree() { return ui()->treeWidget; }
    // The index counts within the group: device("A", 1) is Cam2 and device("B", 0) is Door.
    QTreeWidgetItem* device(const QString& g, int i) { return group(g)->child(i); }
    bool queueDone()
    {
        return waitUntil([this] { return !window->isPlayQueueRunning(); });
    }
    // Shows the window and lets its start sequence play every device.
    bool showAndStart()
    {
        window->show();
        // Door is the last device to be played, so its play call is awaited first. Asking only
        // whether the queue is idle could succeed before the start sequence has filled it.
        return waitUntil([this] { return fake->calls.contains("play B/Door"); }) && queueDone();
    }
    FakeLiveView* fake = nullptr;
};

TEST_F(MainWindowActionsTest, PlayQueueLogsInAndStartsOneDevicePerTickInTreeOrder)
{
    // The cases run one after another on the same window, and each lists what the double should
    // refuse or already be playing, with the exact calls that must follow.
    const struct {
        const char* name;
        QStringList failLogin, failPlay, alreadyPlaying;
        QStringList expected;
    } cases[] = {
        {"all start", {}, {}, {},
         {"login A/Cam", "play A/Cam", "login A/Cam2", "play A/Cam2", "login B/Door", "play B/Door"}},
        // A failed login is skipped; a failed play logs the device out again.
        {"failures", {"A/Cam2"}, {"B/Door"}, {},
         {"login A/Cam", "play A/Cam", "login A/Cam2", "login B/Door", "play B/Door", "logout B/Door"}},
        // Playing an already playing channel is no failure: it is neither started again nor logged out.
        {"already playing", {}, {}, {"A/Cam"},
         {"login A/Cam", "login A/Cam2", "play A/Cam2", "login B/Door", "play B/Door"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->calls.clear();
        fake->failLogin = QSet<QString>(c.failLogin.begin(), c.failLogin.end());
        fake->failPlay = QSet<QString>(c.failPlay.begin(), c.failPlay.end());
        // The set is replaced, not added to, because the case before leaves its started devices in
        // it.
        fake->playing = QSet<QString>(c.alreadyPlaying.begin(), c.alreadyPlaying.end());
        QList<int> leftAtLogin;
        // Notes how many devices still wait at the moment of each login. The hook refers to a list
        // of this pass, which is fine as long as the queue is finished before the pass ends; the
        // next pass installs a new hook.
        fake->onLogin = [&] { leftAtLogin << window->playQueueSize(); };

        ui()->actionPlayAll->trigger();
        // Nothing happens inside the trigger: the devices wait for the timer.
        EXPECT_TRUE(fake->calls.isEmpty());
        EXPECT_EQ(window->playQueueSize(), 3);
        // With no override cursor set the pointer is null, so the arrow shape stands in for it and
        // the comparison fails instead of dereferencing null.
        ASSERT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                  Qt::WaitCursor);
        ASSERT_TRUE(queueDone());
        // In the failures case Cam2 has a login but no play, and Door has login, play and then
        // logout, because only a device that was logged in needs logging out.
        EXPECT_EQ(fake->calls, c.expected);
        // One device per tick: each login saw the rest of the queue still waiting.
        EXPECT_EQ(leftAtLogin, QList<int>({2, 1, 0}));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(MainWindowActionsTest, RepeatedPlayWhileTheQueueRunsLeavesNoBusyCursorBehind)
{
    // No events are handled between the three requests, so the later ones join a queue that is
    // already running but has not yet ticked.
    tree()->setCurrentItem(device("A", 0));
    ui()->actionPlay->trigger();
    tree()->setCurrentItem(device("B", 0));
    ui()->actionPlay->trigger();
    emit tree()->itemDoubleClicked(device("A", 1), 0);
    ASSERT_TRUE(queueDone());
    // The devices come in the order they were asked for, not in tree order: Door goes before Cam2.
    EXPECT_EQ(fake->calls, QStringList({"login A/Cam", "play A/Cam", "login B/Door", "play B/Door", "login A/Cam2",
                                        "play A/Cam2"}));
    // Three requests share one run of the queue. If each set a busy cursor and the end took back
    // only one, two would be left here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowActionsTest, StopCancelsTheWholeQueue)
{
    // The zero timer puts the stop off until control is back in the event loop, so Cam finishes
    // its login and is played. The size check limits this to the first login, as the call list
    // holds one entry only then.
    fake->onLogin = [this] {
        // The user stops one device while the first one is still logging in.
        if (fake->calls.size() == 1)
            QTimer::singleShot(0, window.get(), [this] {
                tree()->setCurrentItem(device("B", 0));
                ui()->actionStop->trigger();
            });
    };
    // The empty rows are there so that the check for zero rows below proves the stop cleared the
    // region table.
    window->form()->roiTableWidget->setRowCount(2);
    ui()->actionPlayAll->trigger();
    ASSERT_TRUE(queueDone());
    // At 20 ms per tick this leaves room for about five more ticks, in which a queue that was not
    // really cancelled would log in Cam2.
    spin(100);
    // Stopping Door also keeps Cam2 from starting, though it was not the device selected. Cam,
    // already playing, is left alone.
    EXPECT_EQ(fake->calls, QStringList({"login A/Cam", "play A/Cam", "stop B/Door", "logout B/Door"}));
    EXPECT_EQ(window->playQueueSize(), 0);
    EXPECT_EQ(window->form()->roiTableWidget->rowCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    fake->calls.clear();
    ui()->actionStopAll->trigger();
    // Stopping works inside the trigger, without the queue, and covers devices that are not
    // playing too, such as Cam2 and Door here.
    EXPECT_EQ(fake->calls, QStringList({"stop A/Cam", "logout A/Cam", "stop A/Cam2", "logout A/Cam2", "stop B/Door",
                                        "logout B/Door"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowActionsTest, DoubleClickOnAGroupStopsItWhenOneDevicePlaysAndPlaysItOtherwise)
{
    fake->playing = {"A/Cam2"};
    emit tree()->itemDoubleClicked(group("A"), 0);
    // One playing device is enough to stop the group, and the stop goes to both devices, Cam
    // included. The logout empties playing, so the next double click finds nothing playing and
    // starts the group.
    EXPECT_EQ(fake->calls, QStringList({"stop A/Cam", "logout A/Cam", "stop A/Cam2", "logout A/Cam2"}));
    fake->calls.clear();
    emit tree()->itemDoubleClicked(group("A"), 0);
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(fake->calls, QStringList({"login A/Cam", "play A/Cam", "login A/Cam2", "play A/Cam2"}));
    // The visible channel alone also counts as playing.
    fake->calls.clear();
    fake->playing.clear();
    fake->visPlaying = {"B/Door"};
    emit tree()->itemDoubleClicked(device("B", 0), 0);
    EXPECT_EQ(fake->calls, QStringList({"stop B/Door", "logout B/Door"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowActionsTest, RefreshSnapshotAndRecordingActOnTheCurrentItem)
{
    // The item pointers are taken once, before the loop, so the tree must not be rebuilt while the
    // cases run. Refresh spreads over a group's devices, while snapshot and recording act on a
    // single device and do nothing for a group.
    const struct {
        const char* name;
        QTreeWidgetItem* item;
        QAction* action;
        QStringList expected;
    } cases[] = {
        {"refresh a group", group("A"), ui()->actionRefresh, {"refresh A/Cam", "refresh A/Cam2"}},
        {"refresh a device", device("B", 0), ui()->actionRefresh, {"refresh B/Door"}},
        {"snapshot a group", group("A"), ui()->actionSnapshot, {}},
        {"snapshot a device", device("A", 1), ui()->actionSnapshot, {"snapshot A/Cam2"}},
        {"stop recording a group", group("B"), ui()->actionStopRecord, {}},
        {"stop recording a device", device("B", 0), ui()->actionStopRecord, {"stopRecord B/Door"}},
        {"start recording a group", group("B"), ui()->actionStartRecord, {}},
        {"nothing selected", nullptr, ui()->actionRefresh, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null item clears the selection, which sets up the last case.
        tree()->setCurrentItem(c.item);
        fake->calls.clear();
        c.action->trigger();
        EXPECT_EQ(fake->calls, c.expected);
    }
}

TEST_F(MainWindowActionsTest, StartRecordingTellsWhatDidNotStart)
{
    // A channel that does not record is reported only if it plays. With vis recording and ir not,
    // there is a message when ir plays and none when it does not. When neither records, one common
    // message replaces the two separate ones.
    const struct {
        const char* name;
        bool irRecords, visRecords, irPlays, visPlays;
        const char* message; // empty: none
    } cases[] = {
        {"neither records", false, false, true, true, "Fail to start recording"},
        {"ir does not record while it plays", false, true, true, true, "Fail to start ir recording"},
        {"ir does not record, ir not playing", false, true, false, true, ""},
        {"vis does not record while it plays", true, false, true, true, "Fail to start vis recording"},
        {"vis does not record, vis not playing", true, false, true, false, ""},
        {"both record", true, true, true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("A/Cam");
        // startRecord in the double changes no state, so these sets decide what the window finds
        // when it asks afterwards which channels are recording.
        fake->irRecording = c.irRecords ? QSet<QString>{key} : QSet<QString>{};
        fake->visRecording = c.visRecords ? QSet<QString>{key} : QSet<QString>{};
        fake->playing = c.irPlays ? QSet<QString>{key} : QSet<QString>{};
        fake->visPlaying = c.visPlays ? QSet<QString>{key} : QSet<QString>{};
        tree()->setCurrentItem(device("A", 0));
        fake->calls.clear();
        MessageBoxCatcher boxes;
        ui()->actionStartRecord->trigger();
        EXPECT_EQ(fake->calls, QStringList({"startRecord A/Cam"}));
        const QStringList expected =
            *c.message ? QStringList({QStringLiteral("Recording / ") + QLatin1String(c.message)}) : QStringList();
        EXPECT_EQ(boxes.seen, expected);
    }
}

TEST_F(MainWindowActionsTest, StartSequenceRunsOnceAndNotAgainOnRestore)
{
    window->show();
    // Nine calls are three adds, three logins and three plays.
    ASSERT_TRUE(waitUntil([this] { return fake->calls.size() >= 9; }));
    ASSERT_TRUE(queueDone());
    // The containers are added in the order in which the delete-all question lists the devices,
    // Cam, Door, Cam2, while playing follows the tree, where Cam2 comes before Door.
    EXPECT_EQ(fake->calls, QStringList({"add A/Cam", "add B/Door", "add A/Cam2", "login A/Cam", "play A/Cam",
                                        "login A/Cam2", "play A/Cam2", "login B/Door", "play B/Door"}));
    EXPECT_TRUE(DeviceRegistry::instance().isCurrent("A", "Cam"));
    fake->calls.clear();
    window->showMinimized();
    QCoreApplication::processEvents();
    window->showNormal();
    // Ten ticks of the play timer, so a start sequence repeated by the restore would have left
    // calls by now.
    spin(200);
    EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join(", ").toStdString();
    EXPECT_EQ(fake->playing.size(), 3);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowActionsTest, ExitQuestion)
{
    // The case that exits must stay last, because the cases before it need the window still open.
    const struct {
        const char* name;
        const char* answer; // empty: the box is closed without an answer
        bool exits;
    } cases[] = {
        {"cancel", "Cancel", false},
        {"no answer", "", false},
        {"ok", "OK", true},
    };
    ASSERT_TRUE(showAndStart());
    ui()->buttonAbout->click();
    // A QPointer turns null when its object is deleted, so the check below tells a deleted about
    // window from one that is merely hidden.
    QPointer<QWidget> about = window->aboutWindowShown();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each attempt, so that a configuration found afterwards was written by
        // this one.
        removeConfig();
        BoxAnswer answer(QString::fromLatin1(c.answer));
        // close() does not return until the question is answered; the timer in answer does that
        // from within the nested event loop.
        const bool closed = window->close();
        EXPECT_EQ(answer.seen, QStringList({"Exit application / Are you sure to exit application?"}));
        EXPECT_EQ(closed, c.exits);
        EXPECT_EQ(window->isVisible(), !c.exits);
        // The configuration is written only on the way out, and the about window goes with it.
        EXPECT_EQ(configExists(), c.exits);
        EXPECT_EQ(about.isNull(), c.exits);
    }
}

TEST_F(MainWindowActionsTest, AStopAskedForWhileTheExitQuestionIsOpenEndsTheProgram)
{
    ASSERT_TRUE(showAndStart());
    removeConfig();
    QTimer stop;
    // Polls until the question exists, so the stop comes while close() is still waiting inside it.
    // The outer close() must then return true although no button was pressed.
    QObject::connect(&stop, &QTimer::timeout, [this] {
        if (window->findChild<QMessageBox*>("exitQuestion"))
            window->closeWithoutAsking();
    });
    stop.start(5);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(configExists());
    EXPECT_EQ(window->findChild<QMessageBox*>("exitQuestion"), nullptr);
}

// A stop while a modal dialog (and a menu over it) is open: the dialog ends as cancelled and the event
// loop ends as it does without one, instead of running on until someone closes the dialog.
TEST_F(MainWindowActionsTest, AStopAskedForWhileAModalDialogIsOpenEndsTheEventLoop)
{
    ASSERT_TRUE(showAndStart());
    removeConfig();
    // Neither Rejected, which is 0, nor Accepted, which is 1, so the final check passes only if
    // exec() really returned.
    int dialogResult = -2;
    bool timedOut = false;
    // Put off with a zero timer because the dialog has to open inside the event loop started
    // further down, as it would in the running program.
    QTimer::singleShot(0, [&] {
        QDialog dialog;  // as the settings dialogs are opened: modal, without parent
        QMenu menu(&dialog);
        menu.addAction(QStringLiteral("item"));
        // The menu opens at 20 ms and the stop comes at 80 ms, so the menu is already over the
        // dialog when the stop arrives.
        QTimer::singleShot(20, [&] { menu.popup(QPoint(10, 10)); });
        QTimer::singleShot(80, [this] { window->closeWithoutAsking(); });
        dialogResult = dialog.exec();
    });
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        QCoreApplication::exit(1);
    });
    const int code = QCoreApplication::exec();
    EXPECT_FALSE(timedOut);
    // The time limit ends the loop with 1, so 0 shows that the loop ended through the stop.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dialogResult, int(QDialog::Rejected));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(configExists());
}

TEST_F(MainWindowActionsTest, PageButtonsShowTheirPagesAndPanels)
{
    // The order counts, since some panels keep the state the page before gave them: the region
    // table is shown in the user and about cases because the main page came just before.
    const struct {
        const char* name;
        QToolButton* button;
        int page;
        bool left, roi, right;
    } cases[] = {
        {"online", ui()->buttonOnlineDevice, 1, true, false, false},
        {"setting", ui()->buttonSetting, 4, true, false, false},
        {"main", ui()->buttonMain, 0, true, true, true},
        // The user page leaves the region table as it was (shown after the main page).
        {"user", ui()->buttonUser, 3, false, true, false},
        // The human setting and about buttons show no page; the shown page's button stays checked.
        {"about", ui()->buttonAbout, 3, false, true, false},
    };
    // The device list setting is off, yet the first three cases expect the left panel: choosing
    // those pages by their buttons shows it regardless.
    AppSettings::instance().isShowDeviceListPanel = false;
    QToolButton* checked = ui()->buttonMain;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.button->click();
        // The about button opens a window and not a page, so the button expected to be checked
        // stays the one of the page before.
        if (c.button != ui()->buttonAbout)
            checked = c.button;
        EXPECT_EQ(ui()->centerPanel->currentIndex(), c.page);
        // isHidden() looks at the widget's own flag, so it gives a useful answer even though the
        // window itself is not shown in this test. isVisible() would be false for each panel.
        EXPECT_EQ(!ui()->leftPanel->isHidden(), c.left);
        EXPECT_EQ(!ui()->roiTableWidget->isHidden(), c.roi);
        EXPECT_EQ(!ui()->rightPanel->isHidden(), c.right);
        for (QToolButton* b : ui()->frameButtons->findChildren<QToolButton*>())
            EXPECT_EQ(b->isChecked(), b == checked) << b->objectName().toStdString();
    }
    // Jumping: only the live view can be asked for.
    emit mySignal->signalJumpToPage(1);
    EXPECT_EQ(ui()->centerPanel->currentIndex(), 3);
    emit mySignal->signalJumpToPage(0);
    EXPECT_EQ(ui()->centerPanel->currentIndex(), 0);
    EXPECT_TRUE(ui()->buttonMain->isChecked());
    EXPECT_EQ(ui()->centerPanel->widget(3)->objectName(), "userManagerWidget");
}

TEST_F(MainWindowActionsTest, AboutWindowIsReplacedOnEachClick)
{
    ui()->buttonAbout->click();
    QPointer<QWidget> first = window->aboutWindowShown();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parent(), window.get());
    ui()->buttonAbout->click();
    // No events are handled between the click and this check, so the old window has to be deleted
    // during the click itself; a deletion left to the event loop would come too late.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window->findChildren<QWidget*>("AboutUsWidget").size(), 1);
    EXPECT_FALSE(ui()->buttonAbout->isChecked());
}

// Centred over the main window, not over its toolbar at the screen's corner, and closed by Escape from the
// keyboard it is given (a station without a window manager has no other way to close it).
TEST_F(MainWindowActionsTest, TheAboutWindowOpensOverTheMiddleAndEscapeClosesIt)
{
    window->setGeometry(100, 80, 1000, 700);
    window->show();
    ui()->buttonAbout->click();
    QPointer<QWidget> about = window->aboutWindowShown();
    ASSERT_TRUE(about);
    const QPoint offset = about->frameGeometry().center() - window->frameGeometry().center();
    // The centre is calculated in whole pixels, so windows of odd and even size can differ by a
    // pixel in each direction. The sum of both is allowed to reach 2.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    // The window system activates a window some time after it is shown, and the keyboard focus is
    // settled only then.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == about; }, 5000));
    // If no widget has the focus, the key goes to the about window itself. The next check makes
    // sure that the focus is not still in the main window.
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : about.data();
    EXPECT_EQ(keys->window(), about.data());
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
}

TEST_F(MainWindowActionsTest, FullScreenAndEscape)
{
    AppSettings::instance().isShowDeviceListPanel = false;
    ASSERT_TRUE(showAndStart());
    // Watches which keys the window passes on: A leaves the count at zero, and Escape is reported
    // once while it also ends full screen.
    QSignalSpy keys(mySignal, &MySignal::signalKeyPressed);
    emit mySignal->signalFullScreen(true);
    EXPECT_TRUE(ui()->leftPanel->isHidden());
    EXPECT_TRUE(ui()->frameButtons->isHidden());
    EXPECT_FALSE(ui()->widgetAppIconName->isHidden());
    EXPECT_FALSE(ui()->titlePanel->isHidden());
    EXPECT_FALSE(ui()->rightPanel->isHidden());
    EXPECT_TRUE(window->isFullScreen());
    QTest::keyClick(window.get(), Qt::Key_A);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(keys.count(), 0);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Leaving full screen shows the device list even when the setting hides it.
    EXPECT_FALSE(ui()->leftPanel->isHidden());
    EXPECT_FALSE(ui()->frameButtons->isHidden());
    EXPECT_TRUE(ui()->widgetAppIconName->isHidden());
    EXPECT_FALSE(window->isFullScreen());
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys.at(0).at(0).toInt(), int(Qt::Key_Escape));
}

TEST_F(MainWindowActionsTest, AlarmLogStripFollowsTheHub)
{
    // The window is not shown here, so the check uses the panel's own hidden flag, which does not
    // depend on its parent.
    EXPECT_TRUE(ui()->bottomPanel->isHidden());
    emit mySignal->signalAlarmLogVisible(true);
    EXPECT_FALSE(ui()->bottomPanel->isHidden());
    emit mySignal->signalAlarmLogVisible(false);
    EXPECT_TRUE(ui()->bottomPanel->isHidden());
}

namespace {
// Joins name, emissivity and range of each row with bars. Each of the three cells must have an
// item, as the pointers are used without a check; a mask row therefore needs items with empty
// text.
QStringList rowsOf(QTableWidget* t)
{
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r)
        rows << t->item(r, 0)->text() + QLatin1Char('|') + t->item(r, 1)->text() + QLatin1Char('|') +
                    t->item(r, 2)->text();
    return rows;
}
} // namespace

TEST_F(MainWindowActionsTest, RegionTableFollowsTheHub)
{
    QTableWidget* t = ui()->roiTableWidget;
    // Both ranges, to the tenth, as the region dialog shows them (joined where the second starts where the first
    // ends): the maximum point's proposal reads as two.
    emit mySignal->signalAddROIToTable("R1", 0.95f, 37300, 42500);
    // The limits are in thousandths of a degree and are rounded to the tenth, not cut: -500 reads
    // -0.5 and 999 reads 1.0.
    emit mySignal->signalAddROIToTable("R2", 1.0f, -500, 999);
    // The first range ends at 42999 and the second starts at 43100, so they stay two ranges with a
    // comma between them, where the next row joins its ranges at 36700.
    emit mySignal->signalAddROIToTable("R3", 0.5f, -37900, 42999, 43100, 43500);
    emit mySignal->signalAddROIToTable("R1", 0.9f, 35700, 36700, 36700, 41100);
    EXPECT_EQ(rowsOf(t), QStringList({"R1|0.95|37.3~42.5", "R2|1.00|-0.5~1.0", "R3|0.50|-37.9~43.0, 43.1~43.5",
                                      "R1|0.90|35.7~36.7~41.1"}));
    // A mask never alarms nor is measured: its row shows no range and no emissivity.
    emit mySignal->signalAddROIToTable("MPo1", 1.0f, MySignal::kNoAlarmRange, MySignal::kNoAlarmRange);
    EXPECT_EQ(rowsOf(t).last(), "MPo1||");
    // Takes the mask out again, so that the next added row gets index 4 and the rows compared
    // later are the first four.
    t->removeRow(4);
    // In the unit the dialogs show.
    AppSettings::instance().tempUnit = 1;
    // With unit 1 the values are turned into Fahrenheit: 37.0 times 1.8 plus 32 is 98.6, and
    // likewise 38.0 gives 100.4 and 42.0 gives 107.6.
    emit mySignal->signalAddROIToTable("F1", 1.0f, 37000, 38000, 38000, 42000);
    EXPECT_EQ(rowsOf(t).last(), "F1|1.00|98.6~100.4~107.6");
    // The settings are one shared instance, and the rows written further down are expected in
    // Celsius again.
    AppSettings::instance().tempUnit = 0;
    t->removeRow(4);

    // Created after the rows were added, so it counts the selection alone.
    QSignalSpy painting(mySignal, &MySignal::signalUpdateSelectedROIInPainting);
    t->setCurrentCell(1, 2);
    ASSERT_EQ(painting.count(), 1);
    EXPECT_EQ(painting.at(0).at(0).toString(), "R2");
    EXPECT_EQ(painting.at(0).at(1).toString(), "");
    // Selected in the picture: the first row of that name, keeping the column.
    emit mySignal->signalUpdateSelectedROIInROITable("R1", "R2");
    EXPECT_EQ(t->currentRow(), 0);
    EXPECT_EQ(t->currentColumn(), 2);
    // A name that no row has leaves the current row where it was.
    emit mySignal->signalUpdateSelectedROIInROITable("none", "R1");
    EXPECT_EQ(t->currentRow(), 0);

    // The update goes to the current row, which is row 0, and replaces its name as well. The row
    // is not looked up by name, as no row is called R1b yet.
    emit mySignal->signalUpdateROIToTable("R1b", 0.8f, 36000, 38000, 38000, 42000);
    EXPECT_EQ(rowsOf(t).first(), "R1b|0.80|36.0~38.0~42.0");
    // Rows 0 and 3 both started as R1, but row 0 has just been renamed, so the delete by name
    // takes the last row.
    emit mySignal->signalDeleteROIInTable("R1");
    EXPECT_EQ(rowsOf(t), QStringList({"R1b|0.80|36.0~38.0~42.0", "R2|1.00|-0.5~1.0",
                                      "R3|0.50|-37.9~43.0, 43.1~43.5"}));
    emit mySignal->signalClearROITable();
    EXPECT_EQ(t->rowCount(), 0);
    // Without a current row an update changes nothing.
    emit mySignal->signalAddROIToTable("R9", 1.0f, 1000, 2000);
    // Leaves the table without a current cell while it still has a row, so the update has no
    // target although the table is not empty.
    t->setCurrentCell(-1, -1);
    emit mySignal->signalUpdateROIToTable("X", 0.1f, 0, 0);
    EXPECT_EQ(rowsOf(t), QStringList({"R9|1.00|1.0~2.0"}));
}

// A question before something is deleted names what goes, as what will go, not as gone: the device, a group
// with its devices, or every device. Unanswered or cancelled, nothing goes.
TEST_F(MainWindowActionsTest, DeleteQuestionsNameTheDevicesTheyDelete)
{
    // The items are looked up through functions when a case runs, and a null function chooses the
    // delete-all action. The last question lists the devices in a different order than the tree:
    // Door stands before Cam2.
    const struct {
        const char* what;
        std::function<QTreeWidgetItem*()> item;  // null: delete all
        const char* asked;
    } cases[] = {
        {"a device", [this] { return device("A", 1); },
         "Delete / Are you sure to delete current item?\nThe device Cam2 of group A will be deleted."},
        {"a group", [this] { return group("A"); },
         "Delete / Are you sure to delete current item?\nThe group A will be deleted with its devices: Cam, Cam2."},
        {"every device", nullptr,
         "Delete all devices / Are you sure to delete all added devices?\nThese devices will be deleted: Cam, Door, "
         "Cam2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxAnswer cancel(QStringLiteral("Cancel"));
        if (c.item) {
            tree()->setCurrentItem(c.item());
            ui()->actionDelete->trigger();
        } else {
            ui()->actionDeleteAll->trigger();
        }
        EXPECT_EQ(cancel.seen, QStringList{QString::fromLatin1(c.asked)});
        // Counted in the registry, not in the tree, so a device removed there would be noticed
        // even if its row were still shown.
        EXPECT_EQ(DeviceRegistry::instance().devices().size(), 3);
    }
}

TEST_F(MainWindowActionsTest, RegionMenuRulesAndActions)
{
    // The size leaves free space under the two rows, so that the point called below, 2 pixels
    // above the lower edge of the table, hits no row.
    window->resize(1000, 700);
    ASSERT_TRUE(showAndStart());
    QTableWidget* t = ui()->roiTableWidget;
    tree()->setCurrentItem(device("A", 0));
    emit mySignal->signalAddROIToTable("R1", 0.95f, 37300, 42500);
    emit mySignal->signalAddROIToTable("R2", 0.95f, 37300, 42500);
    const QPoint onRow = t->visualItemRect(t->item(1, 0)).center();
    const QPoint below(5, t->viewport()->height() - 2);
    // Gives one digit per action in the order add maximum, edit, delete, delete all. "1001" thus
    // means that edit and delete are off.
    auto enabled = [this] {
        QString s;
        for (QAction* a : {ui()->actionAddMaxRoi, ui()->actionEditRoi, ui()->actionDeleteRoi,
                           ui()->actionDeleteAllRois})
            s += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    // Replaces the three devices that showAndStart left playing, so the result depends on the
    // selected device Cam alone.
    fake->playing = {"A/Cam"};
    window->updateRoiMenu(onRow);
    EXPECT_EQ(enabled(), "1111");
    window->updateRoiMenu(below);
    // Away from a row there is nothing to edit or delete, but adding a maximum point and deleting
    // all regions do not need one.
    EXPECT_EQ(enabled(), "1001");
    fake->playing.clear();
    window->updateRoiMenu(below);
    // Once the device no longer plays, adding a maximum point is off as well; deleting all regions
    // remains possible.
    EXPECT_EQ(enabled(), "0001");
    // A device fed through the cloud: none of them.
    DeviceRegistry::instance().find("A", "Cam")->isThroughServerHttp = true;
    window->updateRoiMenu(onRow);
    EXPECT_EQ(enabled(), "0000");

    QSignalSpy edit(mySignal, &MySignal::signalEditROI);
    QSignalSpy del(mySignal, &MySignal::signalDeleteROI);
    QSignalSpy delAll(mySignal, &MySignal::signalDeleteAllROIs);
    QSignalSpy addMax(mySignal, &MySignal::signalAddMaxMinROI);
    // Without a current row both actions must neither send a signal nor touch the table.
    t->setCurrentCell(-1, -1);
    ui()->actionEditRoi->trigger();
    ui()->actionDeleteRoi->trigger();
    EXPECT_EQ(edit.count() + del.count(), 0);
    EXPECT_EQ(t->rowCount(), 2);
    t->setCurrentCell(1, 0);
    ui()->actionEditRoi->trigger();
    ui()->actionDeleteRoi->trigger();
    // Both signals carry the name from the current row. Editing leaves the row in place, while
    // deleting removes it from the table at once, without waiting for an answer.
    ASSERT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.at(0).at(0).toString(), "R2");
    ASSERT_EQ(del.count(), 1);
    EXPECT_EQ(del.at(0).at(0).toString(), "R2");
    EXPECT_EQ(rowsOf(t), QStringList({"R1|0.95|37.3~42.5"}));
    emit t->cellDoubleClicked(0, 1);
    EXPECT_EQ(edit.at(1).at(0).toString(), "R1");
    ui()->actionAddMaxRoi->trigger();
    ASSERT_EQ(addMax.count(), 1);
    EXPECT_EQ(addMax.at(0).at(0).toInt(), 66);

    // Closing the question without an answer has to count as a refusal, just like Cancel.
    for (const char* answer : {"", "Cancel"}) {
        BoxAnswer notConfirmed{QString::fromLatin1(answer)};
        ui()->actionDeleteAllRois->trigger();
        // The question names the device whose regions go.
        EXPECT_EQ(notConfirmed.seen, QStringList({"Delete all rois / Are you sure to delete all added rois?\n"
                                                  "Every region of Cam will be deleted."}));
    }
    EXPECT_EQ(delAll.count(), 0);
    EXPECT_EQ(t->rowCount(), 1);
    // The answerers from the loop are gone with their timers, so none of them can cancel this
    // question before OK is clicked.
    BoxAnswer ok(QStringLiteral("OK"));
    ui()->actionDeleteAllRois->trigger();
    EXPECT_EQ(delAll.count(), 1);
    EXPECT_EQ(t->rowCount(), 0);
}

} // namespace
