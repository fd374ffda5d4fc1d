/*
 * Checks an address against one pattern and packs its four parts into an integer; on a mismatch
 * the output stays untouched.
 */
#include "IpV4Cfg.h"

#include <QRegularExpression>

QString Ipv4Text::pattern()
{
    return QStringLiteral("^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$");
}

bool Ipv4Text::parse(const QString& text, uint32_t& ip)
{
    static const QRegularExpression re(pattern());
    if (!re.match(text).hasMatch())
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(parts[i].toUInt()) << (8 * i);
    ip = v;
    return true;
}
