#include "Startup.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "Eelight.h"
#include "FileHelpers.h"
#include "MySignal.h"
#include "ScreeningValues.h"
#include "StartupNotices.h"
#include "StorageManager.h"
#include "VyraFaceDetector.h"
#include "channel/thermal/brxircontrol.h"
#include "liveview/brxirwidget.h"
#include "liveview/brxviswidget.h"
#include "channel/thermal/cbrxdevice.h"
#include "liveview/towerviswidget.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <QTranslator>

#ifdef PYRO_HAVE_DATABASE
#include "database_manager.h"
#endif

namespace Startup {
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
    if (!s.eelinkEnabled)
        return;
    if (!Eelight::instance()->open(s.eelink))
        zidevu::logInfo("Fail to open eelight device for %s", s.eelink.portName.toUtf8().constData());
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
    QFile f(QStringLiteral(":/res/qss/dark.css"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    const int nul = bytes.indexOf('\0');
    app.setStyleSheet(QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul)));
    f.close();
}

void installTranslators(QApplication& app, QTranslator& first, QTranslator& second)
{
    if (AppSettings::instance().appLanguage != 0) {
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
        [](int innerBody) { return foreheadForUnderArmTemp(CBrxDevice::kDefaultReference, innerBody); });
}

void startServices()
{
    AlarmOutEventLoop::instance();
    installSurfaceScale();
#ifdef PYRO_HAVE_DATABASE
    installStoringNotices(*DatabaseManager::instance());
#endif
    // Scans Storage/Data now, so the first saved file already finds the totals.
    StorageManager::instance();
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
