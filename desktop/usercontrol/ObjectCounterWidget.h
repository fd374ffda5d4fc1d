#pragma once
// The daily counter bar of the gallery page: people screened today and how many of them raised an alarm,
// for the device selected in the main window. Read from the database on a selection and after local
// midnight and when a new database is started; in between every record the selected device announces adds to
// it. GUI thread only.
#include <QString>
#include <QWidget>

#include <memory>

class DatabaseManager;
class QTextEdit;

class ObjectCounterWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObjectCounterWidget(QWidget* parent = nullptr);

    // The records database (default: the process-wide one, taken at first use).
    void setDatabase(std::shared_ptr<DatabaseManager> db) { m_db = std::move(db); }

    void resetCounts();
    void refreshFromDatabase();

    int detectCount() const { return m_detectCount; }
    int alarmCount() const { return m_alarmCount; }
    QString detectText() const;
    QString alarmText() const;

public slots:
    void slotCurrentDisplayContainerChanged();
    void slotNotifyCurrentSelDbId(int deviceId, int presetId);
    void slotNotifyDetectedObject(QString group, QString name, QString serialNum, int alarmLevel);
    // A new database was started (the one in use was gone, or moved aside): counted from what it holds.
    void slotRecordStorageChanged(bool storing, QString database, QString keptAs, int change);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DatabaseManager& db();
    void showCounts();

    QTextEdit* textEditIn;
    QTextEdit* textEditAlarm;
    int m_detectCount = 0;
    int m_alarmCount = 0;
    int m_timerId = -1;
    QString m_lastTimeOfDay;
    int m_deviceId = -1;
    int m_presetId = -1;
    QString m_serial;  // of the selected device; notices of other devices do not count
    std::shared_ptr<DatabaseManager> m_db;
};

// Today's local day as the UTC range the record queries compare with.
struct TodayRange {
    QString from, to;
    static TodayRange now();
};
