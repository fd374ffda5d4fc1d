// The cloud client against a loopback platform double: requests, replies, session cookies, failures, TLS.
#include "CloudDouble.h"
#include "CloudFixtures.h"
#include "CloudFileName.h"
#include "CloudSession.h"
#include "EventWait.h"
#include "HttpUser.h"
#include "PackageParser.h"
#include "common/AppSettings.h"
#include "zidevu/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace {

// Strings are compared byte for byte, so the order of JSON members, the compact form and the
// escaping are part of what the client promises to send.
TEST(PackageParserTest, UrlsAndBodies)
{
    // A host without a scheme gets https, and a host that brings its own scheme keeps it. The port
    // is written out even where it is the scheme's default, as with 443 here and 80 below.
    EXPECT_EQ(PackageParser::makeUrl("cloud.example", 443, "/v1/account/login"),
              "https://cloud.example:443/v1/account/login");
    EXPECT_EQ(PackageParser::makeUrl("http://10.0.0.1", 80, "/p"), "http://10.0.0.1:80/p");
    EXPECT_EQ(PackageParser::makeUrl("https://h", 8443, "/p"), "https://h:8443/p");
    // Null name and password leave both members out instead of sending them empty. The logout in
    // the long session test further down expects this same body.
    EXPECT_EQ(PackageParser::packLogin(QString(), QString()),
              R"({"gps_altitude":"","gps_latitude":"","gps_longitude":"","location":""})");
    EXPECT_EQ(PackageParser::packLogin("a", "b\"c"),
              R"({"gps_altitude":"","gps_latitude":"","gps_longitude":"","location":"","name":"a","password":"b\"c"})");
    EXPECT_EQ(PackageParser::packInterval(600), R"({"interval":600})");
    // Query values cannot break out of their parameter.
    EXPECT_EQ(PackageParser::filePath(7, "a b&to=9#x.ddt"), "/v1/file/files/7?file_name=a%20b%26to%3D9%23x.ddt");
}

// Feeds the parsers replies with members left out, to pin which absences have a default value and
// which make the whole reply fail.
TEST(PackageParserTest, Replies)
{
    int code = 0;
    CloudUser u;
    // A login reply with nothing but its success code is accepted; the ids then read -1, which
    // marks them as not given.
    EXPECT_TRUE(PackageParser::parseLogin(R"({"code":200104})", "/l", &u, code));
    EXPECT_EQ(u.groupId, -1);
    EXPECT_EQ(u.userId, -1);
    EXPECT_EQ(u.rank, -1);
    EXPECT_TRUE(u.name.isEmpty());
    // The platform's own code comes out even when the parse returns false, so a caller can tell
    // one refusal from another.
    EXPECT_FALSE(PackageParser::parseLogin(R"({"code":400001})", "/l", &u, code));
    EXPECT_EQ(code, 400001);

    // The list starts with one entry and the reply brings two. A size of 2 afterwards shows that
    // the parse replaces the caller's list; appending would give 3.
    QList<DjangoDevice> list{DjangoDevice{}};
    EXPECT_TRUE(PackageParser::parseDeviceList(
        R"({"code":200002,"data":{"device_list":[{"device_name":"a","serial_number":"s1"},{"id":5,"is_online":true,"is_active":true}]}})",
        "/d", list, code));
    ASSERT_EQ(list.size(), 2);
    // A device without an id reads as 0, unlike the -1 of a login's ids.
    EXPECT_EQ(list[0].id, 0);
    EXPECT_EQ(list[0].deviceName, "a");
    EXPECT_FALSE(list[0].online);
    EXPECT_EQ(list[1].id, 5);
    EXPECT_TRUE(list[1].online && list[1].active);

    CloudFileInfo f;
    // Of several entries the last one is taken, here id 2. Its time of 1e300 fits no integer type
    // and still must not make the parse fail.
    EXPECT_TRUE(PackageParser::parseFileList(
        R"({"code":200002,"data":{"file_list":[{"id":1,"file_name":"a.ddt"},{"id":2,"file_name":"b.ddt","local_mtime":1e300}]}})",
        "/f", f, code));
    EXPECT_EQ(f.id, 2);
    EXPECT_EQ(f.fileName, "b.ddt");
    // With no entry, or with a last entry that has no file name, there is nothing to download, so
    // both count as failures although the code says success.
    EXPECT_FALSE(PackageParser::parseFileList(R"({"code":200002,"data":{"file_list":[]}})", "/f", f, code));
    EXPECT_FALSE(PackageParser::parseFileList(R"({"code":200002,"data":{"file_list":[{"id":3}]}})", "/f", f, code));

    // The unit starts at 9 so that the 0 checked below must have been written by the parse.
    int interval = 0, unit = 9;
    QString msg;
    // Data without an interval is a success that yields the default of 300 with unit 0. The
    // session test meets the same default when it asks for the alarm interval.
    EXPECT_TRUE(PackageParser::parseInterval(R"({"code":200501,"msg":"m","data":{}})", "/i", interval, unit, code, &msg));
    EXPECT_EQ(interval, 300);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(msg, "m");

    // Bodies that are no JSON envelope: HTML, text, an array, nothing.
    for (const QByteArray& body : {QByteArray("<html><body>502 Bad Gateway</body></html>"), QByteArray("oops"),
                                  QByteArray("[1,2]"), QByteArray()}) {
        // Set to a value no case expects, so that the -1 must come from this call and not from the
        // round before.
        code = 7;
        EXPECT_FALSE(PackageParser::parseInterval(body, "/i", interval, unit, code, &msg)) << body.constData();
        EXPECT_EQ(code, -1) << body.constData();
    }
}

// Runs the header's name through decoding and checking together: an empty expected name means the
// header gives none that may be used.
TEST(CloudFileNameTest, ContentDisposition)
{
    // Names are judged after percent-decoding: "..%2F" holds no slash until it is decoded, and
    // "%0A" becomes a line break. The three bytes %E6%B8%A9 decode to one UTF-8 character. An
    // ending in capitals passes, while a foreign ending, or an ending with no name before it, is
    // refused.
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"attachment; filename*=UTF-8''x.ddt", "x.ddt"},
        {"attachment; filename=\"pic.jpg\"", "pic.jpg"},
        {"attachment; filename=a%20b.MDT", "a b.MDT"},
        {"attachment; filename*=UTF-8''%E6%B8%A9.ddt", "\xe6\xb8\xa9.ddt"},
        {"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd.ddt", ""},
        {"attachment; filename*=UTF-8''a%5Cb.ddt", ""},
        {"attachment; filename=\"../x.ddt\"", ""},
        {"attachment; filename=\"a%0Ab.ddt\"", ""},
        {"attachment; filename=run.sh", ""},
        {"attachment; filename=.ddt", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudFileName::fromContentDisposition(c.header), QString::fromUtf8(c.name)) << c.header;
    // The limit is 255 bytes with the ending counted: 251 + 4 = 255 passes, 252 + 4 = 256 does
    // not.
    EXPECT_TRUE(CloudFileName::isAcceptable(QString(251, 'a') + ".ddt"));
    EXPECT_FALSE(CloudFileName::isAcceptable(QString(252, 'a') + ".ddt"));
}

// The platform may name two files alike; each is kept under a name of its own, and none is written over.
TEST(CloudFileNameTest, ATakenNameIsNeverWrittenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The character 0x6e29 takes three bytes in UTF-8, so the sum is 80 x 3 + 11 + 4 = 255, and
    // there is no room left for a suffix.
    const QString longName = QString(80, QChar(0x6e29)) + QString(11, 'b') + ".mdt";  // 255 UTF-8 bytes
    ASSERT_EQ(longName.toUtf8().size(), 255);
    // The rows share one directory and build on each other, so their order matters: "a-3.ddt" is
    // expected only because two rows before it took the first two names. In the last row two
    // letters make way for "-2", which keeps the name at 240 + 9 + 2 + 4 = 255 bytes.
    const struct {
        QString name;
        QByteArray body;
        QString saved;
    } cases[] = {
        {"a.ddt", "one", "a.ddt"},
        {"a.ddt", "two", "a-2.ddt"},
        {"a.ddt", "three", "a-3.ddt"},
        {"noext.jpg", "x", "noext.jpg"},
        {longName, "long one", longName},
        {longName, "long two", QString(80, QChar(0x6e29)) + QString(9, 'b') + "-2.mdt"},
    };
    for (const auto& c : cases) {
        QString saved, error;
        EXPECT_TRUE(CloudFileName::save(dir.path(), c.name, c.body, &error, &saved)) << error.toStdString();
        EXPECT_EQ(saved, c.saved);
        // The name with its suffix must pass the same check as one from the platform; the long
        // names would fail here if the suffix were simply added.
        EXPECT_TRUE(CloudFileName::isAcceptable(saved));
    }
    // Read back only after every save is done, so a later save that wrote over an earlier file
    // would show as a wrong body.
    for (const auto& c : cases) {
        QFile f(dir.filePath(c.saved));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.saved.toStdString();
        EXPECT_EQ(f.readAll(), c.body);
    }
}

// Checks what is left in the directory after one good and one refused save: the finished file and
// nothing else.
TEST(CloudFileNameTest, SaveGoesThroughATemporaryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(CloudFileName::save(dir.path(), "a.ddt", "body"));
    QFile f(dir.filePath("a.ddt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "body");
    EXPECT_FALSE(CloudFileName::save(dir.path(), "../b.ddt", "x"));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would raise
    // the count above 1.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Takes one session from before its login to after its logout, with the double answering by method
// and target. The steps depend on each other: cookies set at the login are looked for in the later
// requests, and the logout must come last because it clears them.
TEST_F(CloudTest, EveryRequestWithSessionCookiesAndCsrfHeader)
{
    server.route = [](const DoubleRequest& r) -> DoubleReply {
        // The three cookies differ in path. A request under /v1/device matches "/" and "/v1" but
        // not "/v1/account", so it must carry the first two and leave out the third.
        if (r.target == "/v1/account/login")
            return json(kLoginOk, {{"Set-Cookie", "csrftoken=tok1; Path=/"},
                                   {"Set-Cookie", "sessionid=s1; Path=/v1"},
                                   {"Set-Cookie", "scoped=z; Path=/v1/account"}});
        if (r.target == "/v1/account/logout")
            return json(R"({"code":200106})");
        if (r.target == "/v1/device/users/42")
            return json(R"({"code":200002,"data":{"device_list":[{"id":9,"device_name":"cam","serial_number":"S9","is_online":true}]}})");
        if (r.target.startsWith("/v1/file/devices/9?"))
            return json(R"({"code":200002,"data":{"file_list":[{"id":77,"file_name":"f.ddt","local_mtime":0}]}})");
        if (r.target.startsWith("/v1/file/files/9?")) {
            DoubleReply d;
            // The length is given because the body starts with a zero byte; taken as a C string it
            // would be empty. The download has to bring all five bytes through.
            d.body = QByteArray("\x00\x01raw", 5);
            d.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''f.ddt"}};
            return d;
        }
        if (r.target == "/v1/device/devices/9/control/snapshot")
            return json(R"({"code":200000})");
        if (r.method == "GET" && r.target.endsWith("/control/imginterval"))
            return json(R"({"code":200501,"data":{"interval":120}})");
        if (r.method == "GET" && r.target.endsWith("/control/alarmmininterval"))
            return json(R"({"code":200501,"data":{}})");
        if (r.method == "POST" && r.target.contains("/control/"))
            return json(R"({"code":200500,"msg":"set"})");
        return json(R"({"code":404000})");
    };

    HttpUser user;
    // This object never logs in itself; its device list below shows that the session belongs to
    // the process and not to the object that signed in.
    HttpUser other;
    // Before the login nothing session-like is sent.
    int interval = 0, unit = -1;
    QString msg;
    EXPECT_TRUE(user.getTransferInterval(kHost, port, 9, interval, unit, msg));
    EXPECT_FALSE(server.requests.last().headers.contains("cookie"));
    EXPECT_FALSE(server.requests.last().headers.contains("x-csrftoken"));

    // A reference to the shared session's user, so the login writes its result where every other
    // client object finds it.
    CloudUser& cu = CloudSession::instance().user;
    EXPECT_FALSE(AppSettings::instance().isHttpSignedIn);
    ASSERT_TRUE(user.login("op", "secret", kHost, port, cu));
    EXPECT_TRUE(AppSettings::instance().isHttpSignedIn);
    EXPECT_EQ(cu.userId, 42);
    EXPECT_EQ(cu.group, "g");
    // Kept as a copy, because last() means another request as soon as the next one arrives.
    const DoubleRequest login = server.requests.last();
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(login.body,
              R"({"gps_altitude":"","gps_latitude":"","gps_longitude":"","location":"","name":"op","password":"secret"})");

    // Every object shares the session; a cookie scoped to another path stays at home.
    QSignalSpy devices(&other, &HttpUser::signalRefreshDevicesFromCloud);
    other.requestDeviceList(kHost, port, cu);
    ASSERT_TRUE(waitFor(devices));
    const auto list = devices.takeFirst().at(0).value<QList<DjangoDevice>>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].serialNumber, "S9");
    const DoubleRequest dl = server.requests.last();
    EXPECT_EQ(dl.method, "GET");
    // The header repeats the value of the csrftoken cookie set at the login.
    EXPECT_EQ(dl.headers.value("x-csrftoken"), "tok1");
    EXPECT_TRUE(dl.headers.value("cookie").contains("sessionid=s1"));
    EXPECT_TRUE(dl.headers.value("cookie").contains("csrftoken=tok1"));
    EXPECT_FALSE(dl.headers.value("cookie").contains("scoped"));

    QSignalSpy fileUrl(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    user.requestFileList(kHost, port, 9);
    ASSERT_TRUE(waitFor(fileUrl));
    EXPECT_EQ(fileUrl.first().at(0).toInt(), 77);
    EXPECT_EQ(fileUrl.first().at(1).toString(), "f.ddt");
    // The query asks for a single entry, sorted by time in descending order.
    EXPECT_EQ(server.requests.last().target, "/v1/file/devices/9?source=cindra&sort=time&desc=1&from=0&to=1");

    QSignalSpy file(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
    user.requestFile(kHost, port, 9, "f.ddt");
    ASSERT_TRUE(waitFor(file));
    EXPECT_EQ(file.first().at(0).toByteArray(), QByteArray("\x00\x01raw", 5));
    EXPECT_EQ(file.first().at(1).toString(), "f.ddt");
    EXPECT_EQ(server.requests.last().target, "/v1/file/files/9?file_name=f.ddt");

    // The snapshot is followed here by its arrival at the double, not by a signal. The count is
    // taken before the request goes out, so that the loop cannot miss it.
    const int before = server.requests.size();
    user.requestSnapshot(kHost, port, 9);
    QElapsedTimer t;
    t.start();
    while (server.requests.size() == before && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.requests.last().target, "/v1/device/devices/9/control/snapshot");

    // Each getter waits for its reply and returns the result, so the double's last request is the
    // getter's own when the next line looks at it.
    EXPECT_TRUE(user.getTransferInterval(kHost, port, 9, interval, unit, msg));
    EXPECT_EQ(interval, 120);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(server.requests.last().headers.value("x-csrftoken"), "tok1");
    EXPECT_TRUE(user.getAlarmInterval(kHost, port, 9, interval, unit, msg));
    // The double answers this one with empty data, so 300 is the parser's default and not the 120
    // left over from the call before.
    EXPECT_EQ(interval, 300);
    EXPECT_TRUE(user.setTransferInterval(kHost, port, 9, 3600, msg));
    EXPECT_EQ(server.requests.last().target, "/v1/device/devices/9/control/imginterval");
    EXPECT_EQ(server.requests.last().body, R"({"interval":3600})");
    EXPECT_TRUE(user.setAlarmInterval(kHost, port, 9, 60, msg));
    EXPECT_EQ(server.requests.last().target, "/v1/device/devices/9/control/alarmmininterval");

    user.logout(kHost, port);
    EXPECT_EQ(server.requests.last().target, "/v1/account/logout");
    EXPECT_EQ(server.requests.last().body, R"({"gps_altitude":"","gps_latitude":"","gps_longitude":"","location":""})");
    // The logout has to clear the cookies, the stored password and the signed-in flag alike. The
    // request after it proves the first of these on the wire: no cookie header is sent any more.
    EXPECT_TRUE(CloudSession::instance().cookies().isEmpty());
    EXPECT_TRUE(AppSettings::instance().httpPassword.isEmpty());
    EXPECT_FALSE(AppSettings::instance().isHttpSignedIn);
    EXPECT_TRUE(user.getTransferInterval(kHost, port, 9, interval, unit, msg));
    EXPECT_FALSE(server.requests.last().headers.contains("cookie"));
}

// A reply with code 400100 starts one login with the stored account, but the refused request
// itself is reported as failed and not sent again. Repeating it is left to the caller.
TEST_F(CloudTest, ExpiredSessionRunsOneReloginAndDoesNotRepeat)
{
    bool expired = true;
    server.route = [&](const DoubleRequest& r) -> DoubleReply {
        if (r.target == "/v1/account/login") {
            // The login makes the session good again, so a repeated request would succeed; the
            // counts below would show it.
            expired = false;
            return json(kLoginOk);
        }
        if (expired)
            return json(R"({"code":400100,"msg":"expired"})");
        return json(R"({"code":200002,"data":{"device_list":[]}})");
    };
    HttpUser user;
    int interval = 0, unit = 0;
    QString msg;
    // The call fails with the platform's own message although the login behind it succeeds.
    EXPECT_FALSE(user.getTransferInterval(kHost, port, 1, interval, unit, msg));
    EXPECT_EQ(msg, "expired");
    EXPECT_EQ(server.count("/v1/account/login"), 1);
    EXPECT_EQ(server.count("/v1/device/devices/1/control/imginterval"), 1);
    // The last request seen is the login, so nothing followed it. This test passes no name or
    // password to the client, so both come from the stored settings.
    EXPECT_EQ(server.requests.last().body,
              R"({"gps_altitude":"","gps_latitude":"","gps_longitude":"","location":"","name":"op","password":"pw"})");
    EXPECT_EQ(CloudSession::instance().user.userId, 42);

    // A refused device list still answers with an empty list, after one relogin.
    expired = true;
    QSignalSpy devices(&user, &HttpUser::signalRefreshDevicesFromCloud);
    user.requestDeviceList(kHost, port, CloudSession::instance().user);
    ASSERT_TRUE(waitFor(devices));
    // The signal comes even for a refused list, with no devices in it, so a receiver waiting for
    // an answer gets one.
    EXPECT_TRUE(devices.first().at(0).value<QList<DjangoDevice>>().isEmpty());
    EXPECT_EQ(server.count("/v1/account/login"), 2);
    EXPECT_EQ(server.count("/v1/device/users/"), 1);
}

// Sends failures in several shapes, as an error envelope, an HTML page, plain text and downloads
// without a usable name, and checks that none is taken for a result.
TEST_F(CloudTest, ErrorBodiesAndRefusedDownloads)
{
    server.route = [](const DoubleRequest& r) -> DoubleReply {
        DoubleReply d;
        // The three downloads fail for different reasons: an error envelope in place of a file, a
        // body with no name at all, and a name that leads out of its directory once decoded.
        if (r.target.startsWith("/v1/file/files/1?")) {
            d.body = R"({"code":400404,"msg":"no such file"})";
        } else if (r.target.startsWith("/v1/file/files/2?")) {
            d.body = "raw without a name";
        } else if (r.target.startsWith("/v1/file/files/3?")) {
            d.body = "raw";
            d.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''..%2F..%2Fx.ddt"}};
        } else if (r.target.contains("imginterval")) {
            d.status = 502;
            d.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
            d.headers = {{"Content-Type", "text/html"}};
        } else {
            // Takes what is left, the alarm interval and the login; "alarmmininterval" does not
            // contain "imginterval" and so does not reach the 502 above.
            d.status = 500;
            d.body = "Internal error";
        }
        return d;
    };
    HttpUser user;
    int interval = 0, unit = 0;
    QString msg;
    EXPECT_FALSE(user.getTransferInterval(kHost, port, 1, interval, unit, msg));
    EXPECT_FALSE(user.setAlarmInterval(kHost, port, 1, 60, msg));
    CloudUser cu;
    EXPECT_FALSE(user.login("a", "b", kHost, port, cu));
    EXPECT_FALSE(AppSettings::instance().isHttpSignedIn);

    QSignalSpy file(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
    for (int id : {1, 2, 3})
        user.requestFile(kHost, port, id, "x.ddt");
    ASSERT_EVENTUALLY(server.count("/v1/file/files/") >= 3, 10000);
    // Let the last replies be read.
    file.wait(500);
    EXPECT_TRUE(file.isEmpty());
    // The one login is the explicit call above. None of these failures may be taken for an expired
    // session and start another.
    EXPECT_EQ(server.count("/v1/account/login"), 1);
}

namespace {
// A file list of `entries` entries, the last naming `lastName`.
QByteArray fileList(int entries, const QByteArray& lastName)
{
    // One entry is 58 bytes long, its closing comma included; the sixty-megabyte test divides by
    // that number to get its count of entries.
    const QByteArray entry = R"({"id":7,"file_name":"older.ddt","local_mtime":1600000000},)";
    QByteArray body = R"({"code":200002,"data":{"file_list":[)";
    body.reserve(body.size() + entry.size() * entries + 100);
    // Starts at 1 because the last entry is added after the loop: for 3 entries it writes two
    // older ones and then the named one.
    for (int i = 1; i < entries; ++i)
        body += entry;
    body += R"({"id":8,"file_name":")" + lastName + R"(","local_mtime":1600000001}]}})";
    return body;
}

} // namespace

TEST(PackageParserTest, AListIsCappedByItsEntriesWhateverItsSize)
{
    int code = 0;
    CloudFileInfo f;
    // The cap itself still passes and one entry more is refused, which pins the limit from both
    // sides.
    EXPECT_TRUE(PackageParser::parseFileList(fileList(PackageParser::kMaxListEntries, "newest.ddt"), "/f", f, code));
    EXPECT_EQ(f.fileName, "newest.ddt");
    EXPECT_EQ(f.id, 8);
    // Emptied first, so that the name from the accepted list cannot be mistaken for one read from
    // the refused list.
    f = CloudFileInfo{};
    EXPECT_FALSE(PackageParser::parseFileList(fileList(PackageParser::kMaxListEntries + 1, "x.ddt"), "/f", f, code));
    EXPECT_TRUE(f.fileName.isEmpty());

    QByteArray devices = R"({"code":200002,"data":{"device_list":[)";
    // Counting from 0 up to and including the cap writes one entry too many, on purpose.
    for (int i = 0; i <= PackageParser::kMaxListEntries; ++i)
        devices += R"({"id":1},)";
    // Without its trailing comma the text is valid JSON, so only the number of entries can be the
    // reason for the refusal.
    devices.chop(1);
    devices += "]}}";
    QList<DjangoDevice> list{DjangoDevice{}};
    EXPECT_FALSE(PackageParser::parseDeviceList(devices, "/d", list, code));
    EXPECT_EQ(list.size(), 1) << "a refused list leaves the caller's list as it was";
}

// A reply is outside input: deep nesting is refused rather than taken down the stack, and an object with very
// many members is read in time, its last equal name winning.
TEST(PackageParserTest, DeepNestingIsRefusedAndManyMembersAreReadInTime)
{
    int code = 0, interval = 0, unit = 0;
    QByteArray deep = R"({"code":200501,"data":{"a":)";
    // 200,000 open brackets: a parser that called itself for each level without a limit would use
    // up the stack here. The refusal carries -1, as for any body that is no envelope, and the null
    // message pointer is accepted.
    deep += QByteArray(200000, '[');
    EXPECT_FALSE(PackageParser::parseInterval(deep, "/i", interval, unit, code, nullptr));
    EXPECT_EQ(code, -1);

    QByteArray wide = R"({"code":200501,"data":{)";
    // All names differ. Comparing each new member with those before it would take about 200,000 x
    // 200,000 / 2 = 20 billion steps, far more than the five seconds below allow.
    for (int i = 0; i < 200000; ++i)
        wide += "\"k" + QByteArray::number(i) + "\":1,";
    wide += R"("interval":5,"interval":7}})";
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(PackageParser::parseInterval(wide, "/i", interval, unit, code, nullptr));
    EXPECT_EQ(interval, 7);
    EXPECT_LT(timer.elapsed(), 5000);
}

// The body stays under the client's limit on body size, so it is read in full, and it is the cap
// on entries that must turn it down.
TEST_F(CloudTest, AFileListOfSixtyMegabytesIsRefusedWithoutTheMemoryOfItsDocument)
{
    // 60,000,000 / 58 gives 1,034,482 entries, which come to about 60 MB.
    const QByteArray big = fileList(60 * 1000 * 1000 / 58, "big.ddt");
    ASSERT_GT(big.size(), 55 * 1000 * 1000);
    ASSERT_LT(big.size(), HttpUser::kBodyLimit);
    answerEveryRequestWith(big);
    HttpUser user;
    QSignalSpy files(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    LogCatcher::instance().clear();
    // Made after the big body exists, so the test's own copy is not part of the growth.
    PeakMemory peak;
    user.requestFileList(kHost, port, 3);
    ASSERT_EVENTUALLY(server.count("/v1/file/devices/3?") >= 1, 10000);
    // The reply is read and refused: no file, and the peak memory holds the body's copies, not a document.
    ASSERT_EVENTUALLY(LogCatcher::instance().count("list too long") == 1, 20000);
    files.wait(200);
    EXPECT_EQ(files.count(), 0);
    const long grownMiB = peak.grownMiB();
    // The body is about 57 MiB, so the bound leaves room for three copies of it. The double runs
    // in this process, and what it holds while sending counts as well.
    EXPECT_LT(grownMiB, 200) << "grew by " << grownMiB << " MiB";  // the document of old took over 370
}

// One long text in a reply costs the parse nothing of its own: a member nobody reads is neither copied nor
// converted, and the body is parsed where it lies.
TEST_F(CloudTest, ALongTextInAReplyCostsAboutTheReplyAndNoMore)
{
    // The long text stands before the file list, so the parser has to pass over all of it to reach
    // the entry it needs.
    QByteArray big = R"({"code":200002,"data":{"note":")";
    big.append(60 * 1000 * 1000, 'x');
    big += R"(","file_list":[{"id":1,"file_name":"a.ddt","local_mtime":1}]}})";
    answerEveryRequestWith(big);
    HttpUser user;
    QSignalSpy entries(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    PeakMemory peak;
    user.requestFileList(kHost, port, 3);
    ASSERT_EVENTUALLY(entries.count() == 1, 20000);
    EXPECT_EQ(entries[0][1].toString(), "a.ddt");
    const long grown = peak.grownMiB();
    // Twice the reply is about 114 MiB, and that includes what the double holds to send it.
    EXPECT_LT(grown, 2 * big.size() / (1 << 20)) << "grew by " << grown << " MiB";  // twice the reply
}

// A platform that cannot be reached is logged with why, not with the code alone ("errorcode: '1'").
TEST_F(CloudTest, AFailedExchangeIsLoggedWithWhy)
{
    // Listening and closing again yields a port number on which nobody answers, so the connection
    // is refused at once and does not run into a time-out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    const quint16 nobody = closed.serverPort();
    closed.close();
    LogCatcher& log = LogCatcher::instance();
    log.clear();
    HttpUser user;
    user.requestFileList(kHost, nobody, 1);
    ASSERT_TRUE(waitUntil([&] { return log.count("errorcode: '") == 1; }, 10000)) << log.all();
    EXPECT_EQ(log.count("errorcode: '1' (the connection was refused)."), 1) << log.all();
}

// The waiting call runs an event loop, so its own object can be deleted from inside it. The call
// must then return false without touching a member again.
TEST_F(CloudTest, ObjectDestroyedInsideItsOwnWait)
{
    server.route = [](const DoubleRequest&) {
        DoubleReply d;
        d.mode = DoubleReply::Silent;
        return d;
    };
    auto* user = new HttpUser;
    // Longer than the 4 s allowed at the end, so an early return can only come from the deletion
    // and not from the wait running out.
    user->setWaitLimitMs(5000);
    // Fires while the call below is waiting. It sets the pointer to null through the reference,
    // which the check after the call uses as proof that the deletion took place during the wait.
    QTimer::singleShot(100, [&user] {
        delete user;
        user = nullptr;
    });
    int interval = 0, unit = 0;
    QString msg;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(user->getTransferInterval(kHost, port, 1, interval, unit, msg));
    EXPECT_EQ(user, nullptr);
    EXPECT_LT(t.elapsed(), 4000);
}

// The same server is asked twice, and only the authority file differs: without it the login fails
// and leaves the user unset, with it the login goes through.
TEST_F(CloudTlsTest, TrustedTestCertificateIsAcceptedAndAnUnknownOneRefused)
{
    HttpUser user;
    CloudUser cu;
    CloudSession::instance().caFile.clear();
    EXPECT_FALSE(user.login("a", "b", "https://127.0.0.1", server.serverPort(), cu));
    EXPECT_EQ(cu.userId, -1);

    CloudSession::instance().caFile = cert;
    HttpUser trusted;
    EXPECT_TRUE(trusted.login("a", "b", "https://127.0.0.1", server.serverPort(), cu));
    EXPECT_EQ(cu.userId, 42);
    EXPECT_EQ(server.requests.last().target, "/v1/account/login");
}

// A certificate the client refuses says why: the names it gives and the one asked for, an issuer that is not
// trusted, an expiry. Polls fail every few seconds, so a reason is told once, and again only when it changes
// or after a handshake succeeded in between.
TEST_F(CloudTlsTest, ARefusedCertificateTellsWhyOncePerChange)
{
    // Each certificate departs from the good one in a single respect, the name or the validity, so
    // each refusal has one possible reason.
    ASSERT_TRUE(issue("other", "other.example", "DNS:other.example", 1));
    ASSERT_TRUE(issue("expired", "127.0.0.1", "IP:127.0.0.1", -1));
    ASSERT_TRUE(issue("good", "127.0.0.1", "IP:127.0.0.1", 1));
    CloudDouble otherName, expired, good;
    ASSERT_TRUE(otherName.startTls(dir.filePath("other.pem"), dir.filePath("other.key")));
    ASSERT_TRUE(expired.startTls(dir.filePath("expired.pem"), dir.filePath("expired.key")));
    ASSERT_TRUE(good.startTls(dir.filePath("good.pem"), dir.filePath("good.key")));
    good.route = [](const DoubleRequest&) {
        return json(R"({"code":200002,"data":{"file_list":[{"id":1,"file_name":"a.ddt"}]}})");
    };
    // The authority is trusted; the fixture's own server shows a self-signed certificate it never issued.
    CloudSession::instance().caFile = caCert();
    LogCatcher& log = LogCatcher::instance();
    log.clear();
    HttpUser user;
    QSignalSpy entries(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    int refused = 0;
    // Sends one request that must fail and waits for its log line. That line comes with every
    // refusal, while the reason may be left out, so counting it tells when an exchange is over.
    // The log must not be cleared between calls, since the running total is compared with it.
    auto ask = [&](CloudDouble& s) {
        user.requestFileList("https://127.0.0.1", s.serverPort(), 1);
        ++refused;
        return waitUntil([&] { return log.count("errorcode: '6'") == refused; }, 15000);
    };
    const std::string unknown = "certificate refused: issuer '127.0.0.1' unknown";
    const std::string mismatch = "certificate refused: issued to 'other.example', not to '127.0.0.1'";
    const std::string expiredText = "certificate refused: expired ";
    // Asked twice for the same reason: two failed exchanges, but the issuer is named once.
    ASSERT_TRUE(ask(server)) << log.all();
    ASSERT_TRUE(ask(server)) << log.all();
    EXPECT_EQ(log.count(unknown), 1) << log.all();
    ASSERT_TRUE(ask(otherName)) << log.all();
    EXPECT_EQ(log.count(mismatch), 1) << log.all();
    ASSERT_TRUE(ask(expired)) << log.all();
    ASSERT_TRUE(ask(expired)) << log.all();
    EXPECT_EQ(log.count(expiredText), 1) << log.all();
    // Five refusals so far and three reasons: the unknown issuer, the wrong name and the expiry.
    EXPECT_EQ(log.count("certificate refused"), 3) << log.all();

    // Not sent through the helper above, which would wait for a failure. This handshake succeeds,
    // and the success is what lets the same expiry be told a second time.
    user.requestFileList("https://127.0.0.1", good.serverPort(), 1);
    ASSERT_EVENTUALLY(entries.count() == 1, 15000);
    ASSERT_TRUE(ask(expired)) << log.all();
    EXPECT_EQ(log.count(expiredText), 2) << log.all();
}

} // namespace
