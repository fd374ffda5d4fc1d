#pragma once
// The read-only strip of alarms raised since the program started: at most the 20 newest rows of the
// database's alarm log, oldest of them first, refreshed whenever the strip is shown (and on
// MySignal::signalNewAlarmLogNotify). Below them the alarm outputs' problems (an alarm sound file that
// cannot play), each told once: the strip is shown when one arrives. GUI thread only.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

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

    // The problem lines below the alarms.
    QStringList notices() const { return m_notices; }

public slots:
    void slotNewAlarmLogNotify();
    void slotAlarmSoundFailed(QString path, QString reason);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::LogWidget* ui;
    QString m_startTime;
    QStringList m_notices;
    std::shared_ptr<DatabaseManager> m_database;
};
