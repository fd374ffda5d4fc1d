#pragma once
// CloudSession: the one cloud session of the process, shared by every HttpUser. GUI thread only, but for the
// reply budget, which the cloud thread keeps.
#include "CloudTypes.h"

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QUrl>

#include <atomic>

// Cookies kept with their domain and path, so each request carries only those that match its URL.
class CloudCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

class CloudSession {
public:
    static CloudSession& instance();

    // Replaces the session's cookies with those the login reply set for `url`.
    void setCookies(const QList<QNetworkCookie>& cookies);
    QList<QNetworkCookie> cookies() const { return m_jar.allCookies(); }
    QList<QNetworkCookie> cookiesFor(const QUrl& url) const { return m_jar.cookiesForUrl(url); }
    void clear();

    CloudUser user;
    // PEM file of extra certificate authorities trusted for the platform (empty: the system's only).
    QString caFile;
    // Set while a relogin runs, so a reply that arrives inside its wait does not start another one.
    bool reloginRunning = false;

    // The bytes all replies in progress may hold together (header blocks and bodies), and what they hold now.
    static constexpr qint64 kReplyBudget = 128ll * 1024 * 1024;
    std::atomic<qint64> replyBudget{kReplyBudget};
    std::atomic<qint64> replyBytesHeld{0};

private:
    CloudSession() = default;
    CloudCookieJar m_jar;
};
