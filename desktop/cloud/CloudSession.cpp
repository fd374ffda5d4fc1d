/*
 * Keeps the process-wide cookie jar and user record, which clear() resets together, leaving caFile
 * alone.
 */
#include "CloudSession.h"

CloudSession& CloudSession::instance()
{
    static CloudSession s;
    return s;
}

void CloudSession::setCookies(const QList<QNetworkCookie>& cookies)
{
    m_jar.setAllCookies(cookies);
}

void CloudSession::clear()
{
    m_jar.setAllCookies({});
    user = CloudUser();
}
