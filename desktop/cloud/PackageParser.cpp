#include "PackageParser.h"

#include "zidevu/Logger.h"
#include "common/Util.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <atomic>
#include <cmath>

void registerCloudTypes()
{
    qRegisterMetaType<DjangoDevice>("DjangoDevice");
    qRegisterMetaType<QList<DjangoDevice>>("QList<DjangoDevice>");
}

namespace {

void logRefused(const QString& path, const char* what, int code)
{
    zidevu::logError("'%s' fail ('%s errcode=%d').", path.toUtf8().constData(), what, code);
}

} // namespace

QString PackageParser::makeUrl(const QString& address, int port, const QString& path)
{
    QString base = address;
    if (base.startsWith(QLatin1String("http://"))) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            zidevu::logWarn("The cloud platform is reached without encryption.");
    } else if (!base.startsWith(QLatin1String("https://"))) {
        base.prepend(QLatin1String("https://"));
    }
    return base + QLatin1Char(':') + QString::number(port) + path;
}

QString PackageParser::loginPath() { return QStringLiteral("/v1/account/login"); }
QString PackageParser::logoutPath() { return QStringLiteral("/v1/account/logout"); }
QString PackageParser::deviceListPath(int userId)
{
    return QStringLiteral("/v1/device/users/%1").arg(userId);
}
QString PackageParser::fileListPath(int deviceId)
{
    return QStringLiteral("/v1/file/devices/%1?source=cindra&sort=time&desc=1&from=0&to=1").arg(deviceId);
}
QString PackageParser::filePath(int deviceId, const QString& fileName)
{
    return QStringLiteral("/v1/file/files/%1?file_name=").arg(deviceId)
        + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}
QString PackageParser::snapshotPath(int deviceId)
{
    return QStringLiteral("/v1/device/devices/%1/control/snapshot").arg(deviceId);
}
QString PackageParser::transferIntervalPath() { return QStringLiteral("/v1/device/devices/%1/control/imginterval"); }
QString PackageParser::alarmIntervalPath()
{
    return QStringLiteral("/v1/device/devices/%1/control/alarmmininterval");
}

QByteArray PackageParser::packLogin(const QString& name, const QString& password)
{
    QJsonObject o;
    if (!name.isNull())
        o.insert(QStringLiteral("name"), name);
    if (!password.isNull())
        o.insert(QStringLiteral("password"), password);
    o.insert(QStringLiteral("gps_latitude"), QString(""));
    o.insert(QStringLiteral("gps_longitude"), QString(""));
    o.insert(QStringLiteral("gps_altitude"), QString(""));
    o.insert(QStringLiteral("location"), QString(""));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray PackageParser::packInterval(int seconds)
{
    QJsonObject o;
    o.insert(QStringLiteral("interval"), seconds);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonDocument PackageParser::parseDocument(const QByteArray& body, const QString& path, int& code, bool log,
                                           bool& ok)
{
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    ok = err.error == QJsonParseError::NoError;
    if (!ok) {
        code = -1;
        if (log)
            logRefused(path, "json", int(err.error));
    }
    return doc;
}

bool PackageParser::parseEnvelope(const QByteArray& body, const QString& path, int* code, QString* msg, bool log)
{
    int c = -1;
    bool ok = false;
    QJsonDocument doc = parseDocument(body, path, c, log, ok);
    if (ok && !doc.isObject()) {
        // An array or scalar is no envelope either.
        ok = false;
        if (log)
            logRefused(path, "json", int(QJsonParseError::MissingObject));
    }
    if (ok) {
        const QJsonObject o = doc.object();
        c = o.value(QStringLiteral("code")).toInt(-1);
        if (msg)
            *msg = o.value(QStringLiteral("msg")).toString();
    }
    if (code)
        *code = ok ? c : -1;
    return ok;
}

bool PackageParser::checkCode(const QByteArray& body, int expected, const QString& path, int& code, QString* msg)
{
    if (!parseEnvelope(body, path, &code, msg, true))
        return false;
    if (code != expected) {
        logRefused(path, "httpapi", code);
        return false;
    }
    return true;
}

namespace {

// Parses with logging and checks the success code; on success `data` is the envelope's "data" object.
bool readEnvelope(const QByteArray& body, const QString& path, int expected, int& code, QJsonObject& data,
                  QString* msg = nullptr)
{
    if (!PackageParser::parseEnvelope(body, path, &code, msg, true))
        return false;
    if (code != expected) {
        logRefused(path, "httpapi", code);
        return false;
    }
    data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject();
    return true;
}

} // namespace

bool PackageParser::parseLogin(const QByteArray& body, const QString& path, CloudUser* user, int& code)
{
    QJsonObject data;
    if (!readEnvelope(body, path, CodeLoginOk, code, data))
        return false;
    if (user) {
        user->groupId = data.value(QStringLiteral("groupid")).toInt(-1);
        user->group = data.value(QStringLiteral("group")).toString();
        user->userId = data.value(QStringLiteral("userid")).toInt(-1);
        user->name = data.value(QStringLiteral("name")).toString();
        user->rank = data.value(QStringLiteral("rank")).toInt(-1);
    }
    return true;
}

bool PackageParser::parseDeviceList(const QByteArray& body, const QString& path, QList<DjangoDevice>& list,
                                    int& code)
{
    QJsonObject data;
    if (!readEnvelope(body, path, CodeListOk, code, data))
        return false;
    list.clear();
    const QJsonArray arr = data.value(QStringLiteral("device_list")).toArray();
    for (const QJsonValue& v : arr) {
        const QJsonObject d = v.toObject();
        DjangoDevice dev;
        dev.id = d.value(QStringLiteral("id")).toInt(0);
        dev.deviceName = d.value(QStringLiteral("device_name")).toString();
        dev.serialNumber = d.value(QStringLiteral("serial_number")).toString();
        dev.online = d.value(QStringLiteral("is_online")).toBool(false);
        dev.active = d.value(QStringLiteral("is_active")).toBool(false);
        list.append(dev);
    }
    return true;
}

bool PackageParser::parseFileList(const QByteArray& body, const QString& path, CloudFileInfo& info, int& code)
{
    QJsonObject data;
    if (!readEnvelope(body, path, CodeListOk, code, data))
        return false;
    const QJsonArray arr = data.value(QStringLiteral("file_list")).toArray();
    if (arr.isEmpty()) {
        zidevu::logWarn("No remote file existed.");
        return false;
    }
    const QJsonObject last = arr.last().toObject();
    const QString name = last.value(QStringLiteral("file_name")).toString();
    if (name.isEmpty()) {
        zidevu::logWarn("Remote file name is empty.");
        return false;
    }
    info.id = last.value(QStringLiteral("id")).toInt(-1);
    info.fileName = name;
    // Out-of-range or non-finite times are clamped rather than converted with undefined behaviour.
    double t = last.value(QStringLiteral("local_mtime")).toDouble(0.0);
    if (!std::isfinite(t))
        t = 0.0;
    t = std::max(-9.0e15, std::min(9.0e15, t));
    info.timeText = Util::timeText(static_cast<int64_t>(t));
    return true;
}

bool PackageParser::parseInterval(const QByteArray& body, const QString& path, int& interval, int& unit, int& code,
                                  QString* msg)
{
    QJsonObject data;
    if (!readEnvelope(body, path, CodeIntervalOk, code, data, msg))
        return false;
    interval = data.value(QStringLiteral("interval")).toInt(300);
    unit = 0;
    return true;
}
