#pragma once
// The HTTP/1.1 wire of the cloud client: a request written out, and a response read as its bytes arrive.
// The response reader keeps no socket and no clock: bytes in, a response (or the reason it was refused) out.
// It holds the header block to its bound and the body to its cap from the first byte that passes them, so a
// platform that sends an endless header block or body is stopped after what the bounds allow, not after
// what it sent.
#include <QByteArray>
#include <QList>
#include <QPair>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

namespace HttpWire {

// "METHOD target HTTP/1.1", Host, the given headers in order, Content-Length when there is a body (or the
// method is POST), the blank line and the body.
QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& host,
                   const HttpHeaders& headers, const QByteArray& body);

// The value of the first header named `name` (any letter case), or a null array.
QByteArray header(const HttpHeaders& headers, const QByteArray& name);

} // namespace HttpWire

class HttpResponseReader {
public:
    enum class State { Head, Body, Done, Failed };
    enum class Failure { None, HeaderTooLarge, BodyTooLarge, Malformed, Truncated };

    // `headerLimit` bounds the status lines, header lines and chunked trailers together (interim 1xx
    // responses included); `bodyLimit` bounds the body, whether announced by Content-Length or not.
    HttpResponseReader(qint64 headerLimit, qint64 bodyLimit);

    // Takes the next bytes from the peer. Bytes after the end of the response, or after a failure, are not
    // taken; the result is the number taken.
    qint64 feed(const char* data, qint64 size);
    // The peer closed the connection: a body that runs to the close is complete; a response cut short fails.
    void peerClosed();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    bool headComplete() const { return m_state == State::Body || m_state == State::Done; }
    int status() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }
    // The body so far; take it once the response is done.
    const QByteArray& body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }
    // What the response holds in memory: its header block and its body so far.
    qint64 bytesHeld() const { return m_headerBytes + m_body.size(); }
    qint64 headerBytes() const { return m_headerBytes; }
    qint64 headerLimit() const { return m_headerLimit; }
    qint64 bodyLimit() const { return m_bodyLimit; }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    qint64 feedHead(const char* data, qint64 size);
    qint64 feedBody(const char* data, qint64 size);
    // Collects one line of the head (or of the chunk framing) into m_line; true once it is complete.
    bool takeLine(const char*& data, qint64& left, qint64& taken, bool counted);
    bool headLine(const QByteArray& line);
    bool headEnded();
    bool chunkSizeLine(const QByteArray& line);
    void appendBody(const char* data, qint64 n);
    void fail(Failure f);

    qint64 m_headerLimit;
    qint64 m_bodyLimit;
    State m_state = State::Head;
    Failure m_failure = Failure::None;
    bool m_statusSeen = false;
    int m_status = 0;
    HttpHeaders m_headers;
    QByteArray m_line;
    qint64 m_headerBytes = 0;
    Framing m_framing = Framing::None;
    Chunk m_chunk = Chunk::Size;
    qint64 m_left = 0;  // Length: body bytes still to come; Chunked: bytes of the current chunk
    QByteArray m_body;
};
