#pragma once
// PackageParser: the cloud platform's wire format. Makes the URLs, builds the JSON request bodies and reads
// the JSON replies, logging every refused reply. Stateless and safe on any thread; reply bodies are never
// logged.
#include "CloudTypes.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>

class PackageParser : public QObject {
    Q_OBJECT
public:
    enum Code {
        CodeLoginOk = 200104,
        CodeLogoutOk = 200106,
        CodeListOk = 200002,
        CodeIntervalSet = 200500,
        CodeIntervalOk = 200501,
        CodeSessionInvalid = 400100,
    };

    explicit PackageParser(QObject* parent = nullptr) : QObject(parent) {}

    // A bare host is reached over https; an explicit scheme is kept (plain http is warned about once).
    static QString makeUrl(const QString& address, int port, const QString& path);

    static QString loginPath();
    static QString logoutPath();
    static QString deviceListPath(int userId);
    static QString fileListPath(int deviceId);
    // The file name is percent-encoded as a query value.
    static QString filePath(int deviceId, const QString& fileName);
    static QString snapshotPath(int deviceId);
    static QString transferIntervalPath();   // template with %1
    static QString alarmIntervalPath();      // template with %1

    // Null name and password leave those members out (the logout body).
    static QByteArray packLogin(const QString& name, const QString& password);
    static QByteArray packInterval(int seconds);

    // Replies are read in one pass without a document; a list of more entries than this is refused whatever
    // its size in bytes.
    static constexpr int kMaxListEntries = 10000;

    // The readers parse the body in place: hand it over (std::move) and nothing beyond it is held but the
    // members they keep, which are only those named below; a body still shared with the caller is copied
    // first, and parseEnvelope copies only one that may be a JSON object.

    // True when the body is a JSON object; code defaults to -1.
    static bool parseEnvelope(QByteArray body, const QString& path, int* code, QString* msg, bool log);
    static bool checkCode(QByteArray body, int expected, const QString& path, int& code, QString* msg);
    static bool parseLogin(QByteArray body, const QString& path, CloudUser* user, int& code);
    static bool parseDeviceList(QByteArray body, const QString& path, QList<DjangoDevice>& list, int& code);
    static bool parseFileList(QByteArray body, const QString& path, CloudFileInfo& info, int& code);
    static bool parseInterval(QByteArray body, const QString& path, int& interval, int& unit, int& code,
                              QString* msg);
};
