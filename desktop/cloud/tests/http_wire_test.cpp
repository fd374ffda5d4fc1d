// The HTTP/1.1 response reader on its own: framings, interim responses and the bounds, each fed whole, in
// pieces of a few bytes and byte by byte, so no rule depends on where the peer's writes happen to split.
#include "HttpWire.h"

#include <gtest/gtest.h>

namespace {

using State = HttpResponseReader::State;
using Failure = HttpResponseReader::Failure;

// The reader is kept by value, so status, headers and body can still be asked for after feedIn()
// has returned and its own reader is gone.
struct Fed {
    State state;
    Failure failure;
    qint64 taken;
    HttpResponseReader reader;
};

// Feeds the bytes in order until they run out or the reader takes less than it was offered, then
// reports the peer's close if asked to. The default limits of 1024 are far above what the framing
// rows need, so those rows never meet a bound.
Fed feedIn(const QByteArray& bytes, int piece, bool close, qint64 headerLimit = 1024, qint64 bodyLimit = 1024)
{
    HttpResponseReader r(headerLimit, bodyLimit);
    qint64 taken = 0;
    for (int at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 20 bytes in pieces of 7 go in as 7, 7 and 6. The explicit
        // qint64 lets std::min compare the two operands whatever integer types they have.
        const qint64 n = std::min<qint64>(piece, bytes.size() - at);
        const qint64 t = r.feed(bytes.constData() + at, n);
        // A short take means that the reader wants no more. The loop has to stop there, because it
        // would otherwise step on by a full piece and leave a gap in the stream.
        taken += t;
        if (t < n)
            break;
    }
    // The close comes only after the last byte, as on a socket. A body without a length is
    // complete only at this point, and a reply that is cut short is found out only here.
    if (close)
        r.peerClosed();
    return {r.state(), r.failure(), taken, r};
}

// Every row must reach Done with the same status and body however its bytes are split. The
// expected status is that of the final response, so the row with 100 followed by 201 expects 201.
TEST(HttpResponseReaderTest, FramingsAndInterimResponses)
{
    // Only the row without a length sets close. The others have to be Done from their own framing,
    // while the peer still keeps the connection open.
    const struct {
        const char* what;
        QByteArray bytes;
        bool close;
        int status;
        QByteArray body;
    } cases[] = {
        {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello"},
        {"a length given twice alike", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\n\r\nabc", false, 200, "abc"},
        {"no length: to the close", "HTTP/1.1 200 OK\r\n\r\nuntil close", true, 200, "until close"},
        {"chunks with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\nT: v\r\n\r\n", false,
         200, "Wikipedia"},
        {"bare line ends", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", false, 200, "ok"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, 204, ""},
        {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\nContent-Length: 1\r\n\r\nx", false,
         201, "x"},
        {"an error status is a response", "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail", false, 500, "fail"},
    };
    for (const auto& c : cases) {
        // Single bytes split every CRLF and every chunk size, 3 moves the splits to other places,
        // and 1 << 20 is longer than any row, so the whole reply arrives in one call.
        for (int piece : {1, 3, 1 << 20}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            Fed f = feedIn(c.bytes, piece, c.close);
            // The failure is cast to int because a scoped enum has no stream output of its own. A
            // failed row thus still shows which failure it met.
            ASSERT_EQ(f.state, State::Done) << int(f.failure);
            EXPECT_EQ(f.reader.status(), c.status);
            EXPECT_EQ(f.reader.body(), c.body);
        }
    }
    // A folded header continues its value; bytes after the response are not taken.
    Fed f = feedIn("HTTP/1.1 200 OK\r\nContent-Disposition: attachment;\r\n filename=a.ddt\r\nContent-Length: 1\r\n\r\n"
                   "xEXTRA",
                   1 << 20, false);
    ASSERT_EQ(f.state, State::Done);
    // The line end and the indent of the folded line come back as a single space. The lookup in
    // lower case also shows that header names match whatever their case.
    EXPECT_EQ(HttpWire::header(f.reader.headers(), "content-disposition"), "attachment; filename=a.ddt");
    // The body is the single byte x, so the head plus one byte is all that may be taken. The five
    // bytes of EXTRA are left to the caller.
    EXPECT_EQ(f.taken, qint64(f.reader.headerBytes() + 1));
}

// Each bound is tried with the whole reply at once and in small pieces. The failure must be the
// same either way, and what the reader holds must stay within the limits.
TEST(HttpResponseReaderTest, BoundsHoldFromTheFirstByteThatPassesThem)
{
    // This head is 17 + 19 + 2 = 38 bytes long. The first two rows use its size as the limit: 38
    // lets it through and 37 fails it by one byte.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    // The rows that break a bound or are malformed mostly run without a close, so the failure must
    // come from the bytes themselves. The announced length of 1025 fails before any body byte is
    // sent. The cut rows need the close, since until then more bytes could still come. Sixty
    // interim heads of 25 bytes make 1500, over the limit of 1024, though each one alone is small.
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 headerLimit;
        qint64 bodyLimit;
        bool close;
        Failure failure;
    } cases[] = {
        {"a head of exactly the bound", head + "ok", head.size(), 1024, false, Failure::None},
        {"a head one byte past it", head + "ok", head.size() - 1, 1024, false, Failure::HeaderTooLarge},
        {"a line that never ends", "HTTP/1.1 200 OK\r\nX: " + QByteArray(5000, 'a'), 1024, 1024, false,
         Failure::HeaderTooLarge},
        {"interim responses count too",
         QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(60) + head + "ok", 1024, 1024, false,
         Failure::HeaderTooLarge},
        {"trailers count too",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + QByteArray(2000, 't') + "\r\n\r\n", 1024,
         1024, false, Failure::HeaderTooLarge},
        {"an announced body past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\n", 1024, 1024, false,
         Failure::BodyTooLarge},
        {"chunks past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + QByteArray(1024, 'c') +
                                    "\r\n1\r\nc\r\n0\r\n\r\n",
         1024, 1024, false, Failure::BodyTooLarge},
        {"a body to the close past the cap", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1025, 'b'), 1024, 1024, true,
         Failure::BodyTooLarge},
        {"a body cut short", head + "o", 1024, 1024, true, Failure::Truncated},
        {"a head cut short", "HTTP/1.1 200 OK\r\nX: y", 1024, 1024, true, Failure::Truncated},
        {"no status line", "SSH-2.0-OpenSSH\r\n\r\n", 1024, 1024, false, Failure::Malformed},
        {"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", 1024, 1024,
         false, Failure::Malformed},
        {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 1024, 1024,
         false, Failure::Malformed},
    };
    for (const auto& c : cases) {
        // 7 shares no factor with 1024, so pieces of that size straddle the limits instead of
        // ending on them.
        for (int piece : {1, 7, 1 << 20}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            Fed f = feedIn(c.bytes, piece, c.close, c.headerLimit, c.bodyLimit);
            EXPECT_EQ(int(f.failure), int(c.failure));
            // Failed and a failure other than None must go together. A reader that noted a failure
            // but stayed in another state would be caught here.
            EXPECT_EQ(f.state, c.failure == Failure::None ? State::Done : State::Failed);
            // Nothing past a bound is held.
            EXPECT_LE(f.reader.headerBytes(), c.headerLimit);
            // This matters most when the reply comes in one piece: of 1025 body bytes offered at
            // once, no more than 1024 may be kept.
            EXPECT_LE(f.reader.body().size(), c.bodyLimit);
        }
    }
}

// The requests are compared as whole strings, so the order of the lines, the single blank line and
// the absence of extra headers are all fixed by this test.
TEST(HttpWireTest, RequestBytes)
{
    // A GET with an empty body gets no Content-Length. The caller's headers follow Host in the
    // output.
    EXPECT_EQ(HttpWire::request("GET", "/v1/x?a=1", "h:8443", {{"Cookie", "a=b"}}, QByteArray()),
              "GET /v1/x?a=1 HTTP/1.1\r\nHost: h:8443\r\nCookie: a=b\r\n\r\n");
    // The length is worked out from the body: the two bytes of {} give Content-Length: 2.
    EXPECT_EQ(HttpWire::request("POST", "/p", "h", {}, "{}"), "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}");
    // An empty target becomes a single slash, as a request line needs a path. A POST without a
    // body still states a length of 0, unlike the GET above.
    EXPECT_EQ(HttpWire::request("POST", "", "h", {}, QByteArray()),
              "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
}

} // namespace
