// The devices page against a UDP responder on 127.0.0.1 that stands in for the cameras on the LAN.
#include "AppSettings.h"
#include "LanDatagram.h"
#include "MySignal.h"
#include "NetConfigDialog.h"
#include "DeviceRegistry.h"
#include "EventWait.h"
#include "OnlineDevicesWidget.h"

#include <QApplication>
#include <QNetworkDatagram>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Answers every discovery query with the replies a test chose; keeps every other datagram it receives.
class Responder : public QObject {
public:
    Responder()
    {
        socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                if (d.data() == LanDatagram::query()) {
                    ++queries;
                    for (const QByteArray& r : replies)
                        socket.writeDatagram(r, d.senderAddress(), quint16(d.senderPort()));
                } else {
                    received << d.data();
                }
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
    QUdpSocket socket;
    QList<QByteArray> replies;
    QList<QByteArray> received;
    int queries = 0;
};

QByteArray reply(int serial, uint8_t lastOctet, int32_t upTime = 3725, int dhcp = 0)
{
    char d[128] = {};
    qToLittleEndian<uint32_t>(LanDatagram::kQueryWord, d);
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::memcpy(d + 4, mac, 6);
    std::memcpy(d + 12, "cam", 3);
    qToLittleEndian<int32_t>(serial, d + 44);
    qToLittleEndian<int32_t>(dhcp, d + 48);
    const uint8_t ip[4] = {10, 0, 0, lastOctet}, mask[4] = {255, 255, 255, 0}, gw[4] = {10, 0, 0, 1};
    std::memcpy(d + 52, ip, 4);
    std::memcpy(d + 56, mask, 4);
    std::memcpy(d + 60, gw, 4);
    qToLittleEndian<uint16_t>(2, d + 112); // second number
    qToLittleEndian<uint16_t>(1, d + 114); // first
    qToLittleEndian<uint16_t>(4, d + 116); // fourth
    qToLittleEndian<uint16_t>(3, d + 118); // third
    qToLittleEndian<int32_t>(upTime, d + 124);
    return QByteArray(d, sizeof d);
}

class OnlineDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { AppSettings::instance().resetToBuiltIn(); }
    OnlineDevicesWidget::Options options(int tickMs = 0)
    {
        OnlineDevicesWidget::Options o;
        o.target = QHostAddress(QStringLiteral("127.0.0.1"));
        o.port = responder.port();
        o.localAddresses = {QHostAddress(QStringLiteral("127.0.0.1"))};
        o.tickMs = tickMs;
        return o;
    }
    // One cycle, then wait until the responder's replies were read (or the bound passed).
    static void cycle(OnlineDevicesWidget& page, Responder& r)
    {
        const int before = r.queries;
        page.discoveryTick();
        ASSERT_EVENTUALLY(r.queries > before, 5000);
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    static QString text(OnlineDevicesWidget& page, int row, int col)
    {
        const QTableWidgetItem* it = page.table()->item(row, col);
        return it ? it->text() : QString();
    }
    Responder responder;
};

TEST_F(OnlineDevicesTest, ReplyIsParsedIntoOneRowAndJunkIsDropped)
{
    responder.replies = {reply(1001, 20), reply(1001, 20).left(127), QByteArray(128, 'x')};
    OnlineDevicesWidget page(options());
    ASSERT_EVENTUALLY(page.table()->rowCount() == 1, 5000);
    cycle(page, responder);
    ASSERT_EQ(page.table()->rowCount(), 1);
    using C = OnlineDevicesWidget;
    EXPECT_EQ(text(page, 0, C::ColName), QStringLiteral("cam"));
    EXPECT_EQ(text(page, 0, C::ColSerial), QStringLiteral("1001"));
    EXPECT_EQ(text(page, 0, C::ColMac), QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(text(page, 0, C::ColDuration), QStringLiteral("   1h  2m  5s"));
    EXPECT_EQ(text(page, 0, C::ColIp), QStringLiteral("10.0.0.20"));
    EXPECT_EQ(text(page, 0, C::ColMask), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(text(page, 0, C::ColGateway), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(text(page, 0, C::ColVersion), QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(page.table()->cellWidget(0, C::ColStatic)->property("switchOn").toBool());
}

TEST_F(OnlineDevicesTest, SilentRowsAgeOutInTheFifthCycleAndANewAddressIsASecondRow)
{
    responder.replies = {reply(1001, 20)};
    OnlineDevicesWidget page(options());
    ASSERT_EVENTUALLY(page.table()->rowCount() == 1, 5000);
    responder.replies = {reply(1001, 21)}; // the camera took another address
    cycle(page, responder);
    ASSERT_EQ(page.table()->rowCount(), 2);
    responder.replies.clear();
    for (int i = 0; i < 4; ++i)
        cycle(page, responder);
    EXPECT_EQ(page.table()->rowCount(), 1) << "the old address went in its fifth silent cycle";
    EXPECT_EQ(text(page, 0, OnlineDevicesWidget::ColIp), QStringLiteral("10.0.0.21"));
    cycle(page, responder);
    EXPECT_EQ(page.table()->rowCount(), 0);
}

TEST_F(OnlineDevicesTest, ASerialListedFromTheCloudIgnoresLanReplies)
{
    OnlineDevicesWidget page(options());
    DjangoDevice d;
    d.id = 77;
    d.deviceName = QStringLiteral("tower");
    d.serialNumber = QStringLiteral("1001");
    d.online = true;
    page.slotRefreshDevicesFromCloud({d});
    responder.replies = {reply(1001, 20)};
    cycle(page, responder);
    ASSERT_EQ(page.table()->rowCount(), 1);
    EXPECT_EQ(text(page, 0, OnlineDevicesWidget::ColName), QStringLiteral("tower"));
    EXPECT_TRUE(text(page, 0, OnlineDevicesWidget::ColIp).isEmpty());
    EXPECT_TRUE(page.table()->cellWidget(0, OnlineDevicesWidget::ColOnline)->property("switchOn").toBool());

    QSignalSpy add(mySignal, &MySignal::signalAddDeviceToPreview);
    QSignalSpy jump(mySignal, &MySignal::signalJumpToPage);
    QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("btnAddAll")), Qt::LeftButton);
    ASSERT_EQ(add.size(), 1);
    EXPECT_TRUE(add[0][4].toBool()); // from the cloud
    EXPECT_EQ(add[0][5].toInt(), 77);
    EXPECT_FALSE(add[0][7].toBool()); // "Add All" does not play
    EXPECT_EQ(jump.size(), 1);
}

TEST_F(OnlineDevicesTest, ALoneCameraIsOfferedEverySecondUntilItIsConfigured)
{
    DeviceRegistry::instance().reset();
    responder.replies = {reply(1001, 20)};
    OnlineDevicesWidget page(options(20));
    QSignalSpy add(mySignal, &MySignal::signalAddDeviceToPreview);
    // Nobody takes the offer: it comes again at the next ticks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return add.size() >= 3; }, 10000));
    for (const QList<QVariant>& offer : add) {
        EXPECT_EQ(offer[1].toString(), QStringLiteral("1001"));
        EXPECT_EQ(offer[2].toString(), QStringLiteral("10.0.0.20"));
        EXPECT_FALSE(offer[3].toBool());
        EXPECT_FALSE(offer[4].toBool());
        EXPECT_EQ(offer[5].toInt(), -1);
        EXPECT_FALSE(offer[6].toBool());
        EXPECT_TRUE(offer[7].toBool());
    }

    // Configured: no more offers.
    CameraConfigPtr configured = makeCameraConfig();
    configured->group = QStringLiteral("g");
    configured->name = QStringLiteral("lone");
    configured->irSerialNum = QStringLiteral("1001");
    ASSERT_TRUE(DeviceRegistry::instance().add(QStringLiteral("g"), QStringLiteral("lone"), configured));
    int queries = responder.queries;
    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.queries >= queries + 2; }, 10000));
    int offers = add.size();
    queries = responder.queries;
    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.queries >= queries + 5; }, 10000));
    EXPECT_EQ(add.size(), offers) << "a configured camera is not offered";
    DeviceRegistry::instance().reset();

    responder.replies = {reply(1001, 20), reply(1002, 30)};
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.table()->rowCount() == 2; }, 5000));
    offers = add.size();
    queries = responder.queries;
    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.queries >= queries + 5; }, 10000));
    EXPECT_EQ(add.size(), offers) << "two rows: nothing is offered";
}

TEST_F(OnlineDevicesTest, ModifiedNetworkIsBroadcastFromTheRowsRecord)
{
    responder.replies = {reply(1001, 20)};
    OnlineDevicesWidget page(options());
    ASSERT_EVENTUALLY(page.table()->rowCount() == 1, 5000);
    page.table()->setCurrentCell(0, 0);
    // The dialog runs modally: a timer answers it as soon as it is shown.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer, &page] {
        auto* dlg = page.findChild<NetConfigDialog*>();
        if (!dlg || !dlg->isVisible())
            return;
        answer.stop();
        dlg->findChild<QLineEdit*>(QStringLiteral("editIpAddr"))->setText(QStringLiteral("10.0.0.99"));
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    });
    answer.start(20);
    page.on_actionModifyNetParameter_triggered();
    ASSERT_EVENTUALLY(responder.received.size() == 1, 5000);
    const QByteArray d = responder.received[0];
    ASSERT_EQ(d.size(), 128);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(d.constData()), LanDatagram::kSetWord);
    const char* rec = d.constData() + 4;
    EXPECT_EQ(0, std::memcmp(rec, "\x00\x1a\x2b\x3c\x4d\x5e", 6));
    EXPECT_STREQ(rec + 8, "cam");
    EXPECT_EQ(qFromLittleEndian<int32_t>(rec + 40), 1001);
    EXPECT_EQ(qFromLittleEndian<int32_t>(rec + 44), 0);
    EXPECT_EQ(uint8_t(rec[48 + 3]), 99);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(rec + 108), 0x00010002u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(rec + 112), 0x00030004u);
    EXPECT_EQ(qFromLittleEndian<int32_t>(rec + 120), 0) << "the running time is not sent back";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
