#pragma once
// HttpProxy: the proxy an exchange goes through, chosen from the environment as libcurl chooses it -
// http_proxy for http (never HTTP_PROXY), https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY;
// a variable that is set but empty means no proxy - and passed over for a host that no_proxy (or NO_PROXY)
// names: "*" for every host, a name for itself and the names under it (a leading dot or none), an address
// for itself, an address with /bits for its network. The client hands the choice to libcurl itself, so
// that it knows which proxy a failure met and can name it.
#include <QByteArray>
#include <QString>
#include <QUrl>

struct HttpProxy {
    QByteArray url; // as the environment gives it, credentials and all: for libcurl only, never shown
    QString name;   // "host:port", what the log and the user are told

    bool isSet() const { return !url.isEmpty(); }
    // The proxy itself carries credentials for its own password check.
    bool hasCredentials() const;

    // The proxy for a request to `target`, from the environment as it is now; none (empty) for a direct one.
    static HttpProxy forUrl(const QUrl& target);
    // `host` (a name or an address, IPv6 with or without brackets) is one a no_proxy list names.
    static bool passedOver(const QString& host, const QByteArray& noProxy);
};
