/*
 * Writes requests out as bytes and turns response bytes, in whatever pieces they arrive, into a
 * status, headers and a body. The reader is a state machine: feed() hands bytes to the head reader
 * until the blank line, where headEnded() picks the framing, and then to the body reader until
 * Done or Failed. Lines of the head and of the chunk framing are gathered in m_line, so one may
 * span several calls. A failure is final, as feed() takes nothing after it. The owner must report
 * the close through peerClosed(), since a body without length or chunks ends only there.
 */
#include "HttpWire.h"

#include <cstring>

namespace {

// A chunk-size line is framing, not header: a number and perhaps an extension, never long.
constexpr qint64 kChunkLineLimit = 1024;

// Removes one LF and then one CR, so a line ended by a bare LF is read like one ended by CRLF.
QByteArray stripLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isDigits(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

namespace HttpWire {

QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& host,
                   const HttpHeaders& headers, const QByteArray& body)
{
    QByteArray out = method + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " + host +
                     "\r\n";
    for (const auto& h : headers)
        out += h.first + ": " + h.second + "\r\n";
    // A POST without a body still announces a length of 0, so the peer need not guess whether one
    // follows.
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

QByteArray header(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

} // namespace HttpWire

HttpResponseReader::HttpResponseReader(qint64 headerLimit, qint64 bodyLimit)
    : m_headerLimit(headerLimit), m_bodyLimit(bodyLimit)
{
}

// Headers and body read so far stay held and still count in bytesHeld(); only the unfinished line
// is dropped.
void HttpResponseReader::fail(Failure f)
{
    m_state = State::Failed;
    m_failure = f;
    m_line.clear();
}

qint64 HttpResponseReader::feed(const char* data, qint64 size)
{
    qint64 taken = 0;
    // The loop goes round again when the head ends inside the buffer, so body bytes that came in
    // the same piece go to feedBody().
    while (taken < size && (m_state == State::Head || m_state == State::Body)) {
        const qint64 n = m_state == State::Head ? feedHead(data + taken, size - taken)
                                                : feedBody(data + taken, size - taken);
        taken += n;
        if (n == 0 && m_state != State::Done)
            break;
    }
    return taken;
}

bool HttpResponseReader::takeLine(const char*& data, qint64& left, qint64& taken, bool counted)
{
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size_t(left)));
    // Without a line feed the whole rest is taken as part of a line, and the next call continues
    // it.
    const qint64 n = nl ? (nl - data) + 1 : left;
    // Checked before the bytes are kept, so nothing past a bound is ever held.
    if (counted) {
        // With a limit of 100 and 90 bytes counted, a piece of 10 passes and one of 11 fails.
        // Unfinished lines are counted as they arrive, so a line that never ends is stopped too.
        if (n > m_headerLimit - m_headerBytes) {
            m_headerBytes = m_headerLimit;
            fail(Failure::HeaderTooLarge);
            return false;
        }
        m_headerBytes += n;
    } else if (m_line.size() + n > kChunkLineLimit) {
        fail(Failure::Malformed);
        return false;
    }
    m_line.append(data, int(n));
    data += n;
    left -= n;
    taken += n;
    return nl != nullptr;
}

qint64 HttpResponseReader::feedHead(const char* data, qint64 size)
{
    qint64 taken = 0;
    while (size > 0 && m_state == State::Head) {
        if (!takeLine(data, size, taken, true))
            break;
        const QByteArray line = stripLineEnd(std::move(m_line));
        // The moved-from line is set to empty, since the next takeLine() appends to it.
        m_line = QByteArray();
        if (!headLine(line))
            break;
    }
    return taken;
}

bool HttpResponseReader::headLine(const QByteArray& line)
{
    if (!m_statusSeen) {
        // Blank lines before a status line are tolerated, as most peers expect of a client.
        if (line.isEmpty())
            return true;
        // "HTTP/1.x SSS" and an optional reason.
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ' ||
            !isDigits(line.mid(9, 3)) || (line.size() > 12 && line[12] != ' ')) {
            fail(Failure::Malformed);
            return false;
        }
        // In "HTTP/1.1 200 OK" the space is at index 8, the code at 9 to 11 and the next space at
        // 12, so the shortest line accepted has 12 characters.
        m_status = line.mid(9, 3).toInt();
        m_statusSeen = true;
        return true;
    }
    if (line.isEmpty())
        return headEnded();
    if (line[0] == ' ' || line[0] == '\t') {
        // An obsolete folded line continues the previous value.
        if (m_headers.isEmpty()) {
            fail(Failure::Malformed);
            return false;
        }
        m_headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const int colon = line.indexOf(':');
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    // A missing colon, or one at the very start, gives an empty name; "Name : x" is refused for
    // the space before its colon.
    if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
        fail(Failure::Malformed);
        return false;
    }
    m_headers.append(qMakePair(name, line.mid(colon + 1).trimmed()));
    return true;
}

bool HttpResponseReader::headEnded()
{
    // Interim responses (100 Continue and kin) precede the real one and count against the same bound.
    if (m_status >= 100 && m_status < 200 && m_status != 101) {
        m_statusSeen = false;
        m_status = 0;
        m_headers.clear();
        return true;
    }
    // Nothing here asks to switch protocols.
    if (m_status == 101) {
        fail(Failure::Malformed);
        return false;
    }
    // These statuses carry no body, so any length or coding their headers announce is ignored.
    if (m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return true;
    }
    // Looked at before Content-Length, which is ignored when both are present. "gzip, chunked" is
    // read as chunks, "gzip" alone up to the close.
    const QByteArray coding = HttpWire::header(m_headers, "Transfer-Encoding");
    if (!coding.isNull()) {
        // Chunked when it is the last coding; any other framing runs to the close.
        const QList<QByteArray> codings = coding.split(',');
        m_framing = codings.last().trimmed().toLower() == "chunked" ? Framing::Chunked : Framing::UntilClose;
        m_chunk = Chunk::Size;
        m_state = State::Body;
        return true;
    }
    // -1 means no length seen yet. Repeated lengths must agree: "5, 5" counts as 5, while "5, 6"
    // fails.
    qint64 length = -1;
    for (const auto& h : m_headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : h.second.split(',')) {
            const QByteArray v = part.trimmed();
            // Eighteen digits always fit a qint64, so the conversion can't overflow.
            bool ok = isDigits(v) && v.size() <= 18;
            const qint64 n = ok ? v.toLongLong(&ok) : -1;
            if (!ok || (length >= 0 && n != length)) {
                fail(Failure::Malformed);
                return false;
            }
            length = n;
        }
    }
    // Refused before the reserve below, so an announced length over the cap allocates nothing.
    if (length > m_bodyLimit) {
        fail(Failure::BodyTooLarge);
        return false;
    }
    // Must end here: feedBody() runs only when bytes arrive, so a close would otherwise be taken
    // for a truncated body.
    if (length == 0) {
        m_state = State::Done;
        return true;
    }
    if (length > 0) {
        m_framing = Framing::Length;
        m_left = length;
        m_body.reserve(int(length));
    } else {
        m_framing = Framing::UntilClose;
    }
    m_state = State::Body;
    return true;
}

// A piece that would pass the cap is refused whole; the callers look at m_state to learn of it.
void HttpResponseReader::appendBody(const char* data, qint64 n)
{
    if (n > m_bodyLimit - m_body.size()) {
        fail(Failure::BodyTooLarge);
        return;
    }
    m_body.append(data, int(n));
}

// Reads the hexadecimal size and ignores an extension: "1A;x=1" gives 1 * 16 + 10 = 26.
bool HttpResponseReader::chunkSizeLine(const QByteArray& line)
{
    QByteArray digits = line;
    const int semi = digits.indexOf(';');
    if (semi >= 0)
        digits.truncate(semi);
    digits = digits.trimmed();
    qint64 n = 0;
    for (const char c : digits) {
        const int v = (c >= '0' && c <= '9') ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (v < 0) {
            fail(Failure::Malformed);
            return false;
        }
        n = n * 16 + v;
        // Checked after each digit against the room left in the body, so a long run of digits is
        // stopped before the number can grow far.
        if (n > m_bodyLimit - m_body.size()) {
            fail(Failure::BodyTooLarge);
            return false;
        }
    }
    if (digits.isEmpty()) {
        fail(Failure::Malformed);
        return false;
    }
    // A size of 0 marks the last chunk, so Data is entered only with bytes to come.
    m_left = n;
    m_chunk = n == 0 ? Chunk::Trailer : Chunk::Data;
    return true;
}

qint64 HttpResponseReader::feedBody(const char* data, qint64 size)
{
    qint64 taken = 0;
    switch (m_framing) {
    case Framing::None:
        m_state = State::Done;
        return 0;
    case Framing::UntilClose:
        appendBody(data, size);
        return m_state == State::Failed ? 0 : size;
    case Framing::Length: {
        // Bytes past the announced length are left untaken, and feed() reports them so by its
        // count.
        const qint64 n = std::min(size, m_left);
        appendBody(data, n);
        if (m_state == State::Failed)
            return 0;
        m_left -= n;
        if (m_left == 0)
            m_state = State::Done;
        return n;
    }
    case Framing::Chunked:
        break;
    }
    // A chunked body cycles through Size, Data and DataEnd until a size of 0 leads to Trailer,
    // whose blank line ends it.
    while (size > 0 && m_state == State::Body) {
        if (m_chunk == Chunk::Data) {
            const qint64 n = std::min(size, m_left);
            appendBody(data, n);
            if (m_state == State::Failed)
                break;
            data += n;
            size -= n;
            taken += n;
            m_left -= n;
            if (m_left == 0)
                m_chunk = Chunk::DataEnd;
            continue;
        }
        // Trailer lines are header lines and count against the header bound.
        if (!takeLine(data, size, taken, m_chunk == Chunk::Trailer))
            break;
        const QByteArray line = stripLineEnd(std::move(m_line));
        m_line = QByteArray();
        if (m_chunk == Chunk::Size) {
            // The result can be ignored, because a failure changes m_state and that ends the loop.
            chunkSizeLine(line);
        } else if (m_chunk == Chunk::DataEnd) {
            // Only the line end may follow a chunk's data; anything else means the sizes and the
            // data disagree.
            if (!line.isEmpty())
                fail(Failure::Malformed);
            else
                m_chunk = Chunk::Size;
        } else if (line.isEmpty()) {
            // Trailer lines before this blank one are dropped and never join m_headers.
            m_state = State::Done;
        }
    }
    return taken;
}

void HttpResponseReader::peerClosed()
{
    // A close during the head, before the announced length is reached or before the last chunk's
    // trailer ends is a truncation. Done and Failed stay as they are.
    if (m_state == State::Body && m_framing == Framing::UntilClose)
        m_state = State::Done;
    else if (m_state == State::Head || m_state == State::Body)
        fail(Failure::Truncated);
}
