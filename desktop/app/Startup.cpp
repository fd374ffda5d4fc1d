#include "Startup.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "Eelight.h"
#include "FileHelpers.h"
#include "Installation.h"
#include "MySignal.h"
#include "ScreeningValues.h"
#include "StartupNotices.h"
#include "StationLock.h"
#include "StorageManager.h"
#include "Termination.h"
#include "VyraFaceDetector.h"
#include "channel/thermal/brxircontrol.h"
#include "liveview/brxirwidget.h"
#include "liveview/brxviswidget.h"
#include "channel/thermal/cbrxdevice.h"
#include "liveview/towerviswidget.h"
#include "records/recordwriter.h"
#include "zidevu/Logger.h"

#include "PyrosightSDK.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

#ifdef PYRO_HAVE_DATABASE
#include "database_manager.h"
#endif

namespace Startup {
QString Refusal::text() const
{
    QString t = QCoreApplication::translate("Startup", source);
    for (const QString& a : arguments)
        t = t.arg(a);
    return t;
}

bool enterDataFolder(Refusal& refusal)
{
    if (!Installation::installed())
        return true;
    const QString folder = Installation::dataFolder();
    if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
        refusal = {QT_TRANSLATE_NOOP("Startup", "Cannot work in the data folder %1."),
                   {QDir::toNativeSeparators(folder)}};
        return false;
    }
    if (qEnvironmentVariableIsEmpty(BRX_CONFIG_DIR_VARIABLE))
        qputenv(BRX_CONFIG_DIR_VARIABLE, QFile::encodeName(folder));
    return true;
}

namespace {
// The refusal of a start whose folder another station holds, or that cannot be held. `held` and `heldBy` are
// the texts without and with the holder's name.
Refusal refusalFor(StationLock::Result result, const StationLock::Holder& holder, const QString& error,
                   const QString& folder, const char* held, const char* heldBy)
{
    if (result == StationLock::Result::Foreign)
        return {QT_TRANSLATE_NOOP("Startup", "The lock file %1 is a link or not a lock file of Pyrosight. Pyrosight "
                                             "leaves it as it is and does not run; remove it to start."),
                {QDir::toNativeSeparators(holder.folder)}};
    if (result == StationLock::Result::Unavailable)
        return {QT_TRANSLATE_NOOP("Startup", "Pyrosight cannot hold the folder %1 (%2) and does not run on it, "
                                             "since another copy could then run there too."),
                {QDir::toNativeSeparators(holder.folder), error}};
    if (holder.pid > 0)
        return {heldBy, {folder, QString::number(holder.pid), holder.host}};
    return {held, {folder}};
}
} // namespace

bool lockStorage(Refusal& refusal)
{
    StationLock::Holder holder;
    QString error;
    const StationLock::Result result = StationLock::take(&holder, &error);
    if (result == StationLock::Result::Taken)
        return true;
    refusal = refusalFor(result, holder, error, QDir::toNativeSeparators(QDir::currentPath()),
                         QT_TRANSLATE_NOOP("Startup", "Pyrosight already runs in %1. This copy ends and leaves the "
                                                      "folder to it."),
                         QT_TRANSLATE_NOOP("Startup", "Pyrosight already runs in %1 (process %2 on %3). This copy "
                                                      "ends and leaves the folder to it."));
    return false;
}

bool lockRecords(Refusal& refusal)
{
    StationLock::Holder holder;
    QString error;
    const StationLock::Result result = StationLock::takeRecords(&holder, &error);
    if (result == StationLock::Result::Taken)
        return true;
    refusal = refusalFor(result, holder, error, QDir::toNativeSeparators(holder.folder),
                         QT_TRANSLATE_NOOP("Startup", "Another Pyrosight already stores its records in %1. This copy "
                                                      "ends and leaves them to it."),
                         QT_TRANSLATE_NOOP("Startup", "Another Pyrosight already stores its records in %1 (process "
                                                      "%2 on %3). This copy ends and leaves them to it."));
    return false;
}

void refuseStart(int& argc, char** argv, const Refusal& refusal)
{
    // The standard error stream gets the untranslated text, as a log would.
    std::fprintf(stderr, "Pyrosight: %s\n", refusal.text().toLocal8Bit().constData());
    std::fflush(stderr);
    const bool screen = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!screen || Termination::requested())
        return;
    QApplication app(argc, argv);
    // A platform without a screen (offscreen, minimal) has nobody to read the box.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    showRefusal(app, refusal);
}

void showRefusal(QApplication& app, const Refusal& refusal)
{
    QTranslator first;
    QTranslator second;
    installTranslators(app, first, second, AppSettings::configuredLanguage());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pyrosight"), refusal.text(), QMessageBox::Ok);
    Termination::onRequest(box, [&box] { box.reject(); });
    box.exec();
}

void createStorageFolders()
{
    QDir dir(QDir::currentPath());
    for (const char* folder : {"Storage/Local", "Storage/Model", "Storage/Data"}) {
        const QString name = QString::fromLatin1(folder);
        if (dir.exists(name))
            continue;
        if (!dir.mkpath(name) && name != QLatin1String("Storage/Data"))
            return;
    }
}

void removeLeftovers()
{
    FileHelpers::removeAbandonedTemporaries(QStringLiteral("Storage/Local"));
}

void createLogger()
{
    appLogger = std::make_shared<zidevu::Logger>("Storage/Local/log.txt", "brennix", 2, 10485760, 3);
}

void openDatabase()
{
#ifdef PYRO_HAVE_DATABASE
    // The manager's own once-only holder keeps it to process exit. A second holder made here before the
    // first use would be destroyed after Qt SQL's connection list and crash the exit.
    const auto db = DatabaseManager::instance();
    if (!db->keptAside().isEmpty())
        StartupNotices::add(StartupNotices::Kind::DatabaseKept, db->keptAside());
    installTemperatureConverter(*db);
#endif
}

#ifdef PYRO_HAVE_DATABASE
void installStoringNotices(DatabaseManager& database)
{
    // Told on the GUI thread whatever thread found the change; a database that did not open is told now.
    database.setStoringNoticeListener([](const DatabaseManager::StoringNotice& n) {
        using Fault = DBAction::Fault;
        const int change = n.storing ? (n.startedAnew ? MySignal::StartedAnew : MySignal::StoredAgain)
            : n.why == Fault::Busy   ? MySignal::StoppedLocked
            : n.why == Fault::Gone   ? MySignal::StoppedGone
                                     : MySignal::StoppedDisk;
        const bool storing = n.storing;
        const QString db = n.database, kept = n.keptAs;
        QMetaObject::invokeMethod(
            mySignal, [=] { emit mySignal->signalRecordStorageChanged(storing, db, kept, change); },
            Qt::QueuedConnection);
    });
}

void installWaitingNotices(const QString& database)
{
    RecordWriter::instance().setWaitingListener([database, was = int(MySignal::WaitOver)](
                                                    const RecordWriter::Waiting& w) mutable {
        const int why = w.why == RecordWriter::Why::Locked     ? MySignal::WaitLocked
                        : w.why == RecordWriter::Why::NoAnswer ? MySignal::WaitNoAnswer
                                                               : MySignal::WaitOver;
        const int records = w.records, withoutPictures = w.withoutPictures, givenUp = w.givenUp;
        // The log has each change of why records wait (not of their count).
        if (why != was)
            zidevu::logWarn(why == MySignal::WaitLocked ? "Records wait: %s is locked by another program (%d wait)."
                            : why == MySignal::WaitNoAnswer ? "Records wait: the records disk does not answer (%s, %d wait)."
                                                            : "Records no longer wait (%s; %d still to store).",
                            database.toUtf8().constData(), records);
        was = why;
        QMetaObject::invokeMethod(
            mySignal,
            [=] { emit mySignal->signalRecordsWaiting(why, records, withoutPictures, givenUp, database); },
            Qt::QueuedConnection);
    });
}

void installTemperatureConverter(DatabaseManager& database)
{
    database.setTemperatureConverter([](int ambient, int measured) {
        return AppSettings::instance().temperatureMode == 1 ? estimateUnderArmTemp(ambient, measured) : measured;
    });
}
#endif

void openAlarmLight()
{
    const AppSettings& s = AppSettings::instance();
    // On the light's thread: a line that takes nothing would hold the window's first paint for seconds. A light
    // that does not open is logged as a warning with its reason and told in the alarm log strip (by the start-up
    // notices when it failed before the window showed, by the light when after); it is tried again while it is
    // wanted.
    if (s.eelinkEnabled)
        Eelight::instance()->openLater(s.eelink);
}

namespace {
// The style sheet paints a field's hint in the field's text colour, which makes the hint look typed in; once
// the style has polished a field, its hint is given a grey of its own.
class HintTint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the event before the widget's style polishes it: the tint follows it.
        if (event->type() == QEvent::Polish)
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, edit, [edit] {
                    QPalette p = edit->palette();
                    p.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
                    edit->setPalette(p);
                });
        return false;
    }
};
} // namespace

void loadStyleSheet(QApplication& app)
{
    if (!app.findChild<QObject*>(QStringLiteral("hintTint"), Qt::FindDirectChildrenOnly)) {
        auto* tint = new HintTint(&app);
        tint->setObjectName(QStringLiteral("hintTint"));
        app.installEventFilter(tint);
    }
    QString path = QStringLiteral(":/res/qss/dark.css");
    if (Installation::installed()) {
        const QString chosen = Installation::dataOrShared(QStringLiteral("Storage/Local/dark.css"));
        if (QFileInfo::exists(chosen))
            path = chosen;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    const int nul = bytes.indexOf('\0');
    app.setStyleSheet(QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul)));
    f.close();
}

void installTranslators(QApplication& app, QTranslator& first, QTranslator& second)
{
    installTranslators(app, first, second, AppSettings::instance().appLanguage);
}

void installTranslators(QApplication& app, QTranslator& first, QTranslator& second, int language)
{
    if (language != 0) {
        (void)first.load(QStringLiteral(":/res/language/tr_en.qm"));
        (void)second.load(QStringLiteral(":/res/language/widgets/tr_en.qm"));
    } else {
        (void)first.load(QStringLiteral(":/res/language/tr_zh.qm"));
        (void)second.load(QStringLiteral(":/res/language/widgets/tr_zh.qm"));
    }
    app.installTranslator(&first);
    app.installTranslator(&second);
}

void installSurfaceScale()
{
    ScreeningValues::setSurfaceScale(
        [](int reference, int innerBody) { return foreheadForUnderArmTemp(reference, innerBody); },
        CBrxDevice::kDefaultReference);
}

void startServices()
{
    AlarmOutEventLoop::instance();
    installSurfaceScale();
#ifdef PYRO_HAVE_DATABASE
    installStoringNotices(*DatabaseManager::instance());
    installWaitingNotices(DatabaseManager::instance()->databasePath());
#endif
    // Scans Storage/Data now, so the first saved file already finds the totals.
    StorageManager::instance();
#ifdef PYRO_HAVE_DATABASE
    // A station that ended while storing left that batch's pictures, which no record names.
    Storage::RecordNamesSource names;
    if (StationLock::leftByAnAbruptEnd())
        names = [](Storage::RecordNames& named) {
            return DatabaseManager::instance()->forEachRecordFiles([&named](const DbRecord& r) {
                for (const QString& file : {r.ir_filename, r.vis_filename, r.video_filename})
                    named.add(r.dir_name, file);
            });
        };
    StorageManager::instance()->sweepUnnamedLater(std::move(names));
#else
    StorageManager::instance()->sweepUnnamedLater(nullptr);
#endif
    // Record files saved while the program runs count at once, not at the next start.
    BrxIrControl::setFileSavedHook(
        [](const QString& path) { emit StorageManager::instance()->signalStorageChanged(path); });
    // Every thermal view's channel tracks faces with the facade's detector (the model under Storage/Model).
    BrxIrWidget::setDetectorMaker([] { return std::make_shared<VyraFaceDetector>(); });
    // A device with the maker's visible camera shows it beside or over its thermal picture.
    DisplayContainer::viewFactory().visible = &BrxVisWidget::build;
    // Devices fed through the cloud platform get the cloud-fed windows in their display cells.
    TowerViews::install(DisplayContainer::viewFactory());
}

void updateLastLogin()
{
#ifdef PYRO_HAVE_DATABASE
    DatabaseManager::instance()->updateLastLogin(AppSettings::instance().localUser);
#endif
}

} // namespace Startup
