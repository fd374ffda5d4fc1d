#pragma once
// Steps of the program's start-up and shutdown, in the order main runs them.
#include <QStringList>

class DatabaseManager;
class QApplication;
class QTranslator;

namespace Startup {

// Why a start cannot go on: a text of the translation context "Startup" and its arguments, translated by the
// translators installed when it is read.
struct Refusal {
    const char* source = nullptr;
    QStringList arguments;
    QString text() const;
};

// Before anything is written: an installed program (Installation.h) makes its data folder and works in it
// from now on, and names it to the camera SDK as the folder of its address files unless BRX_CONFIG_DIR names
// one already; a program that is not installed stays in the folder it was started in. False, with the reason
// in `refusal`, when the data folder cannot be made or entered.
bool enterDataFolder(Refusal& refusal);
// Takes the working folder's Storage/ for this station (StationLock.h). False, with the reason in `refusal`,
// when another running station holds it, it cannot be made or held, or its lock file is a link or not one.
bool lockStorage(Refusal& refusal);
// Takes the records' folders (Storage/Data wherever it leads, and the folder of the database file) for this
// station, once the folders are made and before anything is stored there. False, with the reason in `refusal`,
// when another running station holds one of them, even through a Storage/ of its own, or it cannot be held.
bool lockRecords(Refusal& refusal);
// A start that cannot go on: `refusal` on the standard error stream and, where there is a screen to show it
// on, as showRefusal does. Touches no file.
void refuseStart(int& argc, char** argv, const Refusal& refusal);
// `refusal` in a message box, in the language of the station's configuration file (read, not loaded), until
// the user closes it or a stop is asked for.
void showRefusal(QApplication& app, const Refusal& refusal);

// Storage/Local, Storage/Model, Storage/Data under the working folder, each only when missing;
// a failure for Local or Model stops the later ones.
void createStorageFolders();
// Temporary files of writes killed part way (an interrupted configuration save) are removed from
// Storage/Local, once their writer is gone, as the data folder's are.
void removeLeftovers();
// The rotating file logger Storage/Local/log.txt in appLogger.
void createLogger();
// Opens the records database and installs its temperature converter.
void openDatabase();
// What a record stores is what the screen showed: in the inner-body mode (temperatureMode 1, read at each
// record) the under-arm estimate of the measured forehead, else the measured value.
// (Built with the records database only.)
void installTemperatureConverter(DatabaseManager& database);
// Each change of the database's storing state reaches the main window's box and the alarm log strip
// (MySignal::signalRecordStorageChanged, on the GUI thread). (Built with the records database only.)
void installStoringNotices(DatabaseManager& database);
// What the record writer holds waiting, and why, reaches them the same way (MySignal::signalRecordsWaiting);
// `database` names the records file in the notices. (Built with the records database only.)
void installWaitingNotices(const QString& database);
// Asks the enabled alarm light to open on its own thread, and returns at once.
void openAlarmLight();
// Sets the application style sheet; field hints (placeholders) keep a grey apart from typed text. An installed
// program takes Storage/Local/dark.css, else the installation's shared one, else its own; any other takes
// its own.
void loadStyleSheet(QApplication& app);
// Chinese pair for appLanguage 0, English pair otherwise; the second installed is searched first.
void installTranslators(QApplication& app, QTranslator& first, QTranslator& second);
// The same for the language given (0 Chinese, any other value English).
void installTranslators(QApplication& app, QTranslator& first, QTranslator& second, int language);
// The scale in which the dialogs and the configuration loader compare inner-body bands with surface readings:
// the camera SDK's estimate at any camera reference, starting from the one a channel has before its camera's
// first frame. Before the device registry loads.
void installSurfaceScale();
// The alarm outputs, the storage housekeeping, the detector and view makers; installSurfaceScale.
void startServices();
void updateLastLogin();

} // namespace Startup
