// How the cloud client reaches the platform and takes its replies: through the site's proxy as the environment
// names it (and a proxy that fails named with what it answered), compressed replies decoded (and bounded as
// decoded), a reply cut short or redirected never taken as a file, and one connection kept for the requests
// of a poll cycle.
#include "CloudDouble.h"
#include "CloudFixtures.h"
#include "EventWait.h"
#include "HttpProxy.h"
#include "HttpUser.h"
#include "ProxyDouble.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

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

namespace {

// A redirect is not what was asked for: a list, a file or a reply that answers one is a failure that names
// where it pointed (without its query), and its body is never read as the answer.
TEST_F(CloudTest, ARedirectIsAFailureThatSaysWhereItPointedAndNothingOfItsBodyIsTaken)
{
    int status = 302;
    server.route = [&status](const DoubleRequest&) {
        DoubleReply d = json(
            R"({"code":200002,"data":{"device_list":[{"id":9}],"file_list":[{"id":1,"file_name":"a.mdt"}]}})",
            {{"Location", "https://elsewhere.example/v1/moved?token=secret"},
             {"Content-Disposition", "attachment; filename*=UTF-8''a.mdt"}});
        d.status = status;
        return d;
    };
    HttpUser user;
    QSignalSpy devices(&user, &HttpUser::signalRefreshDevicesFromCloud);
    QSignalSpy entries(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
    const QString told = QStringLiteral("'https://elsewhere.example/v1/moved'");
    for (const int s : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(s);
        status = s;
        LogCatcher::instance().clear();
        user.requestDeviceList(kHost, port, CloudUser{});
        user.requestFileList(kHost, port, 9);
        user.requestFile(kHost, port, 1, "a.mdt");
        int interval = 0, unit = 0;
        QString msg;
        EXPECT_FALSE(user.getTransferInterval(kHost, port, 9, interval, unit, msg));
        EXPECT_EQ(msg, QStringLiteral("The server redirected the request (%1) to https://elsewhere.example/v1/moved; "
                                      "redirects are not followed.")
                           .arg(s));
        const std::string line = "redirected (" + std::to_string(s) + ") to " + told.toStdString();
        ASSERT_EVENTUALLY(LogCatcher::instance().count(line) == 4, 10000);
        ASSERT_EVENTUALLY(LogCatcher::instance().count("errorcode: '10'") == 2, 10000) << LogCatcher::instance().all();
        EXPECT_EQ(LogCatcher::instance().count("secret"), 0) << LogCatcher::instance().all();
    }
    QTest::qWait(200);
    EXPECT_EQ(devices.count(), 0);
    EXPECT_EQ(entries.count(), 0);
    EXPECT_EQ(files.count(), 0);
}

// A proxy that fails is named with what it answered, in the log and in the words the user reads (the
// message of an interval that could not be read): its port, 407 for a password refused or asked for (or 401
// to the tunnel for one refused), the status it answered the tunnel with, or that it cannot be reached. Its
// password is never told.
TEST_F(CloudTlsTest, AProxyThatFailsIsNamedWithWhatItAnswered)
{
    CloudSession::instance().caFile = cert;
    CloudDouble plain;
    ASSERT_TRUE(plain.startPlain());
    plain.route = [](const DoubleRequest&) { return json(R"({"code":200501,"data":{"interval":60}})"); };
    const struct {
        const char* what;
        bool tls;
        int refuseWith; // 0: nothing listens where the proxy should be
        bool credentials;
        const char* told; // %1 the proxy, %2 the server
        const char* logged;
    } cases[] = {
        {"a password refused, https", true, 407, true, "The proxy %1 refused the password (407).",
         "the proxy %1 refused the password (407)"},
        {"a password asked for, https", true, 407, false, "The proxy %1 asks for a password (407).",
         "the proxy %1 asks for a password (407)"},
        // As tinyproxy answers a wrong password: 401, which only the proxy can give to the tunnel asked for.
        {"a password refused with 401, https", true, 401, true, "The proxy %1 refused the password (401).",
         "the proxy %1 refused the password (401)"},
        {"the server out of its reach, https", true, 503, true,
         "The proxy %1 answered 503 to the connection to %2.", "the proxy %1 answered 503 to the connection to %2"},
        {"a password refused, http", false, 407, true, "The proxy %1 refused the password (407).",
         "the proxy %1 refused the password (407)"},
        {"the server out of its reach, http", false, 503, false, "The answer through the proxy %1 was 503.",
         "status 503 through the proxy %1"},
        {"nothing where it should be", true, 0, true, "Cannot connect to the proxy %1.",
         "cannot connect to the proxy %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProxyDouble proxy;
        ASSERT_TRUE(proxy.listen());
        proxy.refuseWith = c.refuseWith;
        const QByteArray at = proxy.url().mid(int(qstrlen("http://")));
        if (c.refuseWith == 0) {
            QTcpServer gone;
            ASSERT_TRUE(gone.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
            proxy.refuseWith = 407;
            const QByteArray closed = "127.0.0.1:" + QByteArray::number(gone.serverPort());
            gone.close();
            ScopedEnv p("https_proxy", "http://op:s3cret%40x@" + closed);
            ScopedEnv direct("no_proxy", QByteArray());
            HttpUser user;
            int interval = 0, unit = 0;
            QString msg;
            LogCatcher::instance().clear();
            EXPECT_FALSE(user.getTransferInterval("https://127.0.0.1", server.serverPort(), 1, interval, unit, msg));
            EXPECT_EQ(msg, QString::fromLatin1(c.told).arg(QString::fromLatin1(closed)));
            EXPECT_EQ(LogCatcher::instance().count(
                          QString::fromLatin1(c.logged).arg(QString::fromLatin1(closed)).toStdString()),
                      1)
                << LogCatcher::instance().all();
            EXPECT_EQ(LogCatcher::instance().count("s3cret"), 0);
            continue;
        }
        const QByteArray proxyUrl = c.credentials ? "http://op:s3cret%40x@" + at : "http://" + at;
        ScopedEnv p(c.tls ? "https_proxy" : "http_proxy", proxyUrl);
        ScopedEnv direct("no_proxy", QByteArray());
        const CloudDouble& target = c.tls ? server : plain;
        const QString host = QStringLiteral("127.0.0.1:%1").arg(target.serverPort());
        HttpUser user;
        int interval = 0, unit = 0;
        QString msg;
        LogCatcher::instance().clear();
        EXPECT_FALSE(user.getTransferInterval(c.tls ? "https://127.0.0.1" : kHost, target.serverPort(), 1, interval,
                                              unit, msg));
        EXPECT_EQ(msg, QString::fromLatin1(c.told).arg(QString::fromLatin1(at), host));
        EXPECT_EQ(LogCatcher::instance().count(
                      QString::fromLatin1(c.logged).arg(QString::fromLatin1(at), host).toStdString()),
                  1)
            << LogCatcher::instance().all();
        EXPECT_EQ(LogCatcher::instance().count("s3cret"), 0);
        ASSERT_FALSE(proxy.authorizations.isEmpty());
        EXPECT_EQ(proxy.authorizations.last().isEmpty(), !c.credentials);
    }
}

// The environment's proxy is passed over for the hosts no_proxy names, as libcurl reads that list.
TEST(HttpProxyTest, NoProxyNamesHostsDomainsAddressesAndNetworks)
{
    const struct {
        const char* host;
        const char* list;
        bool passedOver;
    } cases[] = {
        {"cloud.example", "cloud.example", true},
        {"api.cloud.example", "cloud.example", true},
        {"api.cloud.example", ".cloud.example", true},
        {"cloud.example", ".cloud.example", true},
        {"notcloud.example", "cloud.example", false},
        {"cloud.example.org", "cloud.example", false},
        {"CLOUD.Example.", "cloud.example", true},
        {"cloud.example", "other.example, cloud.example", true},
        {"cloud.example", "other.example cloud.example", true},
        {"anything", "*", true},
        {"anything", "*.example", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"11.1.2.3", "10.0.0.0/8", false},
        {"10.1.2.3", "10.1.2", false},
        {"::1", "::1", true},
        {"[fd00::5]", "fd00::/16", true},
        {"cloud.example", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpProxy::passedOver(QString::fromLatin1(c.host), c.list), c.passedOver)
            << c.host << " in \"" << c.list << "\"";
    }
}

} // namespace
