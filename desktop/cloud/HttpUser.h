#pragma once
// HttpUser: the client of the cloud platform. Created and used on the GUI thread, and its signals and results
// reach their receivers there; all objects share the process-wide CloudSession. The exchanges themselves
// (connections, reading, parsing) run on the cloud thread (CloudLink), so the platform's pace never holds the
// window or the exit; all objects share that thread's connections to the platform. Waiting operations run a
// local event loop for at most waitLimitMs(); the others answer through a signal, in the order their replies
// end.
//
// Every exchange is bounded (HttpClient): its header block, its decoded body, the bytes all replies in
// progress hold together (CloudSession::replyBudget), the transfer time-out, and either a total time or, for
// a file download (a large file on a slow link needs longer), a floor rate after a grace time. A reply that
// passes a bound, or is cut short, is ended and logged.
#include "CloudLink.h"
#include "CloudTypes.h"
#include "PackageParser.h"

#include <QNetworkCookieJar>
#include <QObject>

#include <memory>

class HttpUser : public QObject {
    Q_OBJECT
public:
    explicit HttpUser(QObject* parent = nullptr);
    // Ends this object's exchanges without a word.
    ~HttpUser() override;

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
    // time before it applies. They hold for requests made after the call.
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
    static constexpr int kTransferMs = 30000;
    static constexpr int kTotalMs = 60000;
    static constexpr qint64 kBodyLimit = 64ll * 1024 * 1024;
    static constexpr qint64 kFloorRate = 4096;
    static constexpr int kFloorGraceMs = 30000;

signals:
    void signalRefreshDevicesFromCloud(QList<DjangoDevice> devices);
    void signalRefreshFileForDeviceFromCloud(QByteArray response, QString fileName);
    void signalRefreshFileUrlForDeviceFromCloud(int fileId, QString name, QString ctime);

private slots:
    // A reply's cookies go to this object's jar before the rest of its reader's work runs.
    void deliver(CloudDelivery delivery);

private:
    // What a waiting operation learns of its reply on the cloud thread.
    struct Outcome {
        bool replied = false;   // no network error, and a status
        bool accepted = false;  // the body passed its reader
        int code = -1;
        QString msg;
        CloudUser user;
        int interval = 0;
        int unit = 0;
    };
    using OutcomeReader = std::function<void(HttpReply&, Outcome&)>;
    // On the cloud thread: false (logged with `logName`, and the failure in words in the message when it has
    // some) for an exchange that failed or read no status; true marks the outcome replied.
    static bool takeReply(const HttpReply& reply, const QByteArray& logName, Outcome& o);

    enum class Limit { Total, Floor };
    HttpRequest buildRequest(const QString& address, int port, const QString& path, bool json,
                             Limit limit = Limit::Total) const;
    quint64 submit(HttpRequest request, CloudReader read);
    // Sends and waits at most the wait limit; false on timeout or when this object went away meanwhile.
    bool await(HttpRequest request, const QString& path, OutcomeReader read, Outcome& out);
    bool getInterval(const QString& address, int port, int deviceId, const QString& pathTemplate, int& interval,
                     int& unit, QString& msg);
    bool setInterval(const QString& address, int port, int deviceId, const QString& pathTemplate, int seconds,
                     QString& msg);
    void reloginOnCode(int code);

    // The reply readers of the requests that answer through a signal. They run on the cloud thread and touch
    // nothing of this object; what they return runs on its thread.
    CloudContinuation readNetworkReply(HttpReply& reply, const QString& path);
    CloudContinuation readFileUrlForDeviceNetworkReply(HttpReply& reply, const QString& path);
    CloudContinuation readFileForDeviceNetworkReply(HttpReply& reply, const QString& path);
    CloudContinuation cleanNetworkReply(HttpReply& reply, const QString& path);

    std::shared_ptr<HttpClient> m_client;
    CloudLink* m_link;
    QNetworkCookieJar* m_jar;
    std::shared_ptr<PackageParser> m_parser;
    quint64 m_nextId = 1;
    bool m_deviceListPending = false;
    int m_waitMs = kWaitMs;
    int m_transferMs = kTransferMs;
    int m_totalMs = kTotalMs;
    qint64 m_bodyLimit = kBodyLimit;
    qint64 m_floorRate = kFloorRate;
    int m_floorGraceMs = kFloorGraceMs;
};
