/*
 * Looks a header up by scanning the list in order, and words a failure by its own reason before
 * its code's description.
 */
#include "HttpMessage.h"

#include "HttpErrors.h"

QByteArray httpHeader(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QByteArray httpFailureWords(const HttpReply& reply)
{
    return reply.reason.isEmpty() ? QByteArray(HttpErrors::describe(reply.error)) : reply.reason.toUtf8();
}
