#pragma once
// The read-only strip of alarms raised since the program started: at most the 20 newest rows of the
// database's alarm log, oldest of them first, refreshed whenever the strip is shown (and on
// MySignal::signalNewAlarmLogNotify). Among them, in time order, the changes of the records storage, of the
// configuration file, of the alarm light's port and the cameras whose face detector did not start (the 20 newest
// of them: a disk that comes and goes does not grow the strip without end; a hidden strip is shown when records
// stop being stored, lose their pictures or go to a new database, when the settings cannot be saved, when the
// light cannot be used, or when a camera screens nobody); below
// them the alarm outputs' problems (an alarm sound that cannot play), each told once: the strip is shown when one
// arrives. GUI thread only.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class DatabaseManager;
struct DbAlarmLog;
namespace Ui {
class LogWidget;
}

class LogWidget : public QWidget {
    Q_OBJECT
public:
    explicit LogWidget(QWidget* parent = nullptr);
    ~LogWidget() override;

    // The database read; the process-wide one when none was set.
    void setDatabase(std::shared_ptr<DatabaseManager> database);
    // The local time the strip shows alarms from ("yyyy-MM-dd HH:mm:ss").
    QString startTime() const { return m_startTime; }
    void refresh();

    // One line of the strip for a row.
    static QString lineFor(const DbAlarmLog& log);

    // The strip's line for a change of the records storage, and of the records' picture files.
    static QString storageLine(const QString& time, bool storing, const QString& database, int change);
    static QString filesLine(const QString& time, bool written, const QString& folder);
    // A records database that could not be used, kept aside, and a new one started.
    static QString keptLine(const QString& time, const QString& keptAs);
    // What waiting records are told as (a MySignal::RecordsWaiting value; `endedWhy`: for WaitOver, the wait
    // that ended); in the strip with the time the wait began in front.
    static QString waitingText(int why, int records, int withoutPictures, int givenUp, const QString& database,
                               int endedWhy);
    // Another host answers in a camera's name: one line per camera, the latest count in it.
    static QString forgedLine(const QString& time, const QString& device, const QString& address, int count);
    // The configuration file could not be written (`reason`), or is written again.
    static QString configLine(const QString& time, bool written, const QString& path, const QString& reason);
    // The storing notices kept at most.
    static constexpr int kKeptNotices = 20;

public slots:
    void slotNewAlarmLogNotify();
    // Kept in the strip among the alarms, in time order, for the rest of the run.
    void slotRecordStorageChanged(bool storing, QString database, QString keptAs, int change);
    void slotRecordFilesChanged(bool written, QString folder);
    // One line while records wait, changed in place as their number changes, kept as it last was once
    // they no longer wait (then a line saying so).
    void slotRecordsWaiting(int why, int records, int withoutPictures, int givenUp, QString database);
    void slotConfigWritten(bool written, QString path, QString reason);
    void slotAlarmSoundFailed(QString path, QString reason);
    // The alarm light's port cannot be used (`problem`, shown: the strip is shown), or works again (empty).
    void slotAlarmLightChanged(QString port, QString problem);
    // A camera screens nobody (its face detector did not start): told among the alarms at every try, shown.
    void slotDetectorFailed(QString device, QString text);
    // A camera's face detector started: after a failure told, that it screens again (once).
    void slotDetectorStarted(QString device);
    void slotForgedAnswers(QString device, QString address, int count);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addNotice(const QString& time, const QString& line, bool problem);

    Ui::LogWidget* ui;
    QString m_startTime;
    std::shared_ptr<DatabaseManager> m_database;
    std::vector<std::pair<QString, QString>> m_notices;  // (local time text, line)
    std::vector<std::pair<QString, QString>> m_forgedLines;  // (camera's address, its line among the notices)
    QStringList m_soundProblems;                          // below every other line
    QString m_lightProblem;                               // the light's last problem told, empty while it works
    std::pair<QString, QString> m_waiting;                // the line of records that wait now (time, line)
    int m_waitingWhy = 0;                                 // why they wait (0: they do not)
    QStringList m_unscreened;                             // cameras told to screen nobody, until they screen
    bool m_followNewest = true;                           // the newest line is in view: keep it there
};
