#pragma once
// Steps of the program's start-up and shutdown, in the order main runs them.
class DatabaseManager;
class QApplication;
class QTranslator;

namespace Startup {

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
void openAlarmLight();
// Sets the application style sheet; field hints (placeholders) keep a grey apart from typed text.
void loadStyleSheet(QApplication& app);
// Chinese pair for appLanguage 0, English pair otherwise; the second installed is searched first.
void installTranslators(QApplication& app, QTranslator& first, QTranslator& second);
// The scale in which the dialogs and the configuration loader compare inner-body bands with surface readings:
// the camera SDK's estimate at the reference a channel has before its camera's first frame. Before the
// device registry loads.
void installSurfaceScale();
// The alarm outputs, the storage housekeeping, the detector and view makers; installSurfaceScale.
void startServices();
void updateLastLogin();

} // namespace Startup
