#include "MainWindowFixture.h"
#include "ConfigFlushHook.h"
#include "GuiStallMeter.h"
#include "LogWidget.h"
#include "database_manager.h"
#include "dbimpl.h"
#include "records/recordfiles.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "liveview/PreviewsWidget.h"
#include "QtTestEnv.h"
#include "SecretStore.h"
#include "Startup.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <thread>

namespace {
// Presses a button of every message box that appears while the guard lives.
class AutoAnswer {
public:
    explicit AutoAnswer(QMessageBox::StandardButton answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                if (QAbstractButton* b = box->button(answer))
                    b->click();
        });
        timer.start(10);
    }
    QTimer timer;
};

class MainWindowTest : public MainWindowFixture {
protected:
    QTreeWidget* tree() { return window->form()->treeWidget; }
};

class MainWindowGroups : public WorkDirTest {};

// The default group is stored under its name in the language of the run that made it; a run in the other
// language shows and stores it under its own name, with its devices.
TEST_F(MainWindowGroups, TheDefaultGroupTakesTheNameOfTheRunsLanguage)
{
    writeConfig(R"({"devices": [
        {"userId": "__", "group": "默认", "name": "Cam", "irIpAddr": "127.0.0.35"},
        {"userId": "__", "group": "Hall", "name": "Door", "irIpAddr": "127.0.0.36"}]})");
    DeviceRegistry::instance().load();
    MainWindow window;
    QTreeWidget* tree = window.form()->treeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "default");  // no translator: the run's language is the source
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Hall");
    EXPECT_TRUE(DeviceRegistry::instance().find("default", "Cam"));
    EXPECT_FALSE(DeviceRegistry::instance().hasGroup(QString::fromUtf8("默认")));
}

TEST_F(MainWindowTest, TreeShowsDevicesUnderTheirGroups)
{
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), "A");
    EXPECT_EQ(tree()->topLevelItem(1)->text(0), "B");
    ASSERT_EQ(group("A")->childCount(), 2);
    EXPECT_EQ(group("A")->child(1)->text(0), "Cam2");
    EXPECT_EQ(group("B")->child(0)->text(0), "Door");
    EXPECT_EQ(group("A")->child(0)->toolTip(0), "SN: 1\r\nIP addr: 127.0.0.31");
}

// A camera the live view could not link is marked on its tree item, by kind, until it links; the other
// items keep their icon.
TEST_F(MainWindowTest, TreeIconShowsACameraThatCouldNotBeLinked)
{
    const auto image = [](QTreeWidgetItem* item) { return item->icon(0).pixmap(32, 32).toImage(); };
    QTreeWidgetItem* cam = group("A")->child(0);
    QTreeWidgetItem* cam2 = group("A")->child(1);
    const QImage plain = image(cam);
    ASSERT_FALSE(plain.isNull());
    QImage marked[3];
    for (int failure : {1, 2, 3}) {
        SCOPED_TRACE(failure);
        emit mySignal->signalDeviceLinkState("A", "Cam", failure);
        EXPECT_EQ(cam->data(0, MainWindow::kLinkStateRole).toInt(), failure);
        marked[failure - 1] = image(cam);
        EXPECT_NE(marked[failure - 1], plain);
        EXPECT_EQ(image(cam2), plain);
        EXPECT_EQ(cam2->data(0, MainWindow::kLinkStateRole).toInt(), 0);
    }
    // No answer and a refused password look different; the two password cases alike.
    EXPECT_NE(marked[0], marked[1]);
    EXPECT_EQ(marked[1], marked[2]);
    emit mySignal->signalDeviceLinkState("A", "Cam", 0);
    EXPECT_EQ(image(cam), plain);
    EXPECT_EQ(cam->data(0, MainWindow::kLinkStateRole).toInt(), 0);
}

TEST_F(MainWindowTest, SelectionFollowsTreeAndEmitsOnlyOnChange)
{
    int changes = 0;
    QObject::connect(mySignal, &MySignal::signalCurrentDisplayContainerChanged, window.get(), [&] { ++changes; });
    tree()->setCurrentItem(group("B")->child(0));
    EXPECT_TRUE(DeviceRegistry::instance().isCurrent("B", "Door"));
    EXPECT_EQ(changes, 1);
    tree()->setCurrentItem(group("B"));
    EXPECT_EQ(DeviceRegistry::instance().currentGroup(), "B");
    EXPECT_EQ(DeviceRegistry::instance().currentName(), "");
    DeviceRegistry::instance().setCurrentName("Door");
    tree()->setCurrentItem(group("B")->child(0));
    EXPECT_EQ(changes, 1);
}

TEST_F(MainWindowTest, AddFromSignalNamesRepeatsAndRefusesConflicts)
{
    tree()->setCurrentItem(group("A"));
    EXPECT_TRUE(window->addDeviceFromSignal(group("A"), "Cam", "1", "127.0.0.31", false, false, 0, true, false));
    EXPECT_TRUE(window->addDeviceFromSignal(group("A"), "Cam", "1", "127.0.0.31", false, false, 0, true, false));
    auto& reg = DeviceRegistry::instance();
    EXPECT_TRUE(reg.find("A", "Cam(2)"));
    EXPECT_TRUE(reg.find("A", "Cam(3)"));
    EXPECT_TRUE(window->previews()->hasContainer("A", "Cam(3)"));
    EXPECT_EQ(group("A")->childCount(), 4);

    AutoAnswer ok(QMessageBox::Ok);
    // Serial number registered in group A: refused for group B even without messages.
    EXPECT_FALSE(window->addDeviceFromSignal(group("B"), "New", "1", "127.0.0.40", false, false, 0, false, false));
    EXPECT_FALSE(window->addDeviceFromSignal(group("A"), "Cam2", "77", "127.0.0.41", false, false, 0, false, false));
    EXPECT_FALSE(window->addDeviceFromSignal(group("A"), "Fresh", "78", "127.0.0.33", false, false, 0, false, false));
    // Through the cloud the address check does not apply.
    EXPECT_TRUE(window->addDeviceFromSignal(group("A"), "Fresh", "78", "127.0.0.33", false, true, 9, false, false));
    EXPECT_EQ(reg.find("A", "Fresh")->deviceId, 9);
    EXPECT_TRUE(reg.find("A", "Fresh")->isThroughServerHttp);
    // Through the signal hub into the current item's group.
    tree()->setCurrentItem(group("B"));
    emit mySignal->signalAddDeviceToPreview("Gate", "90", "127.0.0.50", false, false, 0, false, false);
    EXPECT_TRUE(reg.find("B", "Gate"));
}

// An add request that names a configured camera at another address moves that camera only when the reply
// behind it came from that address, and only after the operator's yes; otherwise nothing of it happens.
TEST_F(MainWindowTest, AConfiguredCameraMovesOnlyOnAVouchedReplyAndTheOperatorsYes)
{
    auto& reg = DeviceRegistry::instance();
    const struct {
        const char* what;
        bool vouched;
        QMessageBox::StandardButton answer;
        bool moved;
    } cases[] = {
        {"the reply came from another host", false, QMessageBox::Yes, false},
        {"the operator says no", true, QMessageBox::No, false},
        {"the operator says yes", true, QMessageBox::Yes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList questions, warnings;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box->button(QMessageBox::Yes)) {
                questions << box->text();
                box->button(c.answer)->click();
            } else {
                warnings << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(10);
        EXPECT_EQ(window->addDeviceFromSignal(group("A"), "Cam", "1", "127.0.0.99", true, false, 0, true, true,
                                              c.vouched),
                  c.moved);
        EXPECT_EQ(reg.find("A", "Cam")->irIpAddr, c.moved ? "127.0.0.99" : "127.0.0.31");
        EXPECT_EQ(bool(reg.find("A", "Cam(2)")), c.moved) << "the request goes on only after the move";
        if (c.vouched) {
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions[0].contains("127.0.0.31") && questions[0].contains("127.0.0.99"))
                << questions[0].toStdString();
        } else {
            EXPECT_TRUE(questions.isEmpty()) << "nobody is asked to move a camera to where another host points";
            EXPECT_EQ(warnings.size(), 1);
        }
    }
    // At its own address a camera has nothing to move: nobody is asked.
    MessageBoxCatcher boxes;
    EXPECT_TRUE(window->addDeviceFromSignal(group("A"), "Cam", "1", "127.0.0.99", false, false, 0, true, false, true));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(" | ").toStdString();
}

TEST_F(MainWindowTest, DeleteLastDeviceRemovesGroupAndRegistryEntry)
{
    AutoAnswer ok(QMessageBox::Ok);
    window->deleteItem(group("B")->child(0));
    EXPECT_FALSE(group("B"));
    EXPECT_FALSE(DeviceRegistry::instance().hasGroup("B"));
    EXPECT_FALSE(DeviceRegistry::instance().find("B", "Door"));
    window->deleteItem(group("A"));
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(DeviceRegistry::instance().devices().isEmpty());
}

TEST_F(MainWindowTest, CancelledDeleteKeepsEverything)
{
    AutoAnswer cancel(QMessageBox::Cancel);
    window->deleteItem(group("B")->child(0));
    EXPECT_TRUE(group("B"));
    EXPECT_TRUE(DeviceRegistry::instance().find("B", "Door"));
}

TEST_F(MainWindowTest, DeleteAllKeepsOtherUsers)
{
    AutoAnswer ok(QMessageBox::Ok);
    window->deleteAll();
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(DeviceRegistry::instance().groups().isEmpty());
}

TEST_F(MainWindowTest, ContextMenuOnEmptySpace)
{
    window->resize(1000, 700);
    window->show();
    window->updateTreeMenu(QPoint(5, tree()->viewport()->height() - 2));
    auto* ui = window->form();
    EXPECT_TRUE(ui->actionPlayAll->isEnabled());
    EXPECT_TRUE(ui->actionStopAll->isEnabled());
    EXPECT_TRUE(ui->actionDeleteAll->isEnabled());
    EXPECT_TRUE(ui->actionAddGroup->isEnabled());
    EXPECT_TRUE(ui->actionAddDevice->isEnabled());
    EXPECT_TRUE(ui->actionHistoryData->isEnabled());
    EXPECT_FALSE(ui->actionPlay->isEnabled());
    EXPECT_FALSE(ui->actionModify->isEnabled());
    EXPECT_FALSE(ui->actionDelete->isEnabled());
    EXPECT_FALSE(ui->actionSnapshot->isEnabled());
    const QRect r = tree()->visualItemRect(group("A")->child(0));
    window->updateTreeMenu(r.center());
    EXPECT_TRUE(ui->actionPlay->isEnabled()); // not playing, not busy
    EXPECT_FALSE(ui->actionStop->isEnabled());
    EXPECT_TRUE(ui->actionModify->isEnabled());
}

TEST_F(MainWindowTest, StartSequenceRunsOnceAcrossRestore)
{
    window->show();
    QElapsedTimer t;
    t.start();
    while (window->previews()->containerCount() < 3 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(window->previews()->containerCount(), 3);
    EXPECT_TRUE(DeviceRegistry::instance().isCurrent("A", "Cam"));
    // Each cell really tries its camera now, and none answers here: generous bound.
    while (window->playQueueSize() > 0 && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(window->playQueueSize(), 0);
    window->showMinimized();
    window->showNormal();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(window->playQueueSize(), 0);
    EXPECT_TRUE(window->startSequenceDone());
}

TEST_F(MainWindowTest, CloseWritesConfiguration)
{
    removeConfig();
    window->closeWithoutAsking();
    const QByteArray text = readConfig();
    EXPECT_TRUE(text.contains("\"Door\""));
    EXPECT_TRUE(text.contains("\"Cam2\""));
}

// The close saves without waiting for the disk, and the program's end waits for that save, bounded: with the
// configuration folder's flush held the close returns at once, the end's wait does not return while the disk
// holds the save, and once the disk lets it go the file holds what was changed just before the close.
TEST_F(MainWindowTest, TheCloseDoesNotWaitForTheDiskAndTheEndWaitsForItsSave)
{
    removeConfig();
    ASSERT_FALSE(SecretStore::protect(QStringLiteral("made now")).isEmpty());  // the key is there already
    DeviceRegistry::instance().find("B", "Door")->irIpAddr = QStringLiteral("127.0.0.39");
    ConfigFlushHook disk;
    disk.hold();
    QElapsedTimer close;
    close.start();
    window->closeWithoutAsking();
    const qint64 closeMs = close.elapsed();
    EXPECT_LT(closeMs, GuiStallMeter::bound(500)) << "the close waited for the disk";
    ASSERT_TRUE(disk.waitUntilHeld(5000)) << "the close saved nothing";
    EXPECT_FALSE(AppSettings::waitForWrites(200)) << "the end did not wait for the save";
    disk.release();
    EXPECT_TRUE(AppSettings::waitForWrites(AppSettings::kExitWaitMs));
    EXPECT_EQ(disk.done(), 1);
    EXPECT_TRUE(readConfig().contains("\"127.0.0.39\""));
}

TEST_F(MainWindowTest, HumanSettingNeedsALoggedInDevice)
{
    const struct { const char* name; QTreeWidgetItem* item; const char* text; } rows[] = {
        {"nothing selected", nullptr, "No device selected!"},
        {"a group", group("A"), "No device selected!"},
        {"a device that cannot log in", group("B")->child(0), "Fail to login ir device!"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        tree()->setCurrentItem(r.item);
        MessageBoxCatcher boxes;
        window->form()->buttonCruise->click();
        EXPECT_EQ(boxes.seen, QStringList({QStringLiteral("Humanbody setting / ") + QString::fromLatin1(r.text)}));
        EXPECT_FALSE(window->form()->buttonCruise->isChecked());
    }
}

// The program's style sheet on the application while the guard lives.
struct ProgramStyle {
    ProgramStyle() { Startup::loadStyleSheet(*qApp); }
    ~ProgramStyle() { qApp->setStyleSheet(QString()); }
};

TEST_F(MainWindowTest, DevicePanelButtonsShowTheirWholeTexts)
{
    ProgramStyle style;
    window->resize(1280, 800);
    window->show();
    QCoreApplication::processEvents();
    auto* ui = window->form();
    EXPECT_EQ(ui->leftPanel->width(), 220);
    for (QToolButton* b : {ui->buttonAddDevice, ui->buttonEditDevice, ui->buttonDelNode}) {
        // A button narrower than it asks for draws its text elided ("M…y").
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_GE(b->height(), 36);
    }
}

TEST_F(MainWindowTest, EmptyLiveViewKeepsTheDarkBackground)
{
    ProgramStyle style;
    // No device reaches the live view, however soon the start sequence runs after the window shows.
    for (const CameraConfigPtr& c : DeviceRegistry::instance().devices())
        DeviceRegistry::instance().remove(c->group, c->name);
    window->resize(1280, 800);
    window->show();
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window->previews()->containerCount(), 0);
    // As the window shows it: the view paints nothing of its own where no panel lies (the cells' area, left of
    // the statistics panel and above the gallery), so what is behind it shows.
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QWidget* view = window->previews()->findChild<QWidget*>(QStringLiteral("displayArea"));
    ASSERT_TRUE(view);
    ASSERT_GT(view->width(), 100);
    ASSERT_GT(view->height(), 100);
    const QColor panel = shot.pixelColor(window->form()->leftPanel->mapTo(window.get(), QPoint(5, 5)));
    for (const QPoint& p : {QPoint(view->width() / 2, view->height() / 2), QPoint(3, 3),
                            QPoint(view->width() - 4, view->height() - 4)})
        EXPECT_EQ(shot.pixelColor(view->mapTo(window.get(), p)), panel) << p.x() << "," << p.y();
    EXPECT_EQ(panel, QColor(60, 60, 60));
}

TEST_F(MainWindowTest, StartupProblemsAreToldOnceWhenTheWindowFirstShows)
{
    const QString kept = QStringLiteral("Storage/Local/group_cfg.json.damaged-20260101-000000");
    StartupNotices::add(StartupNotices::Kind::ConfigKept, kept);
    StartupNotices::add(StartupNotices::Kind::PasswordsKept, QStringLiteral("Storage/Local/secret.key"));
    window->show();
    QCoreApplication::processEvents();
    const auto boxes = window->findChildren<QMessageBox*>("startupNotice");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    // Never in the way of the window or of a requested exit.
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes[0]->text().contains(kept));
    EXPECT_TRUE(boxes[0]->text().contains("Storage/Local/secret.key"));
    boxes[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->showMinimized();
    window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->findChildren<QMessageBox*>("startupNotice").isEmpty());
}

// What the user is told when records stop being stored, or lose their pictures: the database's storing
// listener and the picture notice reach the window's one box and the alarm log strip. A disk that comes and
// goes keeps one box, showing the latest change, and the strip keeps the newest notices only.
TEST_F(MainWindowTest, StoringChangesReachOneBoxAndABoundedStripHoweverOftenTheDiskComesAndGoes)
{
    auto db = std::make_shared<DatabaseManager>(
        std::make_shared<DBImpl>(QDir::current().filePath("notices.db"), QStringLiteral("notices")));
    Startup::installStoringNotices(*db);
    auto* strip = window->findChild<LogWidget*>();
    ASSERT_NE(strip, nullptr);
    strip->setDatabase(db);
    window->show();
    QCoreApplication::processEvents();
    auto stripLines = [&] {
        const QString text = strip->findChild<QTextEdit*>("textEdit")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    };
    auto boxes = [&] { return window->findChildren<QMessageBox*>("recordStorageNotice"); };
    auto storing = [&](bool on) {
        std::lock_guard<std::mutex> l(db->mutex);
        db->noteStoring(on);
    };

    struct Case {
        const char* what;
        std::function<void(bool)> change;
        const char* failing;
        const char* back;
    };
    const Case cases[] = {
        {"database", storing, "Records cannot be stored in", "Records are stored again in"},
        {"pictures",
         [](bool on) { RecordFiles::note(QStringLiteral("/data/cam(1)"), on, QStringLiteral("/data/cam(1)/2026.12")); },
         "Record pictures cannot be written in /data/cam(1)/2026.12", "Record pictures are written again in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(false);
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_TRUE(boxes()[0]->isVisible());
        EXPECT_FALSE(boxes()[0]->isModal());
        EXPECT_TRUE(boxes()[0]->text().contains(c.failing)) << boxes()[0]->text().toStdString();
        ASSERT_FALSE(stripLines().isEmpty());
        EXPECT_TRUE(stripLines().last().contains(c.failing)) << stripLines().last().toStdString();
        EXPECT_TRUE(strip->isVisible()) << "a hidden strip shows itself";
        strip->hide();

        for (int i = 0; i < 15; ++i) {
            c.change(true);
            c.change(false);
        }
        c.change(true);
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes().size(), 1) << "one box, however often it changed";
        EXPECT_TRUE(boxes()[0]->text().contains(c.back)) << boxes()[0]->text().toStdString();
        EXPECT_TRUE(stripLines().last().contains(c.back));
        EXPECT_EQ(stripLines().size(), LogWidget::kKeptNotices);
        boxes()[0]->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(boxes().isEmpty());
    }
    db->setStoringListener({});
    strip->setDatabase(nullptr);
}

// A new records database, started because the one found was damaged and kept aside (at start, or by the check
// while the program runs), is in the alarm log strip as every other storing notice is, not in a box only: a
// hidden strip shows itself, as for every other storing problem (the records before are no longer there).
TEST_F(MainWindowTest, ANewDatabaseStartedInPlaceOfADamagedOneIsInTheStripToo)
{
    auto* strip = window->findChild<LogWidget*>();
    ASSERT_NE(strip, nullptr);
    auto stripText = [&] { return strip->findChild<QTextEdit*>("textEdit")->toPlainText(); };
    StartupNotices::add(StartupNotices::Kind::DatabaseKept, QStringLiteral("Storage/Data/data.db.damaged-1"));
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stripText().contains("The records database could not be used; it is kept as "
                                     "Storage/Data/data.db.damaged-1 and a new one was started."))
        << stripText().toStdString();
    EXPECT_TRUE(strip->isVisible()) << "the strip stays hidden, the user sees only a box";
    strip->hide();
    emit mySignal->signalRecordStorageChanged(true, "Storage/Data/data.db", "Storage/Data/data.db.damaged-2",
                                              MySignal::StoredAgain);
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip->isVisible());
    const QStringList lines = stripText().split('\n');
    EXPECT_TRUE(lines.last().contains("it is kept as Storage/Data/data.db.damaged-2 and a new one was started"))
        << lines.last().toStdString();
    EXPECT_FALSE(stripText().contains("Records are stored again")) << "a new file is no file stored in again";
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        box->close();
}

// Why records stopped, in the user's words: a database file removed while the program runs is told as gone,
// not as a full disk, and the new file that takes its place is told as new, not as "stored again".
TEST_F(MainWindowTest, AGoneDatabaseAndTheNewOneThatTakesItsPlaceAreToldAsSuch)
{
    const QString file = QDir::current().filePath("gone.db");
    auto db = std::make_shared<DatabaseManager>(std::make_shared<DBImpl>(file, QStringLiteral("gone")));
    static std::atomic<int64_t> now{0};
    db->setClock([] { return now.load(); });
    Startup::installStoringNotices(*db);
    auto* strip = window->findChild<LogWidget*>();
    ASSERT_NE(strip, nullptr);
    window->show();
    auto box = [&] {
        QCoreApplication::processEvents();
        const auto boxes = window->findChildren<QMessageBox*>("recordStorageNotice");
        return boxes.isEmpty() ? QString() : boxes[0]->text();
    };
    auto lastLine = [&] { return strip->findChild<QTextEdit*>("textEdit")->toPlainText().split('\n').last(); };
    // A record as the writer's thread stores it: checked, opened again when due, noted.
    auto record = [&] {
        std::thread([&] {
            std::lock_guard<std::mutex> l(db->mutex);
            db->noteStoring(db->readyForRecords());
        }).join();
    };

    ASSERT_TRUE(QFile::remove(file));
    record();
    EXPECT_TRUE(box().contains("is gone or was replaced")) << box().toStdString();
    EXPECT_FALSE(box().contains("disk is full"));
    EXPECT_TRUE(lastLine().contains("gone.db is gone or was replaced")) << lastLine().toStdString();

    now += DatabaseManager::kReopenIntervalMs;
    strip->hide();
    record();
    EXPECT_TRUE(box().contains("was gone. A new one was started")) << box().toStdString();
    EXPECT_TRUE(lastLine().contains("a new records database was started")) << lastLine().toStdString();
    EXPECT_TRUE(strip->isVisible()) << "a new database, without the records before, is told in a hidden strip";
    EXPECT_TRUE(QFile::exists(file));
    db->setStoringListener({});
}

} // namespace
