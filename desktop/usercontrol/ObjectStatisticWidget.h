#pragma once
// The "Human statistic" side panel of the live view: a column of the latest people who raised an alarm,
// and the actions on the selected device's records: the history viewer's data list and chart, the
// snapshot folder, and clearing today's records. GUI thread only.
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class DatabaseManager;
class PhotoGallery;
class QPushButton;

class ObjectStatisticWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObjectStatisticWidget(QWidget* parent = nullptr);

    void setDatabase(std::shared_ptr<DatabaseManager> db) { m_db = std::move(db); }
    PhotoGallery* alarmGallery() const { return photoWidget; }
    int deviceId() const { return m_deviceId; }
    int presetId() const { return m_presetId; }

    // The folder "Image folder" opens: the selected device's newest month folder, else the first device
    // folder's; empty when Storage/Data has no folder.
    QString imageFolder();
    // Opens `path` with the desktop's file manager; `done` learns, on the GUI thread, whether one showed
    // it. The panel's "Image folder" tells the user the path when none did.
    static void openInFileManager(const QString& path, const std::function<void(bool)>& done);

    // Hooks for the outside world (tests replace them): the reset question (default: a box that rejects
    // itself after 5 s), a message (default: a box that stays until closed), opening a folder, and starting the history viewer (mode, device id,
    // language).
    std::function<bool()> confirmReset;
    // The reset question's text, naming the selected device whose records it clears.
    QString resetQuestion() const;
    std::function<void(const QString& title, const QString& text)> notice;
    std::function<void(const QString&)> openFolder;
    std::function<void(int, int, int)> openHistory;

    // Starts the outside history viewer (mode 0 from the main window, 1 data list, 2 chart). It is a
    // separate program, not part of this system: where it is not installed the user is told so, naming
    // the program that is missing, the problem is logged, and the result is false.
    static bool openHistoryViewer(int mode, int deviceId, int language, QWidget* parent);

public slots:
    void slotCurrentDisplayContainerChanged();
    void slotNotifyCurrentSelDbId(int deviceId, int presetId);
    void slotAddOrUpdatePhotoToAlarmGallery(QString sn, qlonglong id, QImage image, int temp, int isAlarm,
                                            QString date, QString time);
    // Today's records of the selected device were deleted: its alarm list entries go, the other cameras' stay.
    void slotResetDetectContents(int deviceId, int presetId);

private slots:
    void on_btnDataList_clicked();
    void on_btnChart_clicked();
    void on_btnImageFolder_clicked();
    void on_btnReset_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DatabaseManager& db();
    void tellFolderPath(const QString& path);

    PhotoGallery* photoWidget;
    int m_deviceId = -1;
    int m_presetId = -1;
    std::shared_ptr<DatabaseManager> m_db;
};
