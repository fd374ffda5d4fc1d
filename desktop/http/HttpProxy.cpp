/*
 * Turns the environment's proxy variables into one choice for a target URL. forUrl takes the first
 * variable that is set, tests the target's host against the no_proxy list through passedOver, and
 * then keeps the value as given beside a host and port fit to print. Nothing is cached, so a
 * changed environment counts from the next call.
 */
#include "HttpProxy.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// The variable's value and whether it is set at all (set but empty says "no proxy").
bool variable(const QByteArray& name, QByteArray& value)
{
    if (!qEnvironmentVariableIsSet(name.constData()))
        return false;
    value = qgetenv(name.constData()).trimmed();
    return true;
}

QString nameOf(const QByteArray& proxy)
{
    const QUrl url = QUrl::fromUserInput(QString::fromUtf8(proxy.contains("://") ? proxy : "http://" + proxy));
    const QString scheme = url.scheme().toLower();
    // libcurl's ports for a proxy named without one.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 1080);
    const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']')
                                                                : url.host();
    return host + QLatin1Char(':') + QString::number(port);
}

// The target's host and the list's entries both pass through here, so that plain comparison is
// enough: "[::1]" gives "::1", "Example.COM." gives "example.com".
QString bare(QString host)
{
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

} // namespace

bool HttpProxy::hasCredentials() const
{
    const QUrl u = QUrl::fromUserInput(QString::fromUtf8(url.contains("://") ? url : "http://" + url));
    return !u.userName().isEmpty();
}

HttpProxy HttpProxy::forUrl(const QUrl& target)
{
    const QByteArray scheme = target.scheme().toLower().toLatin1();
    QByteArray value;
    // HTTP_PROXY is never read: a web server's programs find a request's "Proxy:" header under that name.
    const bool named = variable(scheme + "_proxy", value) ||
                       (scheme != "http" && variable(scheme.toUpper() + "_PROXY", value)) ||
                       variable("all_proxy", value) || variable("ALL_PROXY", value);
    // The first variable set decides even when it is empty: an empty https_proxy means a direct
    // connection although all_proxy names a proxy.
    if (!named || value.isEmpty())
        return {};
    QByteArray noProxy;
    if (!variable("no_proxy", noProxy))
        variable("NO_PROXY", noProxy);
    if (passedOver(target.host(), noProxy))
        return {};
    HttpProxy p;
    p.url = value;
    p.name = nameOf(value);
    return p;
}

bool HttpProxy::passedOver(const QString& host, const QByteArray& noProxy)
{
    const QString list = QString::fromUtf8(noProxy).trimmed();
    if (list.isEmpty())
        return false;
    if (list == QLatin1String("*"))
        return true;
    const QString h = bare(host);
    QHostAddress address;
    const bool isAddress = address.setAddress(h);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& item : list.split(separators, Qt::SkipEmptyParts)) {
        QString entry = bare(item);
        if (isAddress) {
            if (entry.contains(QLatin1Char('/'))) {
                const QPair<QHostAddress, int> net = QHostAddress::parseSubnet(entry);
                if (net.second >= 0 && address.isInSubnet(net))
                    return true;
            } else if (QHostAddress(entry) == address) {
                return true;
            }
            continue;
        }
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        // The dot before the entry keeps to whole labels: "example.com" covers "a.example.com" but
        // not "notexample.com".
        if (!entry.isEmpty() && (h == entry || h.endsWith(QLatin1Char('.') + entry)))
            return true;
    }
    return false;
}
