// Pyrosight: start-up, event loop and shutdown of the desktop program.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "MainWindow.h"
#include "Startup.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTranslator>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT close the main window as a confirmed exit, so the configuration is written.
void watchTermination(MainWindow& window)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        window.closeWithoutAsking();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    Startup::createStorageFolders();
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
        watchTermination(window);
        window.showMaximized();
        code = app.exec();

        Startup::updateLastLogin();
        appLogger->info("Application exit.");
    }
    return code;
}
