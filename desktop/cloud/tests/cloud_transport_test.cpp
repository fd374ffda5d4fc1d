// How the cloud client reaches the platform and takes its replies: through the site's proxy as the environment
// names it, compressed replies decoded (and bounded as decoded), a reply cut short never taken as a file, and
// one connection kept for the requests of a poll cycle.
#include "CloudDouble.h"
#include "CloudFixtures.h"
#include "EventWait.h"
#include "HttpUser.h"
#include "ProxyDouble.h"

#include <QSignalSpy>
#include <zlib.h>

namespace {

QByteArray gzip(const QByteArray& data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

const QByteArray kDevices = R"({"code":200002,"data":{"device_list":[{"id":9,"device_name":"cam","serial_number":"S9"}]}})";

// The environment's proxy carries every exchange with the platform, whichever of its names gives it; a host
// in no_proxy is reached directly.
TEST_F(CloudTlsTest, AProxyNamedInTheEnvironmentCarriesTheExchangesAndNoProxyBypassesIt)
{
    CloudSession::instance().caFile = cert;
    DoubleDeviceFiles platform;
    platform.deviceId = 9;
    platform.files.append({70, "f.ddt", "ddt bytes", 1});
    server.route = [&platform](const DoubleRequest& r) {
        DoubleReply d = r.target == "/v1/account/login" ? json(kLoginOk) : json(kDevices);
        platform.answer(r, d);
        return d;
    };
    const QString https = QStringLiteral("https://127.0.0.1");
    const QByteArray origin = "127.0.0.1:" + QByteArray::number(server.serverPort());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        SCOPED_TRACE(name);
        ProxyDouble proxy;
        ASSERT_TRUE(proxy.listen());
        ScopedEnv lower("https_proxy", QByteArray()), upper("HTTPS_PROXY", QByteArray()), all("all_proxy", QByteArray());
        ScopedEnv named(name, proxy.url());
        ScopedEnv direct("no_proxy", QByteArray());
        const int served = server.requests.size();

        HttpUser user;
        CloudUser cu;
        ASSERT_TRUE(user.login("op", "pw", https, server.serverPort(), cu));
        QSignalSpy devices(&user, &HttpUser::signalRefreshDevicesFromCloud);
        QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
        user.requestDeviceList(https, server.serverPort(), cu);
        user.requestFile(https, server.serverPort(), 70, "f.ddt");
        ASSERT_EVENTUALLY(devices.count() == 1 && files.count() == 1, 10000);
        EXPECT_EQ(files[0][0].toByteArray(), "ddt bytes");
        EXPECT_EQ(server.requests.size(), served + 3);
        ASSERT_FALSE(proxy.tunnels.isEmpty());
        for (const QByteArray& t : proxy.tunnels)
            EXPECT_EQ(t, origin);

        const int tunnels = proxy.tunnels.size();
        ScopedEnv bypass("no_proxy", "127.0.0.1");
        user.requestDeviceList(https, server.serverPort(), cu);
        ASSERT_EVENTUALLY(devices.count() == 2, 10000);
        EXPECT_EQ(server.requests.size(), served + 4);
        EXPECT_EQ(proxy.tunnels.size(), tunnels);
    }
}

// A platform may compress its replies; the client asks for it and decodes them. A decoded body is what counts
// against the cap and the shared budget, however small it was on the wire.
TEST_F(CloudTest, CompressedRepliesAreDecodedAndBoundedAsDecoded)
{
    const QByteArray file = QByteArray(300 * 1000, 'm') + "end";
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    QByteArray deliver;
    server.route = [&](const DoubleRequest& r) {
        DoubleReply d;
        d.body = gzip(r.target.startsWith("/v1/device/users/") ? kDevices : deliver);
        d.headers = {{"Content-Encoding", "gzip"}, {"Content-Disposition", "attachment; filename*=UTF-8''f.mdt"}};
        return d;
    };
    HttpUser user;
    QSignalSpy devices(&user, &HttpUser::signalRefreshDevicesFromCloud);
    QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
    user.requestDeviceList(kHost, port, CloudUser{});
    ASSERT_EVENTUALLY(devices.count() == 1, 10000);
    const auto list = devices[0][0].value<QList<DjangoDevice>>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].serialNumber, "S9");
    EXPECT_TRUE(server.requests.last().headers.value("accept-encoding").contains("gzip"));

    deliver = file;
    user.requestFile(kHost, port, 1, "f.mdt");
    ASSERT_EVENTUALLY(files.count() == 1, 10000);
    EXPECT_EQ(files[0][0].toByteArray(), file);

    struct Budget {
        Budget() { CloudSession::instance().replyBudget = 2 * 1024 * 1024; }
        ~Budget() { CloudSession::instance().replyBudget = CloudSession::kReplyBudget; }
    };
    const struct {
        const char* what;
        qint64 cap;
        bool smallBudget;
        const char* logged;
    } bounds[] = {
        {"the cap", 1024 * 1024, false, "body over 1048576 bytes"},
        {"the shared budget", HttpUser::kBodyLimit, true, "would hold more than 2097152 bytes"},
    };
    deliver = zeros; // some kilobytes on the wire
    ASSERT_LT(gzip(zeros).size(), 64 * 1024);
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.what);
        std::unique_ptr<Budget> budget(b.smallBudget ? new Budget : nullptr);
        LogCatcher::instance().clear();
        user.setBodyLimit(b.cap);
        user.requestFile(kHost, port, 2, "f.mdt");
        ASSERT_EVENTUALLY(LogCatcher::instance().count(b.logged) == 1, 10000);
        ASSERT_EVENTUALLY(CloudSession::instance().replyBytesHeld == 0, 5000);
        EXPECT_EQ(files.count(), 1);
    }
}

// Where a reply ends is the reply's to say: a body shorter than its length, or one that runs to the close
// but whose TLS connection ends without the close notice (a connection cut half-way), is a failure and never
// a file. A body to the close that ends with the notice is whole.
TEST_F(CloudTlsTest, AReplyCutShortIsAFailureAndNoFile)
{
    CloudSession::instance().caFile = cert;
    const QByteArray half = "the first half of a file";
    const struct {
        const char* what;
        bool tls;
        qint64 announced;
        bool closeNotify;
        bool whole;
    } cases[] = {
        {"TLS, to the close, with the close notice", true, -1, true, true},
        {"TLS, to the close, without the close notice", true, -1, false, false},
        {"TLS, shorter than its length", true, 100, true, false},
        {"plain, shorter than its length", false, 100, true, false},
    };
    CloudDouble plain;
    ASSERT_TRUE(plain.startPlain());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CloudDouble& platform = c.tls ? server : plain;
        platform.route = [&](const DoubleRequest&) {
            DoubleReply d;
            d.mode = DoubleReply::Cut;
            d.body = half;
            d.announced = c.announced;
            d.closeNotify = c.closeNotify;
            d.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''cut.jpg"}};
            return d;
        };
        LogCatcher::instance().clear();
        HttpUser user;
        QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
        user.requestFile(c.tls ? "https://127.0.0.1" : kHost, platform.serverPort(), 3, "cut.jpg");
        ASSERT_EVENTUALLY(files.count() == 1 || LogCatcher::instance().count("errorcode: '") == 1, 10000);
        if (c.whole) {
            ASSERT_EQ(files.count(), 1) << LogCatcher::instance().all();
            EXPECT_EQ(files[0][0].toByteArray(), half);
        } else {
            EXPECT_EQ(files.count(), 0);
            EXPECT_EQ(LogCatcher::instance().count("reply cut short"), 1) << LogCatcher::instance().all();
            EXPECT_EQ(LogCatcher::instance().count("errorcode: '2'"), 1) << LogCatcher::instance().all();
        }
    }
}

// A poll cycle asks for the file list and then downloads the newest file; a platform that keeps its
// connections open gets both (and the login of another user of the client) on one connection. A platform that
// restarts meanwhile closes it, and the next poll opens another.
TEST_F(CloudTlsTest, APollCycleUsesOneConnection)
{
    CloudSession::instance().caFile = cert;
    server.keepAlive = true;
    DoubleDeviceFiles platform;
    platform.deviceId = 5;
    platform.files.append({51, "one.ddt", "first file", 1});
    server.route = [&platform](const DoubleRequest& r) {
        DoubleReply d = json(kLoginOk);
        platform.answer(r, d);
        return d;
    };
    const QString https = QStringLiteral("https://127.0.0.1");
    HttpUser dialog;
    CloudUser cu;
    ASSERT_TRUE(dialog.login("op", "pw", https, server.serverPort(), cu));

    HttpUser channel;
    QSignalSpy entries(&channel, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    QSignalSpy files(&channel, &HttpUser::signalRefreshFileForDeviceFromCloud);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        channel.requestFileList(https, server.serverPort(), 5);
        ASSERT_EVENTUALLY(entries.count() == cycle, 10000);
        channel.requestFile(https, server.serverPort(), entries.last()[0].toInt(), entries.last()[1].toString());
        ASSERT_EVENTUALLY(files.count() == cycle, 10000);
        platform.files.append({52, "two.ddt", "second file", 2});
    }
    EXPECT_EQ(files[1][0].toByteArray(), "second file");
    EXPECT_EQ(server.requests.size(), 5);
    EXPECT_EQ(server.connections, 1);

    server.dropConnections();
    channel.requestFileList(https, server.serverPort(), 5);
    ASSERT_EVENTUALLY(entries.count() == 3, 10000);
    EXPECT_EQ(server.connections, 2);
}

} // namespace
