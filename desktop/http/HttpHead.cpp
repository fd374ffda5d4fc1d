/*
 * Reads a reply's head one line at a time and then tells what its headers say about the body's
 * length. Each status line before the end of the head starts the headers afresh, so those of
 * interim responses do not mix with the final ones. The blank line after a status outside 1xx
 * completes the head; from then on read() changes nothing and calls each line a trailer.
 */
#include "HttpHead.h"

namespace {

QByteArray trimmedLine(const char* data, size_t n)
{
    QByteArray line(data, int(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// "HTTP/1.1 200 OK", "HTTP/2 404": the three digits after the version, of a class (100 to 999).
int statusOf(const QByteArray& line)
{
    const int space = line.indexOf(' ');
    if (space < 0)
        return 0;
    const QByteArray code = line.mid(space + 1).trimmed().left(3);
    if (code.size() != 3 || code[0] == '0')
        return 0;
    for (const char c : code) {
        if (c < '0' || c > '9')
            return 0;
    }
    return code.toInt();
}

} // namespace

HttpHead::Line HttpHead::read(const char* data, size_t size)
{
    const QByteArray line = trimmedLine(data, size);
    if (m_complete)
        return Line::Trailer;
    if (line.startsWith("HTTP/")) {
        m_headers.clear();
        m_status = statusOf(line);
        return Line::Status;
    }
    if (line.isEmpty()) {
        if (m_status >= 100 && m_status < 200)
            return Line::Interim;
        m_complete = true;
        return Line::Complete;
    }
    // A folded line continues the value of the last header kept, joined by one space; with none
    // kept yet its text is dropped.
    if (line[0] == ' ' || line[0] == '\t') {
        if (!m_headers.isEmpty())
            m_headers.last().second += ' ' + line.trimmed();
        return Line::Header;
    }
    const int colon = line.indexOf(':');
    if (colon > 0)
        m_headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    return Line::Header;
}

bool HttpHead::runsToTheClose() const
{
    const bool noBody = m_status == 204 || m_status == 304;
    return !noBody && httpHeader(m_headers, "Content-Length").isNull() &&
           httpHeader(m_headers, "Transfer-Encoding").isNull();
}

qint64 HttpHead::contentLength() const
{
    const QByteArray value = httpHeader(m_headers, "Content-Length");
    if (value.isNull())
        return -1;
    qint64 length = -1;
    for (const QByteArray& part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        // Eighteen digits stay below the qint64 limit of about 9.2e18, so toLongLong cannot
        // overflow.
        bool ok = !digits.isEmpty() && digits.size() <= 18;
        for (const char c : digits)
            ok = ok && c >= '0' && c <= '9';
        if (!ok)
            return -1;
        const qint64 n = digits.toLongLong();
        // Equal repeats count as one length: "5, 5" gives 5, while "5, 6" gives -1, the same as no
        // header.
        if (length >= 0 && n != length)
            return -1;
        length = n;
    }
    return length;
}
