// What the cloud client makes of replies as a platform may frame them, byte for byte: lengths, chunks and
// trailers, bodies to the close, interim responses, old line ends, folded headers and compressed bodies are
// read; the header bound (interim responses and trailers included), the body cap, cut or foreign answers, a
// compressed body that stops inside its coding and a redirect end the download.
#include "CloudDouble.h"
#include "CloudFixtures.h"
#include "EventWait.h"
#include "HttpUser.h"

#include <QSignalSpy>

namespace {

// The trailing CRLF lets the header be joined straight into a head. The row with bare line ends
// takes those two bytes off with left() and puts a lone LF in their place.
const QByteArray kName = "Content-Disposition: attachment; filename=a.ddt\r\n";

// A head of exactly `total` bytes: status line, the file's name, a length of 2, one filler line and the
// blank line.
QByteArray headOf(int total)
{
    // With kName at 49 bytes this start is 17 + 49 + 19 = 85 bytes. A longer name or another
    // length value changes the filler below, not the total.
    const QByteArray start = "HTTP/1.1 200 OK\r\n" + kName + "Content-Length: 2\r\n";
    const QByteArray fill = "X: ";
    // The two 2s are the CRLF that ends the filler line and the CRLF of the blank line. For a
    // total of 65536 the filler is 65536 - 85 - 3 - 4 = 65444 bytes. A total under 92 would make
    // it negative, so callers must ask for more than that.
    const int filler = total - start.size() - fill.size() - 2 - 2;
    return start + fill + QByteArray(filler, 'f') + "\r\n\r\n";
}

// A reply of `body` in the coding named, with its length as sent.
QByteArray coded(const QByteArray& coding, const QByteArray& body)
{
    // The length counts the bytes as sent, after coding. A body cut before it is passed in
    // therefore still matches its Content-Length, and only the decoder can notice that its end is
    // missing.
    return "HTTP/1.1 200 OK\r\n" + kName + "Content-Encoding: " + coding + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Each row is one raw reply served to one download. The download ends either in the file signal or
// in a logged error code, and the row says which of the two must happen and with what content.
TEST(CloudWireTest, RepliesAsAPlatformMayFrameThemAndTheBoundsThatEndThem)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n" + kName;
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // 12 bytes repeated 40 times make 480 bytes, so the decoded file stays under the body limit of
    // 1024 set below and the compressed rows test only the coding.
    const QByteArray file = QByteArray("radiometric ").repeated(40);
    const QByteArray gz = gzip(file);
    // A null failure marks a row that must deliver its body. The sizes sit just past the bounds or
    // well over them: 3000 interim heads of 25 bytes make 75000, 700 trailer lines of 105 bytes
    // make 73500, and the chunk size 400 is hexadecimal for 1024, so one more byte passes the cap.
    // Cutting 9 bytes off a gzip member removes its 8-byte trailer and one byte of the compressed
    // data. The redirect text stops before the port, which is known only at run time.
    const struct {
        const char* what;
        QByteArray reply;
        QByteArray body;     // delivered as the file
        const char* failure; // or this logged, and nothing delivered
    } cases[] = {
        {"a length", ok + "Content-Length: 5\r\n\r\nhello", "hello", nullptr},
        {"a length given twice alike", ok + "Content-Length: 3, 3\r\n\r\nabc", "abc", nullptr},
        {"no length: to the close", ok + "\r\nuntil close", "until close", nullptr},
        {"chunks with an extension and a trailer", chunked + "4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\nT: v\r\n\r\n",
         "Wikipedia", nullptr},
        {"bare line ends", "HTTP/1.0 200 OK\n" + kName.left(kName.size() - 2) + "\nContent-Length: 2\n\nok", "ok",
         nullptr},
        {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\n" + kName + "Content-Length: 1\r\n\r\nx",
         "x", nullptr},
        {"a folded name", "HTTP/1.1 200 OK\r\nContent-Disposition: attachment;\r\n filename=a.ddt\r\nContent-Length: 1\r\n\r\nx",
         "x", nullptr},
        {"a head of exactly the bound", headOf(65536) + "ok", "ok", nullptr},
        {"a head one byte past it", headOf(65537) + "ok", nullptr, "header block over 65536 bytes"},
        {"a line that never ends", ok + "X: " + QByteArray(200000, 'a'), nullptr, "header block over 65536 bytes"},
        {"interim responses count too",
         QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3000) + ok + "Content-Length: 2\r\n\r\nok", nullptr,
         "header block over 65536 bytes"},
        {"trailers count too", chunked + "2\r\nok\r\n0\r\n" + ("T: " + QByteArray(100, 't') + "\r\n").repeated(700) + "\r\n", nullptr,
         "header block over 65536 bytes"},
        {"an announced body past the cap", ok + "Content-Length: 1025\r\n\r\n" + QByteArray(1025, 'b'), nullptr,
         "body over 1024 bytes"},
        {"chunks past the cap", chunked + "400\r\n" + QByteArray(1024, 'c') + "\r\n1\r\nc\r\n0\r\n\r\n", nullptr,
         "body over 1024 bytes"},
        {"a body to the close past the cap", ok + "\r\n" + QByteArray(1025, 'b'), nullptr, "body over 1024 bytes"},
        {"a body cut short", ok + "Content-Length: 2\r\n\r\no", nullptr, "reply cut short"},
        {"chunks cut short", chunked + "4\r\nWi", nullptr, "reply cut short"},
        {"lengths that differ", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok", nullptr, "reply cut short"},
        {"a head cut short", "HTTP/1.1 200 OK\r\nX: y", nullptr, "reply cut short"},
        {"no status line", "SSH-2.0-OpenSSH\r\n\r\n", nullptr, "not an HTTP response"},
        {"a status of no class", "HTTP/1.1 020 OK\r\n" + kName + "Content-Length: 2\r\n\r\nok", nullptr,
         "not an HTTP response"},
        {"a status that is no number", "HTTP/1.1 2x0 OK\r\n" + kName + "Content-Length: 2\r\n\r\nok", nullptr,
         "not an HTTP response"},
        {"a chunk size that is no number", chunked + "zz\r\n", nullptr, "errorcode: '2'"},
        {"gzip", coded("gzip", gz), file, nullptr},
        {"two members of gzip", coded("x-gzip", gzip("radio") + gzip("metric")), "radiometric", nullptr},
        {"gzip twice", coded("gzip, gzip", gzip(gz)), file, nullptr},
        {"deflate with its wrapping", coded("deflate", compressed(file, 15)), file, nullptr},
        {"deflate without it", coded("Deflate", compressed(file, -15)), file, nullptr},
        {"identity", coded("identity", "plain"), "plain", nullptr},
        {"gzip cut inside its coding, its length as sent", coded("gzip", gz.left(gz.size() - 9)), nullptr,
         "reply cut short (its gzip coding did not end)"},
        {"gzip cut inside its coding, to the close",
         ok + "Content-Encoding: gzip\r\n\r\n" + gz.left(gz.size() / 2), nullptr,
         "reply cut short (its gzip coding did not end)"},
        {"bytes that are not of their coding", coded("gzip", "plain text"), nullptr,
         "the body is not of its coding (gzip)"},
        {"a coding not asked for", coded("br", "\x0b\x02\x80plain\x03"), nullptr,
         "the reply's coding 'br' was not asked for"},
        {"a redirect", "HTTP/1.1 302 Found\r\nLocation: /v1/elsewhere?token=t\r\n" + kName +
                           "Content-Length: 5\r\n\r\nFound",
         nullptr, "redirected (302) to 'http://127.0.0.1:"},
        {"a redirect that says not where", "HTTP/1.1 307 Moved\r\n" + kName + "Content-Length: 2\r\n\r\nok",
         nullptr, "redirected (307) without a location"},
    };
    // One server serves all the rows. It must be started before serverPort() is used for the
    // requests.
    RawDouble platform;
    ASSERT_TRUE(platform.start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply has to be in place before requestFile(), since the server answers with
        // whatever is set when the request comes in.
        platform.reply = c.reply;
        // The log catcher is shared by the whole process. Without clearing it, the error code of
        // an earlier row would satisfy the wait at once and spoil the counts.
        LogCatcher::instance().clear();
        // A new client for each row keeps connections and pending downloads of one row out of the
        // next.
        HttpUser user;
        user.setBodyLimit(1024);
        // The spy is connected before the request goes out, so a signal that comes early is
        // counted too.
        QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
        // Counted per row, because the server's counter runs on over the whole table.
        const int before = platform.requests;
        user.requestFile(kHost, platform.serverPort(), 1, "a.ddt");
        // A download that fails logs its path with the error code.
        ASSERT_EVENTUALLY(files.count() == 1 || LogCatcher::instance().count("errorcode: '") == 1, 10000);
        // Exactly one request more means that a failed download was not tried again and that the
        // redirect rows did not lead to a second request to this server.
        EXPECT_EQ(platform.requests, before + 1);
        if (c.failure) {
            // The error text alone is not enough: a client that logged the failure and still
            // handed over a partial file would fail here.
            EXPECT_EQ(files.count(), 0);
            EXPECT_EQ(LogCatcher::instance().count(c.failure), 1) << LogCatcher::instance().all();
        } else {
            // This one is an ASSERT because the next lines index the first signal, which must
            // exist.
            ASSERT_EQ(files.count(), 1) << LogCatcher::instance().all();
            // The signal carries the content first and the file name second. For coded replies the
            // content is compared after decoding.
            EXPECT_EQ(files[0][0].toByteArray(), c.body);
            EXPECT_EQ(files[0][1].toString(), "a.ddt");
        }
    }
}

} // namespace
