/*
 * Shows alarm photos as tiles above four action buttons, and runs those actions on the selected
 * device's records. Signals from mySignal bring in the selected ids, the photos and the notice of
 * a reset; the buttons go out through function hooks that the constructor fills with defaults. A
 * reset comes full circle: the click deletes the records, then emits a signal that this same panel
 * receives, and only that slot removes tiles. The ids stay at -1 until a selection arrives, so
 * code that uses them must cope with negative values.
 */
#include "ObjectStatisticWidget.h"

#include "AppSettings.h"
#include "zidevu/Logger.h"
#include "MySignal.h"
#include "ObjectCounterWidget.h"
#include "PhotoGallery.h"
#include "PhotoTemp.h"
#include "DeviceRegistry.h"
#include "Util.h"
#include "database_manager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The object name is part of the wiring: connectSlotsByName pairs btnReset, for example, with
// on_btnReset_clicked. Renaming a button without its slot leaves the button dead, with no compile
// error.
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setStyleSheet(QStringLiteral("QPushButton:hover {\nbackground-color: rgb(128, 128,128);\n}"));
    return b;
}

} // namespace

ObjectStatisticWidget::ObjectStatisticWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ObjectStatisticWidget"));
    setWindowTitle(tr("Human statistic"));
    resize(210, 660);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Equal minimum and maximum pin the width at 210, while the height stays free for the gallery.
    setMinimumWidth(210);
    setMaximumWidth(210);
    // The rule has no selector, so child widgets inherit this ground unless they set their own.
    setStyleSheet(QStringLiteral("background-color: rgb(100, 100, 100);"));

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* title = new QHBoxLayout;
    title->setObjectName(QStringLiteral("horizontalLayout"));
    auto* label = new QLabel(tr("Alarm info"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setMinimumHeight(24);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromUtf8(
        "font: 75 16pt \"隶书\";\nbackground-color: rgb(200, 200, 200);\ncolor: rgb(255, 0, 0);"));
    title->addWidget(label);
    grid->addLayout(title, 0, 1);

    photoWidget = new PhotoGallery(this);
    photoWidget->setObjectName(QStringLiteral("photoWidget"));
    photoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(photoWidget, 2, 0, 1, 4);

    auto* buttons = new QVBoxLayout;
    buttons->setObjectName(QStringLiteral("verticalLayout"));
    buttons->setSpacing(2);
    auto* row1 = new QHBoxLayout;
    row1->setObjectName(QStringLiteral("horizontalLayout_8"));
    row1->addWidget(button(this, "btnDataList", tr("Show data")));
    row1->addWidget(button(this, "btnChart", tr("Show chart")));
    auto* row2 = new QHBoxLayout;
    row2->setObjectName(QStringLiteral("horizontalLayout_10"));
    row2->addWidget(button(this, "btnImageFolder", tr("Image folder")));
    row2->addWidget(button(this, "btnReset", tr("Reset")));
    buttons->addLayout(row1);
    buttons->addLayout(row2);
    grid->addLayout(buttons, 3, 0, 1, 4);
    // Must come after the buttons exist as named children of this panel, since it looks them up
    // once; a button added later would not be connected.
    QMetaObject::connectSlotsByName(this);

    photoWidget->setLayoutOptions(GalleryLayout{1, 15, 5, 5, 5, 0, QSize(5, 5)});

    // Anything but Ok counts as a refusal, so closing the box deletes nothing.
    confirmReset = [this] {
        return Util::messageBox(Util::kUntilClosed, tr("Clear statistic data"), resetQuestion(), QMessageBox::Warning,
                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    notice = [this](const QString& title, const QString& text) {
        Util::messageBox(Util::kUntilClosed, title, text, QMessageBox::Warning, QMessageBox::Ok, window());
    };
    openFolder = [this](const QString& path) {
        // The answer may come long after the click, when the panel is already gone; the guarded
        // pointer then reads null and no box is raised.
        QPointer<ObjectStatisticWidget> self(this);
        openInFileManager(path, [self, path](bool shown) {
            if (!shown && self)
                self->tellFolderPath(path);
        });
    };
    // Boxes are owned by the main window: under this panel they would take its dark ground behind black text.
    openHistory = [this](int mode, int deviceId, int language) {
        // The result is dropped here because openHistoryViewer itself tells the user when the
        // viewer is missing.
        openHistoryViewer(mode, deviceId, language, window());
    };

    connect(mySignal, &MySignal::signalCurrentDisplayContainerChanged, this,
            &ObjectStatisticWidget::slotCurrentDisplayContainerChanged);
    connect(mySignal, &MySignal::signalNotifyCurrentSelDbId, this, &ObjectStatisticWidget::slotNotifyCurrentSelDbId);
    connect(mySignal, &MySignal::signalAddOrUpdatePhotoInAlarmGallery, this,
            &ObjectStatisticWidget::slotAddOrUpdatePhotoToAlarmGallery);
    connect(mySignal, &MySignal::signalResetDetectContents, this, &ObjectStatisticWidget::slotResetDetectContents);
}

// Falls back to the shared instance at first use, so a database given through setDatabase before
// that is the one used.
DatabaseManager& ObjectStatisticWidget::db()
{
    if (!m_db)
        m_db = DatabaseManager::instance();
    return *m_db;
}

void ObjectStatisticWidget::slotCurrentDisplayContainerChanged() {}

QString ObjectStatisticWidget::resetQuestion() const
{
    // The records cleared are the selected device's: the question says whose.
    const DeviceRegistry& reg = DeviceRegistry::instance();
    // An unnamed device is called by its group: with an empty name and the group "Hall", the
    // question speaks of the records of Hall.
    const QString device = reg.currentName().isEmpty() ? reg.currentGroup() : reg.currentName();
    return tr("Are you sure to clear statistic data? After do that, data can't be recovered.") +
           QLatin1Char('\n') + tr("Today's records of %1 will be deleted.").arg(device);
}

void ObjectStatisticWidget::slotNotifyCurrentSelDbId(int deviceId, int presetId)
{
    m_deviceId = deviceId;
    m_presetId = presetId;
}

void ObjectStatisticWidget::slotAddOrUpdatePhotoToAlarmGallery(QString sn, qlonglong id, QImage image, int temp,
                                                               int isAlarm, QString date, QString time)
{
    const PhotoInfo info{sn, id, temp, isAlarm, date, time};
    // Serial and id together identify a tile, so a repeated notice for the same track refreshes
    // its picture instead of adding a second one. The pointer stays null after an add, which is
    // how the log line below tells "entry" from "updated".
    PhotoTemp* tile = photoWidget->findPhoto(sn, id);
    if (tile)
        tile->setPhoto(image, info);
    else
        photoWidget->addPhoto(new PhotoTemp(image, info, true));
    // What the person at the desk was shown, for the record.
    zidevu::logInfo("Alarm list %s: %s track %lld, %d mC.", tile ? "updated" : "entry", sn.toUtf8().constData(),
                    id, temp);
}

void ObjectStatisticWidget::slotResetDetectContents(int deviceId, int)
{
    if (deviceId < 0)
        return;  // nothing was deleted
    const DeviceRegistry& reg = DeviceRegistry::instance();
    // The serial number comes from the registry's current selection, not from the id in the
    // signal. If the registry has no such camera, the list stays as it is.
    if (const CameraConfigPtr c = reg.find(reg.currentGroup(), reg.currentName()))
        photoWidget->removeCamera(c->irSerialNum);
}

void ObjectStatisticWidget::on_btnDataList_clicked()
{
    // The language is read at each click, so a changed setting reaches the next viewer started.
    openHistory(1, m_deviceId, AppSettings::instance().appLanguage);
}

void ObjectStatisticWidget::on_btnChart_clicked()
{
    openHistory(2, m_deviceId, AppSettings::instance().appLanguage);
}

// Checks the program file before starting it; true means only that the start was requested, not
// that the viewer is running.
bool ObjectStatisticWidget::openHistoryViewer(int mode, int deviceId, int language, QWidget* parent)
{
    const QString viewer = Util::historyViewerPath();
    const QFileInfo program(viewer);
    if (!program.isFile() || !program.isExecutable()) {
        zidevu::logWarn("The history viewer is not installed: %s not found.",
                        QDir::toNativeSeparators(viewer).toUtf8().constData());
        Util::messageBox(Util::kUntilClosed, tr("History data"),
                         tr("The history viewer is not installed: %1 was not found.\n"
                            "It is a separate program that reads the records database; it is not part of "
                            "this system.").arg(QDir::toNativeSeparators(viewer)),
                         QMessageBox::Information, QMessageBox::Ok, parent);
        return false;
    }
    Util::openHistoryData(mode, deviceId, language);
    return true;
}

QString ObjectStatisticWidget::imageFolder()
{
    QDir dir(Util::absolutePath(QStringLiteral("Storage/Data")));
    DbDevice device;
    // With no device selected the database is not asked at all. After a failed lookup the record
    // is emptied again, so the folder search gets no leftover serial or name.
    if (m_deviceId < 0 || !db().findDeviceById(m_deviceId, device))
        device = DbDevice();
    const QString folder = findDeviceFolder(dir.absolutePath(), device.serial_number, device.name);
    if (folder.isEmpty())
        return QString();
    dir.cd(folder);
    // Sorted by name, the last entry is the newest only while folder names sort in date order, as
    // 202401 does before 202402. A device folder without subfolders is returned itself.
    const QStringList months = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (!months.isEmpty())
        dir.cd(months.last());
    return dir.absolutePath();
}

void ObjectStatisticWidget::tellFolderPath(const QString& path)
{
    zidevu::logWarn("No file manager opened %s.", QDir::toNativeSeparators(path).toUtf8().constData());
    Util::messageBox(Util::kUntilClosed, tr("Image folder"),
                     tr("No file manager could open the image folder. The images are in:\n%1")
                         .arg(QDir::toNativeSeparators(path)),
                     QMessageBox::Information, QMessageBox::Ok, window());
}

// Calls done once per request, but at different times: before returning when Qt opens the folder
// itself, or later from the event loop when xdg-open is used. Callers must be ready for both.
void ObjectStatisticWidget::openInFileManager(const QString& path, const std::function<void(bool)>& done)
{
    // The desktop's opener runs on its own and tells by its exit status whether anything showed the folder.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
        return;
    }
    auto* process = new QProcess;  // owned by no window: closing one must not end the file manager
    // The lambdas hold their own copy of done, because the caller's reference is gone by the time
    // the process ends. The process is released with deleteLater since it is still emitting its
    // signal here.
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            [process, done](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                // Both conditions count: a crash, or an exit code such as 4, reports false.
                done(status == QProcess::NormalExit && code == 0);
            });
    connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
        // A process that failed to start never emits finished, so it is answered here. Other
        // errors are left alone: a crash also emits finished, and handling it twice would call
        // done twice.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        done(false);
    });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The path travels as one list element, so spaces in it need no quoting. Both handlers are
    // connected before this call so that no early failure is missed.
    process->start(opener, {path});
}

void ObjectStatisticWidget::on_btnImageFolder_clicked()
{
    const QString folder = imageFolder();
    if (!folder.isEmpty())
        openFolder(folder);
}

void ObjectStatisticWidget::on_btnReset_clicked()
{
    if (!confirmReset())
        return;
    // Taken after the answer: a question opened at 23:59 and confirmed at 00:01 clears the new
    // day, not the one before.
    const TodayRange day = TodayRange::now();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool deleted = db().deleteRecords(m_deviceId, m_presetId, day.from, day.to);
    // Restored before any message box opens, which would otherwise show the wait cursor; each
    // override needs its own restore.
    QApplication::restoreOverrideCursor();
    // The counters and galleries show what the database holds: nothing is cleared that was not deleted.
    if (!deleted) {
        // Asked straight after the failed delete, before another database call can change what the
        // last failure was.
        const bool busy = db().lastFailureBusy();
        zidevu::logWarn("Fail to reset human statistic%s.", busy ? " (the database is busy)" : "");
        notice(tr("Clear statistic data"),
               busy ? tr("The database is busy at the moment; nothing was cleared. Please try again.")
                    : tr("Fail to clear the statistic data; nothing was cleared."));
        return;
    }
    // Sent only after a successful delete; the panel's own slotResetDetectContents hangs on it
    // too.
    emit mySignal->signalResetDetectContents(m_deviceId, m_presetId);
    zidevu::logInfo("User reset human statistic.");
}

// A plain QWidget subclass does not draw its style sheet background by itself, so the ground is
// filled here; keep the colour equal to the constructor's.
void ObjectStatisticWidget::paintEvent(QPaintEvent*)
{
    PhotoTemp::fillWidget(this, QColor(100, 100, 100));
}
