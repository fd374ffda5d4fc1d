#include "HttpUser.h"

#include "CloudFileName.h"
#include "CloudSession.h"
#include "zidevu/Logger.h"
#include "common/AppSettings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkCookieJar>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Keeps what the platform sets but adds nothing on its own: the session decides what each request carries.
class ReplyCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    QList<QNetworkCookie> received(const QUrl& url) const { return QNetworkCookieJar::cookiesForUrl(url); }
    using QNetworkCookieJar::setAllCookies;
};

QByteArray logText(const QString& s) { return s.toUtf8(); }

// A URL fit for the log: no user information.
QByteArray logUrl(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo).toUtf8(); }

} // namespace

HttpUser::HttpUser(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_parser(std::make_shared<PackageParser>())
{
    registerCloudTypes();
    m_manager->setCookieJar(new ReplyCookieJar(m_manager));
}

QNetworkRequest HttpUser::buildRequest(const QString& address, int port, const QString& path, bool json) const
{
    QNetworkRequest request(QUrl(PackageParser::makeUrl(address, port, path), QUrl::TolerantMode));
    if (json) {
        request.setRawHeader("Connection", "keep-alive");
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    }
    // Only the cookies whose domain and path match this URL, and the CSRF token only from one of them.
    const QList<QNetworkCookie> cookies = CloudSession::instance().cookiesFor(request.url());
    if (!cookies.isEmpty()) {
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
        for (const QNetworkCookie& c : cookies) {
            if (c.name() == "csrftoken")
                request.setRawHeader("X-CSRFToken", c.value());
        }
    }
    request.setTransferTimeout(m_transferMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QString caFile = CloudSession::instance().caFile;
    if (caFile.isEmpty())
        caFile = AppSettings::instance().httpCaFile;
    if (!caFile.isEmpty()) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> cas = conf.caCertificates();
        cas += QSslCertificate::fromPath(caFile, QSsl::Pem);
        conf.setCaCertificates(cas);
        request.setSslConfiguration(conf);
    }
    return request;
}

QNetworkReply* HttpUser::send(const QNetworkRequest& request, const QByteArray* postBody, Limit limit)
{
    QNetworkReply* reply = postBody ? m_manager->post(request, *postBody) : m_manager->get(request);
    if (!reply)
        return nullptr;
    const qint64 bodyLimit = m_bodyLimit;
    QPointer<QNetworkReply> guard(reply);
    // What this reply's body counts against the process's budget until the reply is gone.
    struct Held {
        qint64 received = 0;
        qint64 bytes = 0;
        void set(qint64 now)
        {
            CloudSession::instance().replyBytesHeld += now - bytes;
            bytes = now;
        }
    };
    auto held = std::make_shared<Held>();
    connect(reply, &QObject::destroyed, [held] { held->set(0); });
    auto overLimit = [guard, bodyLimit, held](qint64 received, qint64 total) {
        if (!guard || !guard->isRunning())
            return;
        if (received > bodyLimit || total > bodyLimit) {
            guard->abort();
            return;
        }
        held->received = received;
        held->set(received);
        const CloudSession& session = CloudSession::instance();
        if (session.replyBytesHeld > session.replyBudget) {
            zidevu::logError("'%s' fail, error: the replies in progress would hold more than %lld bytes",
                             logUrl(guard->request().url()).constData(), static_cast<long long>(session.replyBudget));
            held->set(0);
            guard->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, overLimit);
    if (limit == Limit::SilenceOrFloor) {
        // A file takes as long as the link needs, but a body that only drips would hold the download (and one
        // of the few connections to the platform) for ever: after the grace time the bytes received must keep
        // up with the floor rate.
        const qint64 floorRate = m_floorRate;
        const int graceMs = m_floorGraceMs;
        auto* check = new QTimer(reply);
        auto since = std::make_shared<QElapsedTimer>();
        connect(reply, &QNetworkReply::metaDataChanged, check, [check, since] {
            if (!since->isValid()) {
                since->start();
                check->start(200);
            }
        });
        connect(check, &QTimer::timeout, reply, [guard, since, held, floorRate, graceMs] {
            if (!guard || !guard->isRunning())
                return;
            const qint64 late = since->elapsed() - graceMs;
            if (late > 0 && held->received < floorRate * late / 1000) {
                zidevu::logError("'%s' fail, error: slower than %lld bytes a second",
                                 logUrl(guard->request().url()).constData(), static_cast<long long>(floorRate));
                guard->abort();
            }
        });
        return reply;
    }
    // The transfer time-out only sees silence: a peer that drips a byte now and then would hold the
    // request for ever, so every other request also ends after a total time.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [guard] {
        if (guard && guard->isRunning()) {
            zidevu::logError("'%s' fail, error: no complete reply in time",
                             logUrl(guard->request().url()).constData());
            guard->abort();
        }
    });
    deadline->start(m_totalMs);
    return reply;
}

bool HttpUser::waitForReply(QPointer<QNetworkReply> reply, const QString& path)
{
    if (!reply)
        return false;
    if (reply->isFinished())
        return true;
    QPointer<HttpUser> self(this);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection done = connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A wait whose object or reply is destroyed ends at once rather than at the time limit.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    timer.start(m_waitMs);
    loop.exec(QEventLoop::AllEvents);
    // Events processed inside the loop may have destroyed this object, and with it the reply.
    if (!self || !reply)
        return false;
    if (reply->isFinished()) {
        timer.stop();
        return true;
    }
    disconnect(done);
    zidevu::logError("'%s' fail, error: timeout", logText(path).constData());
    reply->abort();
    return false;
}

bool HttpUser::checkReply(QNetworkReply* reply, const QString& logUrlText)
{
    if (reply->error() != QNetworkReply::NoError) {
        zidevu::logError("'%s' fail, errcode: %d", logText(logUrlText).constData(), int(reply->error()));
        return false;
    }
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        zidevu::logError("'%s' fail, errcode: unknown", logText(logUrlText).constData());
        return false;
    }
    return true;
}

bool HttpUser::login(const QString& name, const QString& password, const QString& address, int port,
                     CloudUser& user)
{
    const QString path = PackageParser::loginPath();
    const QNetworkRequest request = buildRequest(address, port, path, true);
    const QByteArray body = PackageParser::packLogin(name, password);
    QPointer<QNetworkReply> reply = send(request, &body);
    if (!reply) {
        zidevu::logError("'%s' fail, errcode: unknown", logText(path).constData());
        return false;
    }
    QPointer<HttpUser> self(this);
    // The login URL is never logged: the path stands for it.
    if (!waitForReply(reply, path) || !checkReply(reply, path)) {
        if (reply)
            reply->deleteLater();
        return false;
    }
    if (!self)
        return false;
    auto* jar = static_cast<ReplyCookieJar*>(m_manager->cookieJar());
    CloudSession::instance().setCookies(jar->received(request.url()));
    const QByteArray replyBody = reply->readAll();
    reply->deleteLater();
    int code = -1;
    if (!PackageParser::parseLogin(replyBody, path, &user, code))
        return false;
    // The process is signed in from here on: the devices page lists the cloud's devices.
    AppSettings::instance().isHttpSignedIn = true;
    zidevu::logInfo("Log in to cloud.");
    return true;
}

void HttpUser::logout(const QString& address, int port)
{
    const QString path = PackageParser::logoutPath();
    const QNetworkRequest request = buildRequest(address, port, path, true);
    const QByteArray body = PackageParser::packLogin(QString(), QString());
    QPointer<QNetworkReply> reply = send(request, &body);
    QPointer<HttpUser> self(this);
    bool ok = false;
    if (!reply) {
        zidevu::logError("'%s' fail, errcode: unknown", logText(path).constData());
    } else if (waitForReply(reply, path) && checkReply(reply, logUrl(request.url()))) {
        const QByteArray replyBody = reply->readAll();
        int code = -1;
        ok = PackageParser::checkCode(replyBody, PackageParser::CodeLogoutOk, path, code, nullptr);
    }
    if (reply)
        reply->deleteLater();
    // The session ends here whatever the platform said, and the password leaves memory.
    CloudSession::instance().clear();
    AppSettings::instance().httpPassword.fill(QLatin1Char('\0'));
    AppSettings::instance().httpPassword.clear();
    AppSettings::instance().isHttpSignedIn = false;
    if (self) {
        auto* jar = static_cast<ReplyCookieJar*>(m_manager->cookieJar());
        jar->setAllCookies({});
    }
    if (ok)
        zidevu::logInfo("Log out from cloud.");
}

void HttpUser::requestDeviceList(const QString& address, int port, const CloudUser& user)
{
    if (m_deviceListReply)
        return;
    const QString path = PackageParser::deviceListPath(user.userId);
    QNetworkReply* reply = startGet(address, port, path, "'%s' fail, errcode: unknown");
    if (!reply)
        return;
    m_deviceListReply = reply;
    connect(reply, &QNetworkReply::finished, this, &HttpUser::readNetworkReply);
}

// Sends a GET for path, tagged with it for the reply readers; logs failFormat (with the path) when it cannot be sent.
QNetworkReply* HttpUser::startGet(const QString& address, int port, const QString& path, const char* failFormat,
                                  Limit limit)
{
    QNetworkReply* reply = send(buildRequest(address, port, path, false), nullptr, limit);
    if (!reply) {
        zidevu::logError(failFormat, logText(path).constData());
        return nullptr;
    }
    reply->setProperty("cloudPath", path);
    return reply;
}

void HttpUser::requestFileList(const QString& address, int port, int deviceId)
{
    const QString path = PackageParser::fileListPath(deviceId);
    QNetworkReply* reply = startGet(address, port, path, "'%s' fail, errcode: unknown");
    if (!reply)
        return;
    connect(reply, &QNetworkReply::finished, this, &HttpUser::readFileUrlForDeviceNetworkReply);
}

void HttpUser::requestFile(const QString& address, int port, int deviceId, const QString& fileName)
{
    const QString path = PackageParser::filePath(deviceId, fileName);
    QNetworkReply* reply = startGet(address, port, path, "'%s' fail, errorcode: unknown.", Limit::SilenceOrFloor);
    if (!reply)
        return;
    connect(reply, &QNetworkReply::finished, this, &HttpUser::readFileForDeviceNetworkReply);
}

void HttpUser::requestSnapshot(const QString& address, int port, int deviceId)
{
    const QString path = PackageParser::snapshotPath(deviceId);
    QNetworkReply* reply = startGet(address, port, path, "'%s' fail, errcode: unknown.");
    if (!reply)
        return;
    connect(reply, &QNetworkReply::finished, this, &HttpUser::cleanNetworkReply);
}

void HttpUser::reloginOnCode(int code)
{
    if (code == PackageParser::CodeSessionInvalid)
        relogin();
}

void HttpUser::readNetworkReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString path = reply->property("cloudPath").toString();
    if (reply->error() != QNetworkReply::NoError) {
        zidevu::logError("'%s' fail, errcode: '%d'.", logText(path).constData(), int(reply->error()));
        return;
    }
    QList<DjangoDevice> list;
    int code = -1;
    if (!PackageParser::parseDeviceList(reply->readAll(), path, list, code)) {
        list.clear();
        QPointer<HttpUser> self(this);
        reloginOnCode(code);
        if (!self)
            return;
    }
    emit signalRefreshDevicesFromCloud(list);
}

void HttpUser::readFileUrlForDeviceNetworkReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString path = reply->property("cloudPath").toString();
    if (reply->error() != QNetworkReply::NoError) {
        zidevu::logError("'%s' fail, errorcode: '%d'.", logText(path).constData(), int(reply->error()));
        return;
    }
    CloudFileInfo info;
    int code = -1;
    if (PackageParser::parseFileList(reply->readAll(), path, info, code))
        emit signalRefreshFileUrlForDeviceFromCloud(info.id, info.fileName, info.timeText);
    else
        reloginOnCode(code);
}

void HttpUser::readFileForDeviceNetworkReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString path = reply->property("cloudPath").toString();
    if (reply->error() != QNetworkReply::NoError) {
        zidevu::logError("'%s' fail, errorcode: '%d'.", logText(path).constData(), int(reply->error()));
        return;
    }
    const QByteArray body = reply->readAll();
    int code = -1;
    if (PackageParser::parseEnvelope(body, path, &code, nullptr, false)) {
        // A JSON body is the platform refusing the download.
        reloginOnCode(code);
        return;
    }
    const QString name = CloudFileName::fromContentDisposition(reply->rawHeader("Content-Disposition"));
    if (!name.isEmpty())
        emit signalRefreshFileForDeviceFromCloud(body, name);
}

void HttpUser::cleanNetworkReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString path = reply->property("cloudPath").toString();
    int code = -1;
    PackageParser::parseEnvelope(reply->readAll(), path, &code, nullptr, true);
    reloginOnCode(code);
}

bool HttpUser::exchange(const QNetworkRequest& request, const QByteArray* postBody, const QString& path,
                        const QString& pathTemplate, const char* failFormat, QByteArray* replyBody)
{
    QPointer<QNetworkReply> reply = send(request, postBody);
    if (!reply) {
        zidevu::logError(failFormat, logText(pathTemplate).constData());
        return false;
    }
    if (!waitForReply(reply, path) || !checkReply(reply, logUrl(request.url()))) {
        if (reply)
            reply->deleteLater();
        return false;
    }
    *replyBody = reply->readAll();
    reply->deleteLater();
    return true;
}

bool HttpUser::getInterval(const QString& address, int port, int deviceId, const QString& pathTemplate,
                           int& interval, int& unit, QString& msg)
{
    const QString path = pathTemplate.arg(deviceId);
    QPointer<HttpUser> self(this);
    QByteArray body;
    if (!exchange(buildRequest(address, port, path, false), nullptr, path, pathTemplate,
                  "'%s' fail, errorcode: unknown.", &body))
        return false;
    int code = -1;
    if (PackageParser::parseInterval(body, pathTemplate, interval, unit, code, &msg))
        return true;
    if (self)
        reloginOnCode(code);
    return false;
}

bool HttpUser::setInterval(const QString& address, int port, int deviceId, const QString& pathTemplate, int seconds,
                           QString& msg)
{
    const QString path = pathTemplate.arg(deviceId);
    const QByteArray body = PackageParser::packInterval(seconds);
    QPointer<HttpUser> self(this);
    QByteArray replyBody;
    if (!exchange(buildRequest(address, port, path, true), &body, path, pathTemplate,
                  "'%s' fail, errorcode: unknonw.", &replyBody))
        return false;
    int code = -1;
    if (PackageParser::checkCode(replyBody, PackageParser::CodeIntervalSet, pathTemplate, code, &msg))
        return true;
    if (self)
        reloginOnCode(code);
    return false;
}

bool HttpUser::getTransferInterval(const QString& address, int port, int deviceId, int& interval, int& unit,
                                   QString& msg)
{
    return getInterval(address, port, deviceId, PackageParser::transferIntervalPath(), interval, unit, msg);
}

bool HttpUser::getAlarmInterval(const QString& address, int port, int deviceId, int& interval, int& unit,
                                QString& msg)
{
    return getInterval(address, port, deviceId, PackageParser::alarmIntervalPath(), interval, unit, msg);
}

bool HttpUser::setTransferInterval(const QString& address, int port, int deviceId, int seconds, QString& msg)
{
    return setInterval(address, port, deviceId, PackageParser::transferIntervalPath(), seconds, msg);
}

bool HttpUser::setAlarmInterval(const QString& address, int port, int deviceId, int seconds, QString& msg)
{
    return setInterval(address, port, deviceId, PackageParser::alarmIntervalPath(), seconds, msg);
}

bool HttpUser::relogin()
{
    CloudSession& session = CloudSession::instance();
    if (session.reloginRunning)
        return false;
    session.reloginRunning = true;
    const AppSettings& s = AppSettings::instance();
    CloudUser user = session.user;
    const bool ok = login(s.httpUser, s.httpPassword, s.httpAddr, s.httpPort, user);
    // This object may be gone by now; the session is not.
    CloudSession::instance().reloginRunning = false;
    if (ok)
        CloudSession::instance().user = user;
    zidevu::logInfo(ok ? "relogin successful." : "relogin fail.");
    return ok;
}
