// A name lookup that never ends (SilentNameServer: the program's own namespaces, whose name server answers
// nothing) holds nothing past its stated time-out: an exchange still looking its host up ends at its own
// time-out, or at once when its wait is given up or its user goes, the cloud thread goes on with the other
// exchanges meanwhile, the last user of the cloud thread goes without waiting for it, and the SMS sender ends
// without waiting for its gateway's name.
#include "CloudFixtures.h"
#include "CloudLink.h"
#include "EventWait.h"
#include "HttpSms.h"
#include "HttpUser.h"
#include "SilentNameServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString kSilentHost = QStringLiteral("http://") + QLatin1String(SilentNameServer::kName);
const QByteArray kDevices = R"({"code":200002,"data":{"device_list":[{"id":9,"device_name":"cam"}]}})";

TEST_F(CloudTest, AnExchangeLookingItsHostUpKeepsItsTimeOutsAndHoldsNoOther)
{
    REQUIRE_SILENT_NAME_SERVER();
    server.route = [](const DoubleRequest&) { return json(kDevices); };
    const struct {
        const char* what;
        int transferMs;
        int waitMs;
        bool userGoes;
    } cases[] = {
        {"its own time-out passes", 1000, 20000, false},
        {"its wait is given up", 30000, 1000, false},
        {"its user goes", 30000, 20000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCatcher::instance().clear();
        HttpUser other; // keeps the cloud thread when the one that looks up goes
        QSignalSpy devices(&other, &HttpUser::signalRefreshDevicesFromCloud);
        auto looking = std::make_unique<HttpUser>();
        looking->setTransferTimeoutMs(c.transferMs);
        looking->setWaitLimitMs(c.waitMs);
        QElapsedTimer t;
        t.start();
        if (c.userGoes) {
            looking->requestFileList(kSilentHost, 8080, 9);
            QTest::qWait(300);
            looking.reset();
        } else {
            int interval = 0, unit = 0;
            QString msg;
            EXPECT_FALSE(looking->getTransferInterval(kSilentHost, 8080, 9, interval, unit, msg));
            const int bound = std::min(c.transferMs, c.waitMs);
            std::printf("%s: ended after %lld ms (bound %d ms)\n", c.what, static_cast<long long>(t.elapsed()), bound);
            EXPECT_GE(t.elapsed(), bound - 50);
            EXPECT_LT(t.elapsed(), bound + 1500) << "the lookup held the exchange past its bound";
        }
        // What met the lookup has been let go: another user's next exchange is answered at once.
        QElapsedTimer answered;
        answered.start();
        other.requestDeviceList(kHost, port, CloudUser{});
        ASSERT_TRUE(waitFor(devices, 15000));
        std::printf("%s: the next exchange answered after %lld ms\n", c.what,
                    static_cast<long long>(answered.elapsed()));
        EXPECT_LT(answered.elapsed(), 1000) << "the cloud thread was held by the lookup";
        if (c.transferMs < c.waitMs) {
            EXPECT_EQ(LogCatcher::instance().count("within 1000 ms"), 1) << LogCatcher::instance().all();
        }
    }
}

// The last user (the last cloud-fed device deleted, or the program's end) asks the thread to end and goes.
TEST(CloudLookup, TheLastUserOfTheCloudThreadGoesAtOnceWhileItsHostIsLookedUp)
{
    REQUIRE_SILENT_NAME_SERVER();
    auto* user = new HttpUser;
    user->requestFileList(kSilentHost, 8080, 9);
    QTest::qWait(500); // the platform's name is being looked up
    QElapsedTimer t;
    t.start();
    delete user;
    const qint64 held = t.elapsed();
    std::printf("the last cloud user went in %lld ms\n", static_cast<long long>(held));
    EXPECT_LT(held, 300) << "the GUI thread waited for the cloud thread";
    // The thread ends without waiting for the lookup, so the program's end does not wait for it either.
    t.restart();
    CloudThread::waitForEnd();
    std::printf("the cloud thread ended %lld ms later\n", static_cast<long long>(t.elapsed()));
    EXPECT_LT(t.elapsed(), 2000);
}

TEST(SmsLookup, TheSenderEndsAtOnceWhileItsGatewaysNameIsLookedUp)
{
    REQUIRE_SILENT_NAME_SERVER();
    SmsRecipients recipients;
    recipients.set(QStringLiteral("duty:13800000000"));
    auto sender = std::make_unique<HttpSmsController>(
        SmsGateway{QStringLiteral("http://sms.station.example"), QStringLiteral("u"), QStringLiteral("p")},
        &recipients);
    sender->send({QStringLiteral("fever at the gate")});
    QTest::qWait(500);
    QElapsedTimer t;
    t.start();
    sender.reset();
    std::printf("the SMS sender ended in %lld ms\n", static_cast<long long>(t.elapsed()));
    EXPECT_LT(t.elapsed(), 500);
}

} // namespace
