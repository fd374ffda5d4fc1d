// Pyrosight: start-up, event loop and shutdown of the desktop program.
#include "AppSettings.h"
#include "CloudLink.h"
#include "CommandLine.h"
#include "DeviceRegistry.h"
#include "MainWindow.h"
#include "Startup.h"
#include "Termination.h"
#include "channel/thermal/linkattempt.h"
#include "records/recordwriter.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>

int main(int argc, char* argv[])
{
    Termination::install();
    // The command line is answered before anything is made: --help needs neither a folder nor a display.
    const CommandLine::Parsed command = CommandLine::parse(argc, argv);
    if (command.action != CommandLine::Action::Run) {
        const bool refused = command.action == CommandLine::Action::Refuse;
        std::fputs(command.text.toLocal8Bit().constData(), refused ? stderr : stdout);
        return refused ? 2 : 0;
    }
    // The folder to work in, and this station's hold on it, before the first file is written there.
    Startup::Refusal refusal;
    if (!Startup::enterDataFolder(refusal) || !Startup::lockStorage(refusal)) {
        Startup::refuseStart(argc, argv, refusal);
        return 1;
    }
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    Startup::createStorageFolders();
    if (!Startup::lockRecords(refusal)) {
        Startup::refuseStart(argc, argv, refusal);
        return 1;
    }
    Startup::removeLeftovers();
    Startup::createLogger();
    appLogger->info("Application start.");
    AppSettings::instance().load();
    // The Qt application exists before the database and the serial port, which need Qt's plug-ins.
    QApplication app(argc, argv);
    Startup::openDatabase();
    Startup::openAlarmLight();
    Startup::loadStyleSheet(app);
    Startup::startServices();
    QTranslator first;
    QTranslator second;
    Startup::installTranslators(app, first, second);
    DeviceRegistry::instance().load();

    int code = 0;
    {
        MainWindow window;
        Termination::closeOnRequest(window);
        if (Termination::requested()) {
            // Stopped while starting: end as a confirmed close would, without showing the window.
            window.closeWithoutAsking();
        } else {
            window.showMaximizedOnScreen();
            code = app.exec();
        }

        Startup::updateLastLogin();
    }
    // The channels stopped with the window; links they gave up end (unlinked, their SDK channels free) and the
    // records they handed over are stored before the database closes. The window is gone, so nothing waits on
    // the screen meanwhile. So does the cloud thread, which its last user only asked to end.
    LinkAttempt::waitForAll();
    CloudThread::waitForEnd();
    // Records that wait for a database another program has locked are given up after a while: the program
    // ends all the same (a disk that does not answer holds it until it does).
    if (!RecordWriter::instance().drain(RecordWriter::kExitWaitMs)) {
        zidevu::logError("Records still wait after %d ms; those that wait for a locked database are given up.",
                         RecordWriter::kExitWaitMs);
        RecordWriter::instance().giveUpWaiting();
        RecordWriter::instance().drain();
    }
    RecordWriter::instance().setWaitingListener({});
    // The configuration the close saved is on the disk before the process ends, unless the disk holds it past
    // the bound (the file then keeps what it held).
    if (!AppSettings::waitForWrites(AppSettings::kExitWaitMs))
        zidevu::logWarn("Config file not written within %d ms; the program ends without it.", AppSettings::kExitWaitMs);
    appLogger->info("Application exit.");
    return code;
}
