// The SMS sender against a loopback gateway double: the exact request, GBK and percent-encoding,
// the throttle period, recipients and an unconfigured gateway.
#include "HttpSms.h"
#include "ProxyDouble.h"
#include "QtTestEnv.h"
#include "SmsGatewayDouble.h"
#include "EventWait.h"

#include <QNetworkReply>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono;

struct FakeClock {
    steady_clock::time_point now = steady_clock::time_point(hours(1000));
};

class SmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gateway.listen());
        config = SmsGateway{QStringLiteral("http://127.0.0.1:%1").arg(gateway.port()), QStringLiteral("acc ount"),
                            QStringLiteral("p&ss=w+rd")};
    }
    std::unique_ptr<HttpSmsController> make()
    {
        return std::make_unique<HttpSmsController>(config, &recipients, [this] { return clock.now; });
    }
    // lastError takes the error of each reply of sms (-1 until the first), on the sender's own thread.
    void watchReplies(HttpSmsController& sms)
    {
        lastError = -1;
        QObject::connect(sms.worker(), &HttpSms::replied, sms.worker(), [this](int e) { lastError = e; },
                         Qt::DirectConnection);
    }
    std::atomic<int> lastError{-1};
    SmsGatewayDouble gateway;
    SmsGateway config;
    SmsRecipients recipients;
    FakeClock clock;
};

TEST(SmsText, EncodingAndPhones)
{
    EXPECT_EQ(SmsText::percentEncode(SmsText::toGbk(QString::fromUtf8("中文"))), QByteArray("%D6%D0%CE%C4"));
    EXPECT_EQ(SmsText::percentEncode("a b-._~+&=%/"), QByteArray("a%20b-._~%2B%26%3D%25%2F"));
    int unmapped = 0;
    EXPECT_EQ(SmsText::toGbk(QString::fromUtf8("a\U0001F600"), &unmapped).left(1), QByteArray("a"));
    EXPECT_EQ(unmapped, 1);

    struct { const char* phone; bool valid; } phones[] = {
        {"13800138000", true}, {"+8613800138000", true}, {"12345678901234567890", true},
        {"123456789012345678901", false}, {"", false}, {"+", false}, {"1+2", false}, {"12 3", false},
        {"12a", false}, {"++1", false}};
    for (const auto& c : phones)
        EXPECT_EQ(SmsText::isValidPhone(QString::fromLatin1(c.phone)), c.valid) << c.phone;

    EXPECT_EQ(SmsText::phonesOf(QStringLiteral("Ann:111;Bob:222")), (QStringList{"111", "222"}));
    EXPECT_EQ(SmsText::phonesOf(QStringLiteral("Ann111;Bob:222;a:b:333;Cid:x1;;Dan:+44")), (QStringList{"222", "+44"}));
    EXPECT_TRUE(SmsText::phonesOf(QString()).isEmpty());
}

TEST_F(SmsTest, RequestHoldsExactlyTheKeysInOrderEncodedOncePerText)
{
    recipients.set(QStringLiteral("Ann:111;Bob:+222;broken"));
    auto sms = make();
    sms->send({QString::fromUtf8("中文"), QStringLiteral("two words")});
    ASSERT_TRUE(waitUntil([&] { return gateway.targets.size() >= 2; }));
    const QByteArray prefix = "/servlet/UserServiceAPI?method=sendSMS&isLongSms=0&username=acc%20ount"
                              "&password=p%26ss%3Dw%2Brd&smstype=0&extenno=123&mobile=111,%2B222&content=";
    QList<QByteArray> got = gateway.targets;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got[0], prefix + "%D6%D0%CE%C4");
    EXPECT_EQ(got[1], prefix + "two%20words");
}

TEST_F(SmsTest, OneBatchPerThrottlePeriod)
{
    recipients.set(QStringLiteral("Ann:111"));
    auto sms = make();
    std::atomic<int> replies{0};
    QObject::connect(sms->worker(), &HttpSms::replied, sms->worker(), [&](int) { ++replies; }, Qt::DirectConnection);
    struct { milliseconds advance; bool sent; } steps[] = {
        {milliseconds(0), true}, {seconds(299), false}, {seconds(1), false}, {milliseconds(1), true},
        {seconds(301), true}};
    int expected = 0;
    for (const auto& step : steps) {
        clock.now += step.advance;
        sms->send({QStringLiteral("t%1").arg(expected)});
        if (step.sent)
            ++expected;
        // A dropped batch would show up as a later reply: wait for every reply so far.
        ASSERT_TRUE(waitUntil([&] { return replies.load() >= expected && gateway.targets.size() >= expected; }));
    }
    sms.reset();
    EXPECT_EQ(gateway.targets.size(), expected);
    EXPECT_EQ(expected, 3);
}

TEST_F(SmsTest, UnconfiguredGatewayOrNoRecipientSendsNothing)
{
    // A batch that goes nowhere still uses up its period, so each case gets its own controller.
    recipients.set(QString());
    auto none = make();
    none->send({QStringLiteral("a")});
    recipients.set(QStringLiteral("Ann:111"));
    config.password.clear();
    auto unconfigured = make();
    unconfigured->send({QStringLiteral("b")});
    none.reset();
    unconfigured.reset();
    // The workers are gone: any request they made has reached the double's queue by now.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(gateway.targets.isEmpty());
}

TEST_F(SmsTest, GatewayErrorIsReportedAndNothingRetried)
{
    gateway.status = 500;
    recipients.set(QStringLiteral("Ann:111"));
    auto sms = make();
    watchReplies(*sms);
    sms->send({QStringLiteral("x")});
    ASSERT_TRUE(waitUntil([&] { return lastError.load() >= 0; }));
    EXPECT_NE(lastError.load(), 0);
    EXPECT_EQ(gateway.targets.size(), 1);
}

// The site's proxy, as the environment names it for http, carries the texts; a gateway named in no_proxy is
// reached directly.
TEST_F(SmsTest, AProxyNamedInTheEnvironmentCarriesTheTextsAndNoProxyBypassesIt)
{
    ProxyDouble proxy;
    ASSERT_TRUE(proxy.listen());
    ScopedEnv named("http_proxy", proxy.url()), direct("no_proxy", QByteArray());
    recipients.set(QStringLiteral("Ann:111"));
    auto sms = make();
    std::atomic<int> replies{0};
    QObject::connect(sms->worker(), &HttpSms::replied, sms->worker(), [&](int e) { replies += e == 0 ? 1 : 100; },
                     Qt::DirectConnection);
    sms->send({QStringLiteral("via proxy")});
    ASSERT_TRUE(waitUntil([&] { return replies.load() >= 1; }));
    EXPECT_EQ(replies.load(), 1);
    ASSERT_EQ(proxy.forwarded.size(), 1);
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(gateway.port());
    EXPECT_EQ(proxy.forwarded[0], origin + gateway.targets.value(0));
    EXPECT_TRUE(gateway.targets.value(0).endsWith("&content=via%20proxy"));

    ScopedEnv bypass("no_proxy", "127.0.0.1");
    clock.now += HttpSmsController::kPeriod + milliseconds(1);
    sms->send({QStringLiteral("direct")});
    ASSERT_TRUE(waitUntil([&] { return replies.load() >= 2; }));
    EXPECT_EQ(replies.load(), 2);
    EXPECT_EQ(proxy.forwarded.size(), 1);
    ASSERT_EQ(gateway.targets.size(), 2);
    EXPECT_TRUE(gateway.targets[1].endsWith("&content=direct"));
}

// A gateway whose reply head never ends holds nothing of the sender for long: the reply is ended at the
// header bound, long before any time limit, and reported.
TEST_F(SmsTest, AHeaderBlockWithoutEndIsEndedAtItsBound)
{
    gateway.endlessHeader = true;
    recipients.set(QStringLiteral("Ann:111"));
    auto sms = make();
    watchReplies(*sms);
    QElapsedTimer t;
    t.start();
    sms->send({QStringLiteral("x")});
    ASSERT_TRUE(waitUntil([&] { return lastError.load() >= 0; }, 15000));
    EXPECT_EQ(lastError.load(), int(QNetworkReply::OperationCanceledError));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(gateway.targets.size(), 1);
}

QByteArray testBody(const char* name)
{
    QFile f(QString::fromUtf8(PYRO_SMS_TEST_DATA) + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A gateway's reply of a few kilobytes whose stacked codings undo to 10 GiB and 1 TiB: the body is dropped, yet
// it is bounded as a kept one would be, so each ends at the body cap in well under a second (far inside the
// exchange's time) and is told as a failure; the sender is free for the next text, and its end is not held.
TEST_F(SmsTest, AReplyThatDecodesToGigabytesEndsAtTheCapAsAFailure)
{
    struct { const char* file; const char* coding; } bombs[] = {
        {"gzip-bomb-2-layers.body", "gzip, gzip"}, {"gzip-bomb-3-layers.body", "gzip, gzip, gzip"}};
    recipients.set(QStringLiteral("Ann:111"));
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.coding);
        gateway.body = testBody(bomb.file);
        ASSERT_GT(gateway.body.size(), 1000);
        gateway.coding = bomb.coding;
        auto sms = make();
        watchReplies(*sms);
        QElapsedTimer t;
        t.start();
        sms->send({QStringLiteral("fever")});
        ASSERT_TRUE(waitUntil([&] { return lastError.load() >= 0; }, 30000));
        EXPECT_EQ(lastError.load(), int(QNetworkReply::OperationCanceledError));
        EXPECT_LT(t.elapsed(), 15000);

        // The next text goes out at once, and the end of the sender while a bomb decodes is not held by it.
        lastError = -1;
        clock.now += HttpSmsController::kPeriod + milliseconds(1);
        sms->send({QStringLiteral("next")});
        ASSERT_TRUE(waitUntil([&] { return gateway.targets.size() >= 2; }, 5000));
        t.restart();
        sms.reset();
        EXPECT_LT(t.elapsed(), 10000);
        gateway.targets.clear();
    }
}

// A text still on its way when the dispatcher goes is abandoned at once, on the worker's own thread: nothing
// of the exchange is left for another thread to tear down.
TEST_F(SmsTest, ATextInFlightIsAbandonedWhenTheSenderGoes)
{
    gateway.silent = true;
    recipients.set(QStringLiteral("Ann:111"));
    static std::atomic<int> warnings{0};
    warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            ++warnings;
    });
    auto sms = make();
    sms->send({QStringLiteral("never answered")});
    ASSERT_TRUE(waitUntil([&] { return gateway.targets.size() == 1; }));
    QElapsedTimer t;
    t.start();
    sms.reset();
    qInstallMessageHandler(previous);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(warnings.load(), 0);
}

} // namespace
