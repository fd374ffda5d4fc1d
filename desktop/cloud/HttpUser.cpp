/*
 * Sends the platform's requests and turns the replies into signals or return values. Each request
 * takes its cookies from the session and goes to the cloud link; a reader parses the reply on the
 * cloud thread and returns a continuation, which deliver() runs on this object's thread. Login,
 * logout and the interval calls wait for theirs in a nested event loop, while the other requests
 * return at once. A code for an invalid session starts a relogin with the stored credentials. Such
 * a wait can destroy this object, so code after it must check before touching members.
 */
#include "HttpUser.h"

#include "CloudFileName.h"
#include "CloudSession.h"
#include "HttpMessage.h"
#include "zidevu/Logger.h"
#include "common/AppSettings.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

// Keeps what the platform sets but adds nothing on its own: the session decides what each request carries.
class ReplyCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Gives only the cookies whose domain and path match `url`, so what the jar kept from other
    // hosts stays out of the session.
    QList<QNetworkCookie> received(const QUrl& url) const { return QNetworkCookieJar::cookiesForUrl(url); }
    using QNetworkCookieJar::setAllCookies;
};

QByteArray logText(const QString& s) { return s.toUtf8(); }

// On the cloud thread: false (logged with `logName`) for an exchange that failed or read no status.
bool replied(const HttpReply& reply, const QByteArray& logName)
{
    if (reply.error != 0) {
        zidevu::logError("'%s' fail, errcode: %d (%s).", logName.constData(), reply.error,
                         httpFailureWords(reply).constData());
        return false;
    }
    if (reply.status == 0) {
        zidevu::logError("'%s' fail, errcode: unknown", logName.constData());
        return false;
    }
    return true;
}

} // namespace

// m_link is built from m_client, so m_client must be declared before it; holding the client also
// keeps the cloud thread running. The link gets no parent, since Qt does not allow one that lives
// on another thread. The types are registered before queued signals need them.
HttpUser::HttpUser(QObject* parent)
    : QObject(parent),
      m_client(CloudThread::acquire()),
      m_link(new CloudLink(m_client.get())),
      m_jar(new ReplyCookieJar(this)),
      m_parser(std::make_shared<PackageParser>())
{
    registerCloudTypes();
    connect(m_link, &CloudLink::delivered, this, &HttpUser::deliver);
}

HttpUser::~HttpUser()
{
    // Cut first, so no further delivery is aimed at an object on its way out. The link is then
    // deleted on its own thread, together with its exchanges.
    disconnect(m_link, nullptr, this, nullptr);
    m_link->deleteLater();
}

HttpRequest HttpUser::buildRequest(const QString& address, int port, const QString& path, bool json,
                                   Limit limit) const
{
    HttpRequest r;
    r.url = QUrl(PackageParser::makeUrl(address, port, path), QUrl::TolerantMode);
    r.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Mozilla/5.0")));
    if (json) {
        r.headers.append(qMakePair(QByteArray("Connection"), QByteArray("keep-alive")));
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    }
    // Only the cookies whose domain and path match this URL, and the CSRF token only from one of them.
    const QList<QNetworkCookie> cookies = CloudSession::instance().cookiesFor(r.url);
    if (!cookies.isEmpty()) {
        QByteArray header;
        QByteArray csrf;
        for (const QNetworkCookie& c : cookies) {
            if (!header.isEmpty())
                header += "; ";
            header += c.toRawForm(QNetworkCookie::NameAndValueOnly);
            if (c.name() == "csrftoken")
                csrf = c.value();
        }
        r.headers.append(qMakePair(QByteArray("Cookie"), header));
        // Sent only when a csrftoken cookie matched; if several did, the loop has kept the last
        // one's value.
        if (!csrf.isNull())
            r.headers.append(qMakePair(QByteArray("X-CSRFToken"), csrf));
    }
    r.caFile = CloudSession::instance().caFile;
    if (r.caFile.isEmpty())
        r.caFile = AppSettings::instance().httpCaFile;
    // Pointers, not copies: exchanges on the cloud thread count into the same two atomics
    // whichever HttpUser started them.
    r.budget = &CloudSession::instance().replyBudget;
    r.budgetHeld = &CloudSession::instance().replyBytesHeld;
    r.transferMs = m_transferMs;
    // 0 switches the total time off, which leaves a download to the floor rate and grace time set
    // below.
    r.totalMs = limit == Limit::Total ? m_totalMs : 0;
    r.bodyLimit = m_bodyLimit;
    r.floorRate = m_floorRate;
    r.floorGraceMs = m_floorGraceMs;
    return r;
}

quint64 HttpUser::submit(HttpRequest request, CloudReader read)
{
    const quint64 id = m_nextId++;
    m_link->submit(id, std::move(request), std::move(read));
    return id;
}

void HttpUser::deliver(CloudDelivery delivery)
{
    // As a network manager's jar would: every reply's cookies are kept, for the login to hand to the session.
    if (!delivery.cookies.isEmpty())
        m_jar->setCookiesFromUrl(delivery.cookies, delivery.url);
    // Runs after the cookies are stored, because login() reads the jar as soon as its wait ends.
    if (delivery.run)
        delivery.run();
}

// Turns an exchange into a blocking call. False means no outcome: the time ran out or this object
// was destroyed, and `out` is untouched. True means only that the reader has run; whether the
// platform answered and agreed is in out.replied and out.accepted.
bool HttpUser::await(HttpRequest request, const QString& path, OutcomeReader read, Outcome& out)
{
    struct Pending {
        bool done = false;
        QEventLoop* loop = nullptr;
        Outcome outcome;
    };
    // Shared with the callbacks, because after a time-out a delivery already queued may still run
    // when this stack frame is gone.
    auto pending = std::make_shared<Pending>();
    const quint64 id = submit(std::move(request), [read, pending](HttpReply& reply) -> CloudContinuation {
        Outcome o;
        read(reply, o);
        // The reader fills its own Outcome on the cloud thread, and only this continuation, on the
        // waiting thread, writes to pending, so no lock is needed.
        return [pending, o] {
            pending->outcome = o;
            pending->done = true;
            if (pending->loop)
                pending->loop->quit();
        };
    });
    QPointer<HttpUser> self(this);
    {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer); // the caller's limit, not 5 % short of it
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A wait whose object is destroyed ends at once rather than at the time limit.
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        pending->loop = &loop;
        timer.start(m_waitMs);
        // All events are let in, so clicks, timers and other replies are handled during the wait
        // and can call into this object again.
        if (!pending->done)
            loop.exec(QEventLoop::AllEvents);
        // Cleared before the loop is destroyed, so a late continuation does not call quit() on it.
        pending->loop = nullptr;
    }
    // Events processed inside the loop may have destroyed this object.
    if (!self)
        return false;
    if (!pending->done) {
        m_link->abandon(id);
        zidevu::logError("'%s' fail, error: timeout", logText(path).constData());
        return false;
    }
    out = pending->outcome;
    return true;
}

// o.msg changes only when the failed reply carries a reason; o.replied then stays false, by which
// callers tell a broken exchange from a refusal.
bool HttpUser::takeReply(const HttpReply& reply, const QByteArray& logName, Outcome& o)
{
    if (!replied(reply, logName)) {
        if (!reply.reason.isEmpty())
            o.msg = reply.reason;
        return false;
    }
    o.replied = true;
    return true;
}

bool HttpUser::login(const QString& name, const QString& password, const QString& address, int port,
                     CloudUser& user)
{
    const QString path = PackageParser::loginPath();
    HttpRequest request = buildRequest(address, port, path, true);
    request.method = "POST";
    request.body = PackageParser::packLogin(name, password);
    // Copied now, since the request is moved away and the URL is still needed to pick the login's
    // cookies from the jar.
    const QUrl url = request.url;
    Outcome o;
    // The login URL is never logged: the path stands for it.
    if (!await(std::move(request), path,
               [path](HttpReply& reply, Outcome& o) {
                   if (!takeReply(reply, logText(path), o))
                       return;
                   o.accepted = PackageParser::parseLogin(std::move(reply.body), path, &o.user, o.code);
               },
               o))
        return false;
    if (!o.replied)
        return false;
    // The session takes the login reply's cookies before the body is judged.
    CloudSession::instance().setCookies(static_cast<ReplyCookieJar*>(m_jar)->received(url));
    // A refused login has already replaced the session's cookies by now, while `user` and the
    // signed-in flag stay as they were.
    if (!o.accepted)
        return false;
    // The caller's record changes only on success; storing it in the session is left to the
    // caller, as relogin() does.
    user = o.user;
    // The process is signed in from here on: the devices page lists the cloud's devices.
    AppSettings::instance().isHttpSignedIn = true;
    zidevu::logInfo("Log in to cloud.");
    return true;
}

void HttpUser::logout(const QString& address, int port)
{
    const QString path = PackageParser::logoutPath();
    HttpRequest request = buildRequest(address, port, path, true);
    request.method = "POST";
    request.body = PackageParser::packLogin(QString(), QString());
    QPointer<HttpUser> self(this);
    Outcome o;
    await(std::move(request), path,
          [path](HttpReply& reply, Outcome& o) {
              if (!takeReply(reply, reply.logUrl, o))
                  return;
              o.accepted = PackageParser::checkCode(std::move(reply.body), PackageParser::CodeLogoutOk, path,
                                                    o.code, nullptr);
          },
          o);
    // The session ends here whatever the platform said, and the password leaves memory.
    CloudSession::instance().clear();
    AppSettings::instance().httpPassword.fill(QLatin1Char('\0'));
    AppSettings::instance().httpPassword.clear();
    AppSettings::instance().isHttpSignedIn = false;
    // The jar belongs to this object, which the wait may have destroyed; the state cleared above
    // is the process's. Emptying it keeps old cookies from being handed to the session at the next
    // login.
    if (self)
        static_cast<ReplyCookieJar*>(m_jar)->setAllCookies({});
    if (o.accepted)
        zidevu::logInfo("Log out from cloud.");
}

void HttpUser::requestDeviceList(const QString& address, int port, const CloudUser& user)
{
    // One list request at a time: a call made while one is running is dropped. Both continuations
    // of readNetworkReply() lower the flag again.
    if (m_deviceListPending)
        return;
    m_deviceListPending = true;
    const QString path = PackageParser::deviceListPath(user.userId);
    submit(buildRequest(address, port, path, false),
           [this, path](HttpReply& reply) { return readNetworkReply(reply, path); });
}

void HttpUser::requestFileList(const QString& address, int port, int deviceId)
{
    const QString path = PackageParser::fileListPath(deviceId);
    submit(buildRequest(address, port, path, false),
           [this, path](HttpReply& reply) { return readFileUrlForDeviceNetworkReply(reply, path); });
}

void HttpUser::requestFile(const QString& address, int port, int deviceId, const QString& fileName)
{
    const QString path = PackageParser::filePath(deviceId, fileName);
    submit(buildRequest(address, port, path, false, Limit::Floor),
           [this, path](HttpReply& reply) { return readFileForDeviceNetworkReply(reply, path); });
}

// Nothing is emitted from a snapshot's reply; cleanNetworkReply() looks only at its code, for an
// invalid session.
void HttpUser::requestSnapshot(const QString& address, int port, int deviceId)
{
    const QString path = PackageParser::snapshotPath(deviceId);
    submit(buildRequest(address, port, path, false),
           [this, path](HttpReply& reply) { return cleanNetworkReply(reply, path); });
}

// Can block and process events, as relogin() waits for a login, so callers must count on this
// object being gone afterwards.
void HttpUser::reloginOnCode(int code)
{
    if (code == PackageParser::CodeSessionInvalid)
        relogin();
}

// Runs on the cloud thread and so leaves the members alone; m_deviceListPending changes in the
// continuation, on the user's thread. The same split holds for the three readers that follow.
CloudContinuation HttpUser::readNetworkReply(HttpReply& reply, const QString& path)
{
    if (reply.error != 0) {
        zidevu::logError("'%s' fail, errcode: '%d' (%s).", logText(path).constData(), reply.error,
                         httpFailureWords(reply).constData());
        // Even a failure returns work to run, or the pending flag would stay up and block later
        // list requests.
        return [this] { m_deviceListPending = false; };
    }
    QList<DjangoDevice> list;
    int code = -1;
    const bool ok = PackageParser::parseDeviceList(std::move(reply.body), path, list, code);
    if (!ok)
        list.clear();
    return [this, ok, code, list] {
        // Lowered before the relogin, so a list asked for during its wait is not dropped.
        m_deviceListPending = false;
        if (!ok) {
            QPointer<HttpUser> self(this);
            reloginOnCode(code);
            if (!self)
                return;
        }
        // A reply that could not be parsed as a list sends an empty one, whereas a failed exchange
        // sends no signal.
        emit signalRefreshDevicesFromCloud(list);
    };
}

CloudContinuation HttpUser::readFileUrlForDeviceNetworkReply(HttpReply& reply, const QString& path)
{
    if (reply.error != 0) {
        zidevu::logError("'%s' fail, errorcode: '%d' (%s).", logText(path).constData(), reply.error,
                         httpFailureWords(reply).constData());
        return {};
    }
    CloudFileInfo info;
    int code = -1;
    if (PackageParser::parseFileList(std::move(reply.body), path, info, code))
        return [this, info] { emit signalRefreshFileUrlForDeviceFromCloud(info.id, info.fileName, info.timeText); };
    return [this, code] { reloginOnCode(code); };
}

CloudContinuation HttpUser::readFileForDeviceNetworkReply(HttpReply& reply, const QString& path)
{
    if (reply.error != 0) {
        zidevu::logError("'%s' fail, errorcode: '%d' (%s).", logText(path).constData(), reply.error,
                         httpFailureWords(reply).constData());
        return {};
    }
    int code = -1;
    // A JSON body is the platform refusing the download; the body is left whole for the file.
    if (PackageParser::parseEnvelope(reply.body, path, &code, nullptr, false))
        return [this, code] { reloginOnCode(code); };
    const QString name =
        CloudFileName::fromContentDisposition(httpHeader(reply.headers, "Content-Disposition"));
    // Without a file name the download is dropped and no signal follows.
    if (name.isEmpty())
        return {};
    return [this, body = std::move(reply.body), name] { emit signalRefreshFileForDeviceFromCloud(body, name); };
}

CloudContinuation HttpUser::cleanNetworkReply(HttpReply& reply, const QString& path)
{
    int code = -1;
    PackageParser::parseEnvelope(std::move(reply.body), path, &code, nullptr, true);
    return [this, code] { reloginOnCode(code); };
}

bool HttpUser::getInterval(const QString& address, int port, int deviceId, const QString& pathTemplate,
                           int& interval, int& unit, QString& msg)
{
    // The device id takes the place of %1 in the template, so a/%1/b with device 7 gives a/7/b.
    const QString path = pathTemplate.arg(deviceId);
    QPointer<HttpUser> self(this);
    Outcome o;
    if (!await(buildRequest(address, port, path, false), path,
               [pathTemplate, prior = msg](HttpReply& reply, Outcome& o) {
                   // The message is left as it was unless the reply carries one.
                   o.msg = prior;
                   if (!takeReply(reply, reply.logUrl, o))
                       return;
                   o.accepted = PackageParser::parseInterval(std::move(reply.body), pathTemplate, o.interval, o.unit,
                                                             o.code, &o.msg);
               },
               o))
        return false;
    // Handed out before the outcome is judged, so the caller can show the platform's reason for a
    // refusal; after a time-out msg is left alone.
    msg = o.msg;
    if (!o.replied)
        return false;
    if (o.accepted) {
        interval = o.interval;
        unit = o.unit;
        return true;
    }
    // A relogin only prepares the next call: this request is not repeated and still returns false,
    // so the caller has to ask again.
    if (self)
        reloginOnCode(o.code);
    return false;
}

bool HttpUser::setInterval(const QString& address, int port, int deviceId, const QString& pathTemplate, int seconds,
                           QString& msg)
{
    const QString path = pathTemplate.arg(deviceId);
    HttpRequest request = buildRequest(address, port, path, true);
    request.method = "POST";
    request.body = PackageParser::packInterval(seconds);
    QPointer<HttpUser> self(this);
    Outcome o;
    if (!await(std::move(request), path,
               [pathTemplate, prior = msg](HttpReply& reply, Outcome& o) {
                   o.msg = prior;
                   if (!takeReply(reply, reply.logUrl, o))
                       return;
                   o.accepted = PackageParser::checkCode(std::move(reply.body), PackageParser::CodeIntervalSet,
                                                         pathTemplate, o.code, &o.msg);
               },
               o))
        return false;
    msg = o.msg;
    if (!o.replied)
        return false;
    if (o.accepted)
        return true;
    // As in getInterval(), a successful relogin does not send the new interval again.
    if (self)
        reloginOnCode(o.code);
    return false;
}

// interval and unit are written only when the reply is accepted; on false they keep the caller's
// values.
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

// Signs in again with the stored credentials, blocking until the login ends. It also returns false
// when another relogin is under way, in which case nothing is sent.
bool HttpUser::relogin()
{
    CloudSession& session = CloudSession::instance();
    if (session.reloginRunning)
        return false;
    // Kept in the session, not in this object, because another HttpUser may get the invalid code
    // while this one waits.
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
