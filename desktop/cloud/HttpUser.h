#pragma once
// HttpUser: the client of the cloud platform. Created and used on the GUI thread; all objects share the
// process-wide CloudSession. Waiting operations run a local event loop for at most waitLimitMs(); the others
// answer through a signal. Every request ends after a silence of the transfer time-out and every body is
// capped; every request but a file download also ends after a total time. A file download (a large file on a
// slow link needs longer) goes on while its body keeps coming at the floor rate on average, counted from the
// end of a grace time after its headers. The bodies of all replies in progress, of every HttpUser, share one
// budget of bytes (CloudSession::replyBudget); the reply that would pass it is ended and logged.
#include "CloudTypes.h"
#include "PackageParser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <memory>

class HttpUser : public QObject {
    Q_OBJECT
public:
    explicit HttpUser(QObject* parent = nullptr);

    // A login the platform accepts signs the process in (the settings' sign-in flag).
    bool login(const QString& name, const QString& password, const QString& address, int port, CloudUser& user);
    // Clears the session's cookies, the in-memory password and the sign-in flag whatever the platform answers.
    void logout(const QString& address, int port);
    // Not sent again while an earlier device-list request of this object is pending.
    void requestDeviceList(const QString& address, int port, const CloudUser& user);
    void requestFileList(const QString& address, int port, int deviceId);
    void requestFile(const QString& address, int port, int deviceId, const QString& fileName);
    void requestSnapshot(const QString& address, int port, int deviceId);
    bool getTransferInterval(const QString& address, int port, int deviceId, int& interval, int& unit,
                             QString& msg);
    bool getAlarmInterval(const QString& address, int port, int deviceId, int& interval, int& unit, QString& msg);
    bool setTransferInterval(const QString& address, int port, int deviceId, int seconds, QString& msg);
    bool setAlarmInterval(const QString& address, int port, int deviceId, int seconds, QString& msg);
    // Logs in again with the settings; one relogin at a time in the process.
    bool relogin();

    // Limits (tests shorten them): the wait of a waiting operation, the transfer time-out (silence), the
    // total time of a request other than a file download, the body cap, a download's floor rate and the grace
    // time before it applies.
    void setWaitLimitMs(int ms) { m_waitMs = ms; }
    void setTransferTimeoutMs(int ms) { m_transferMs = ms; }
    void setTotalTimeoutMs(int ms) { m_totalMs = ms; }
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    void setDownloadFloor(qint64 bytesPerSecond, int graceMs)
    {
        m_floorRate = bytesPerSecond;
        m_floorGraceMs = graceMs;
    }
    static constexpr int kWaitMs = 10000;
    static constexpr int kTotalMs = 60000;
    static constexpr qint64 kBodyLimit = 64ll * 1024 * 1024;
    static constexpr qint64 kFloorRate = 4096;
    static constexpr int kFloorGraceMs = 30000;

signals:
    void signalRefreshDevicesFromCloud(QList<DjangoDevice> devices);
    void signalRefreshFileForDeviceFromCloud(QByteArray response, QString fileName);
    void signalRefreshFileUrlForDeviceFromCloud(int fileId, QString name, QString ctime);

private slots:
    void readNetworkReply();
    void readFileUrlForDeviceNetworkReply();
    void readFileForDeviceNetworkReply();
    void cleanNetworkReply();

private:
    QNetworkRequest buildRequest(const QString& address, int port, const QString& path, bool json) const;
    // What ends a request besides the body caps: silence or the total time, or silence or a rate below the
    // floor (file downloads).
    enum class Limit { SilenceOrTotal, SilenceOrFloor };
    QNetworkReply* send(const QNetworkRequest& request, const QByteArray* postBody,
                        Limit limit = Limit::SilenceOrTotal);
    QNetworkReply* startGet(const QString& address, int port, const QString& path, const char* failFormat,
                            Limit limit = Limit::SilenceOrTotal);
    // False on timeout or when this object went away during the wait.
    bool waitForReply(QPointer<QNetworkReply> reply, const QString& path);
    bool checkReply(QNetworkReply* reply, const QString& logUrl);
    // Sends, waits and checks the status: true with the reply's body; a reply that cannot be sent is logged
    // with failFormat (one "%s", the path template).
    bool exchange(const QNetworkRequest& request, const QByteArray* postBody, const QString& path,
                  const QString& pathTemplate, const char* failFormat, QByteArray* replyBody);
    bool getInterval(const QString& address, int port, int deviceId, const QString& pathTemplate, int& interval,
                     int& unit, QString& msg);
    bool setInterval(const QString& address, int port, int deviceId, const QString& pathTemplate, int seconds,
                     QString& msg);
    void reloginOnCode(int code);

    QNetworkAccessManager* m_manager;
    std::shared_ptr<PackageParser> m_parser;
    QPointer<QNetworkReply> m_deviceListReply;
    int m_waitMs = kWaitMs;
    int m_transferMs = 30000;
    int m_totalMs = kTotalMs;
    qint64 m_bodyLimit = kBodyLimit;
    qint64 m_floorRate = kFloorRate;
    int m_floorGraceMs = kFloorGraceMs;
};
