// The cloud client's bounds against a loopback platform double: silent, endless and dripping peers, floods of
// header lines, downloads on a slow link, and the bytes all replies in progress may hold.
#include "CloudFixtures.h"
#include "EventWait.h"
#include "GuiStallMeter.h"
#include "HttpCoding.h"
#include "HttpUser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <zlib.h>

#include <atomic>
#include <chrono>

TEST_F(CloudTest, SilentAndEndlessServersAreBounded)
{
    DoubleReply::Mode mode = DoubleReply::Silent;
    server.route = [&](const DoubleRequest&) {
        DoubleReply d;
        d.mode = mode;
        return d;
    };
    HttpUser user;
    user.setWaitLimitMs(400);
    int interval = 0, unit = 0;
    QString msg;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(user.getTransferInterval(kHost, port, 1, interval, unit, msg));
    EXPECT_GE(t.elapsed(), 380);
    EXPECT_LT(t.elapsed(), 8000);

    // The device list is not asked for again while a request is pending.
    user.setTransferTimeoutMs(800);
    QSignalSpy devices(&user, &HttpUser::signalRefreshDevicesFromCloud);
    for (int i = 0; i < 3; ++i)
        user.requestDeviceList(kHost, port, CloudUser{});
    QElapsedTimer w;
    w.start();
    while (server.count("/v1/device/users/") < 1 && w.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(devices.wait(1500)); // the transfer time-out ends it without a signal
    EXPECT_EQ(server.count("/v1/device/users/"), 1);

    mode = DoubleReply::Endless;
    user.setWaitLimitMs(20000);
    user.setBodyLimit(1 << 20);
    t.restart();
    EXPECT_FALSE(user.getAlarmInterval(kHost, port, 1, interval, unit, msg));
    EXPECT_LT(t.elapsed(), 15000);
}

TEST_F(CloudTest, APlatformThatDripsIsLeftAfterTheTotalTimeEvenThoughItIsNeverSilent)
{
    server.route = [](const DoubleRequest&) {
        DoubleReply d;
        d.mode = DoubleReply::Drip;
        d.dripMs = 150;
        return d;
    };
    HttpUser user;
    user.setTransferTimeoutMs(600);  // never reached: a byte comes every 150 ms
    user.setTotalTimeoutMs(1500);
    QSignalSpy files(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    QElapsedTimer t;
    t.start();
    user.requestFileList(kHost, port, 3);
    user.requestDeviceList(kHost, port, CloudUser{});
    while (server.dripsEnded < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.dripsEnded, 2) << "the requests still hold their connections";
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(files.count(), 0);
}

// A file on a slow link comes in pieces for longer than any ordinary request may take: the download goes on
// while bytes keep coming and ends only when they stop; the file list, an ordinary request, is still cut at
// the total time.
TEST_F(CloudTest, ADownloadEndsOnSilenceNotOnItsTotalTime)
{
    const QByteArray file = QByteArray(3000, 'd') + "end";
    QByteArray list = R"({"code":200002,"data":{"file_list":[{"id":5,"file_name":"big.ddt","local_mtime":1}]}})";
    list += QByteArray(3000, ' ');
    const struct {
        const char* what;
        bool download;
        int stallAfter;
        bool delivered;
    } cases[] = {
        {"a download that never stalls", true, -1, true},
        {"a download that stalls half-way", true, 8, false},
        {"a file list as slow as the download", false, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route = [&](const DoubleRequest&) {
            DoubleReply d;
            d.mode = DoubleReply::Trickle;
            d.body = c.download ? file : list;
            d.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''big.ddt"}};
            d.pieces = 20;
            d.dripMs = 150;  // 3 s in all, never 150 ms without a byte until a stall
            d.stallAfter = c.stallAfter;
            return d;
        };
        server.dripsEnded = 0;
        HttpUser user;
        user.setTransferTimeoutMs(1000);
        user.setTotalTimeoutMs(1500);
        QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
        QSignalSpy entries(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
        QElapsedTimer t;
        t.start();
        if (c.download)
            user.requestFile(kHost, port, 5, "big.ddt");
        else
            user.requestFileList(kHost, port, 5);
        while (server.dripsEnded < 1 && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(server.dripsEnded, 1) << "the request still holds its connection";
        if (c.delivered) {
            ASSERT_EVENTUALLY(files.count() == 1, 5000);
            EXPECT_EQ(files[0][0].toByteArray(), file);
            EXPECT_EQ(files[0][1].toString(), "big.ddt");
            EXPECT_GE(t.elapsed(), 2500);
        } else {
            // Time for a wrongly delivered reply to arrive.
            (c.download ? files : entries).wait(300);
            EXPECT_EQ(files.count() + entries.count(), 0);
            // Stalled after 8 x 150 ms, then 1 s of silence; the list at its total time.
            EXPECT_GE(t.elapsed(), c.download ? 2000 : 1400);
            EXPECT_LT(t.elapsed(), c.download ? 4000 : 2500);
        }
    }
}

// A platform that drips the bodies of downloads holds every connection it is given; the downloads must end
// once they fall below the floor rate, so the next file still arrives.
TEST_F(CloudTlsTest, DownloadsThatOnlyDripAreEndedAndTheNextFileStillArrives)
{
    CloudSession::instance().caFile = cert;
    const QByteArray file = QByteArray(5000, 'f') + "end";
    server.route = [&file](const DoubleRequest& r) {
        DoubleReply d;
        if (r.target.startsWith("/v1/file/files/7?")) {
            d.body = file;
            d.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''fine.ddt"}};
        } else {
            d.mode = DoubleReply::Drip;
            d.dripMs = 100;  // never silent for the transfer time-out
        }
        return d;
    };
    HttpUser user;
    user.setTransferTimeoutMs(2000);
    user.setDownloadFloor(1000, 600);  // the drip gives 10 bytes a second
    QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
    QElapsedTimer t;
    t.start();
    constexpr int kDrips = 6;  // as many connections as the client opens to one host
    for (int i = 1; i <= kDrips; ++i)
        user.requestFile("https://127.0.0.1", server.serverPort(), i, QStringLiteral("drip%1.ddt").arg(i));
    user.requestFile("https://127.0.0.1", server.serverPort(), 7, "fine.ddt");
    while ((server.dripsEnded < kDrips || files.isEmpty()) && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.dripsEnded, kDrips) << "dripping downloads still hold their connections";
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files[0][0].toByteArray(), file);
    EXPECT_EQ(files[0][1].toString(), "fine.ddt");
    EXPECT_GE(t.elapsed(), 600);
}

// The bodies of all replies in progress share one budget: several large downloads at once cannot each hold
// the per-body cap. The download that would pass the budget is ended; the others arrive whole.
TEST_F(CloudTest, RepliesInProgressShareOneBudgetOfBytes)
{
    const QByteArray file(400 * 1000, 'b');
    server.route = [&file](const DoubleRequest&) {
        DoubleReply d;
        d.mode = DoubleReply::Trickle;  // slow enough that all three are in progress together
        d.body = file;
        d.pieces = 10;
        d.dripMs = 60;
        d.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''big.ddt"}};
        return d;
    };
    struct Budget {
        Budget() { CloudSession::instance().replyBudget = 1000 * 1000; }
        ~Budget() { CloudSession::instance().replyBudget = CloudSession::kReplyBudget; }
    } budget;
    HttpUser user;
    QSignalSpy files(&user, &HttpUser::signalRefreshFileForDeviceFromCloud);
    for (int i = 1; i <= 3; ++i)
        user.requestFile(kHost, port, i, "big.ddt");
    QElapsedTimer t;
    t.start();
    while (server.dripsEnded < 3 && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.dripsEnded, 3);
    // The last replies are read, and every reply gives its bytes back once it is gone.
    while ((files.count() < 2 || CloudSession::instance().replyBytesHeld != 0) && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(files.count(), 2);
    for (const auto& f : files)
        EXPECT_EQ(f[0].toByteArray(), file);
    EXPECT_EQ(CloudSession::instance().replyBytesHeld, 0);
}


// A platform that sends a huge header block at full speed: the reply is dropped as soon as the block passes
// its bound (well before the transfer time-out could end it), the drop is logged, the GUI thread never waits
// on the flood, and the next file list is answered. The platform runs on a thread of its own, so only the
// client's work counts against the GUI thread.
TEST_F(CloudTlsTest, AHeaderBlockPastItsBoundIsDroppedAtOnceLoggedAndTheNextRequestAnswered)
{
    CloudSession::instance().caFile = cert;
    const struct {
        const char* what;
        qint64 fillerBytes;
        qint64 lineBytes;
    } cases[] = {
        {"20,000 lines of 100 bytes", 2000 * 1000, 100},
        {"one line of 32 MB", 32ll << 20, 32ll << 20},
        {"lines without end", -1, 100},
    };
    DoubleDeviceFiles platform;
    platform.deviceId = 4;
    platform.files.append({40, "next.ddt", "ddt", 1});
    std::atomic<qint64> fillerBytes{0}, lineBytes{100};
    ThreadedDouble flooding;
    flooding.server->route = [&](const DoubleRequest& r) {
        DoubleReply d;
        platform.answer(r, d);
        d.fillerHeaderBytes = fillerBytes;
        d.fillerLineBytes = lineBytes;
        return d;
    };
    ASSERT_TRUE(flooding.startTls(cert, dir.filePath("key.pem")));
    const int port = flooding.server->serverPort();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fillerBytes = c.fillerBytes;
        lineBytes = c.lineBytes;
        LogCatcher::instance().clear();
        HttpUser user;
        user.setTransferTimeoutMs(20000);  // a drop by time would come far too late
        QSignalSpy entries(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
        QElapsedTimer t;
        t.start();
        user.requestFileList("https://127.0.0.1", port, 4);
        GuiStallMeter meter;
        ASSERT_TRUE(meter.runUntil([] { return LogCatcher::instance().count("header block over 65536 bytes") == 1; },
                                   15000))
            << LogCatcher::instance().all();
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(250));
        EXPECT_EQ(entries.count(), 0);

        fillerBytes = 0;
        user.requestFileList("https://127.0.0.1", port, 4);
        ASSERT_TRUE(meter.runUntil([&] { return entries.count() == 1; }, 10000));
        EXPECT_EQ(entries[0][1].toString(), "next.ddt");
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(250));
    }
}

// Header blocks hold memory as bodies do: they count against the budget all replies in progress share.
TEST_F(CloudTest, HeaderBytesCountAgainstTheSharedBudget)
{
    struct Budget {
        Budget() { CloudSession::instance().replyBudget = 40 * 1024; }
        ~Budget() { CloudSession::instance().replyBudget = CloudSession::kReplyBudget; }
    } budget;
    qint64 filler = 50 * 1024;  // within the header bound, past the budget
    server.route = [&](const DoubleRequest&) {
        DoubleReply d = json(R"({"code":200002,"data":{"file_list":[{"id":1,"file_name":"a.ddt"}]}})");
        d.fillerHeaderBytes = filler;
        return d;
    };
    LogCatcher::instance().clear();
    HttpUser user;
    QSignalSpy entries(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud);
    user.requestFileList(kHost, port, 1);
    ASSERT_EVENTUALLY(LogCatcher::instance().count("would hold more than 40960 bytes") == 1, 10000);
    ASSERT_EVENTUALLY(qint64(CloudSession::instance().replyBytesHeld) == 0, 5000);
    EXPECT_EQ(entries.count(), 0);

    filler = 0;
    user.requestFileList(kHost, port, 1);
    ASSERT_EVENTUALLY(entries.count() == 1, 10000);
}

// The exchanges run off the GUI thread, but their results reach the receivers on it, in the order the
// replies end; a client destroyed while its reply still drips ends that connection at once.
TEST_F(CloudTest, RepliesReachTheirReceiversOnTheClientsThreadInTheOrderTheyEnd)
{
    server.route = [](const DoubleRequest& r) -> DoubleReply {
        if (r.target.startsWith("/v1/file/devices/")) {
            DoubleReply d;
            d.mode = DoubleReply::Trickle;
            d.body = R"({"code":200002,"data":{"file_list":[{"id":2,"file_name":"slow.ddt"}]}})";
            d.pieces = 4;
            d.dripMs = 150;
            return d;
        }
        if (r.target.startsWith("/v1/device/users/"))
            return json(R"({"code":200002,"data":{"device_list":[{"id":1}]}})");
        DoubleReply d;
        d.mode = DoubleReply::Drip;
        return d;
    };
    HttpUser user;
    QStringList order;
    QList<bool> onGuiThread;
    QObject::connect(&user, &HttpUser::signalRefreshFileUrlForDeviceFromCloud, [&] {
        order << "files";
        onGuiThread << (QThread::currentThread() == qApp->thread());
    });
    QObject::connect(&user, &HttpUser::signalRefreshDevicesFromCloud, [&] {
        order << "devices";
        onGuiThread << (QThread::currentThread() == qApp->thread());
    });
    user.requestFileList(kHost, port, 1);
    user.requestDeviceList(kHost, port, CloudUser{});
    ASSERT_EVENTUALLY(order.size() == 2, 10000);
    EXPECT_EQ(order, (QStringList{"devices", "files"}));
    EXPECT_EQ(onGuiThread, (QList<bool>{true, true}));
    ASSERT_EVENTUALLY(server.dripsEnded == 1, 5000);  // the trickle's connection

    auto* leaving = new HttpUser;
    server.dripsEnded = 0;
    leaving->requestSnapshot(kHost, port, 1);
    ASSERT_EVENTUALLY(server.count("/v1/device/devices/1/control/snapshot") == 1, 10000);
    QElapsedTimer t;
    t.start();
    delete leaving;
    EXPECT_LT(t.elapsed(), 500);
    ASSERT_EVENTUALLY(server.dripsEnded == 1, 5000);
}

// Decoding runs inside one callback where no timer acts, so the coding keeps its own deadline: past it, a body
// stops decoding (and says so) at the next piece, whether the pieces reach the reader or not; before it, the same
// body decodes whole.
TEST(HttpCodingTest, DecodingStopsAtItsDeadline)
{
    auto gzip = [](const QByteArray& in) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(int(deflateBound(&z, uLong(in.size()))), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        out.resize(int(z.total_out));
        deflateEnd(&z);
        return out;
    };
    const QByteArray body = gzip(gzip(QByteArray(8 << 20, '\0')));
    for (bool late : {true, false}) {
        SCOPED_TRACE(late ? "deadline passed" : "no deadline");
        HttpCoding coding("gzip, gzip");
        if (late)
            coding.setDeadline(HttpCoding::Clock::now() - std::chrono::milliseconds(1));
        qint64 taken = 0;
        const bool decoded = coding.feed(body.constData(), size_t(body.size()), [&](const char*, size_t n) {
            taken += qint64(n);
            return true;
        });
        EXPECT_EQ(decoded, !late);
        EXPECT_EQ(coding.overdue(), late);
        EXPECT_EQ(taken, late ? 0 : qint64(8 << 20));
        EXPECT_EQ(coding.ended(), !late);
    }
}
