// The devices page against a UDP responder on 127.0.0.1 that stands in for the cameras on the LAN.
#include "AppSettings.h"
#include "LanDatagram.h"
#include "MySignal.h"
#include "NetConfigDialog.h"
#include "DeviceRegistry.h"
#include "EventWait.h"
#include "GuiStallMeter.h"
#include "OnlineDevicesWidget.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QNetworkDatagram>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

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
                    pagePort = quint16(d.senderPort());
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
    quint16 pagePort = 0; // where the page listens for replies
};

// Another host on the LAN: sends what it likes to the page from an address of its own.
class Forger {
public:
    explicit Forger(const char* address)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(address);
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Forger()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void send(const QByteArray& datagram, quint16 port) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        (void)!::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to);
    }
    int fd = -1;
    bool ok = false;
};

// A reply for camera `serial` naming the address `ip`.
QByteArray reply(int serial, const char* ip, int32_t upTime = 3725, int dhcp = 0)
{
    char d[128] = {};
    qToLittleEndian<uint32_t>(LanDatagram::kQueryWord, d);
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::memcpy(d + 4, mac, 6);
    std::memcpy(d + 12, "cam", 3);
    qToLittleEndian<int32_t>(serial, d + 44);
    qToLittleEndian<int32_t>(dhcp, d + 48);
    const quint32 address = QHostAddress(QLatin1String(ip)).toIPv4Address();
    qToBigEndian<quint32>(address, d + 52); // first octet first
    const uint8_t mask[4] = {255, 255, 255, 0}, gw[4] = {10, 0, 0, 1};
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
    responder.replies = {reply(1001, "10.0.0.20"), reply(1001, "10.0.0.20").left(127), QByteArray(128, 'x')};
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
    // Where the reply came from, beside the address it names.
    EXPECT_EQ(text(page, 0, C::ColSender), QStringLiteral("127.0.0.1"));
    const QHeaderView* header = page.table()->horizontalHeader();
    EXPECT_EQ(header->visualIndex(C::ColSender), header->visualIndex(C::ColIp) + 1);
}

// A computer with no network interface up (here: an address no interface has) searches nothing: the page says
// so over its empty table rather than stay empty without a word; with an interface it says nothing.
TEST_F(OnlineDevicesTest, APageWithoutANetworkInterfaceSaysSo)
{
    OnlineDevicesWidget::Options none = options();
    none.localAddresses = {QHostAddress(QStringLiteral("192.0.2.7"))};
    OnlineDevicesWidget page(none);
    page.show();
    QCoreApplication::processEvents();
    auto* notice = page.findChild<QLabel*>(QStringLiteral("labelNoInterface"));
    ASSERT_TRUE(notice) << "the page has no place to say it cannot search";
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("No network interface"))) << notice->text().toStdString();

    OnlineDevicesWidget searching(options());
    searching.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(searching.findChild<QLabel*>(QStringLiteral("labelNoInterface"))->isVisible());
}

TEST_F(OnlineDevicesTest, SilentRowsAgeOutInTheFifthCycleAndANewAddressIsASecondRow)
{
    responder.replies = {reply(1001, "10.0.0.20")};
    OnlineDevicesWidget page(options());
    ASSERT_EVENTUALLY(page.table()->rowCount() == 1, 5000);
    responder.replies = {reply(1001, "10.0.0.21")}; // the camera took another address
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
    responder.replies = {reply(1001, "10.0.0.20")};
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
    responder.replies = {reply(1001, "127.0.0.1")}; // the camera answers for itself
    OnlineDevicesWidget page(options(20));
    QSignalSpy add(mySignal, &MySignal::signalAddDeviceToPreview);
    // Nobody takes the offer: it comes again at the next ticks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return add.size() >= 3; }, 10000));
    for (const QList<QVariant>& offer : add) {
        EXPECT_EQ(offer[1].toString(), QStringLiteral("1001"));
        EXPECT_EQ(offer[2].toString(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(offer[3].toBool());
        EXPECT_FALSE(offer[4].toBool());
        EXPECT_EQ(offer[5].toInt(), -1);
        EXPECT_FALSE(offer[6].toBool());
        EXPECT_TRUE(offer[7].toBool());
        EXPECT_TRUE(offer[8].toBool()); // vouched for by its sender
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

    responder.replies = {reply(1001, "127.0.0.1"), reply(1002, "127.0.0.1")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.table()->rowCount() == 2; }, 5000));
    offers = add.size();
    queries = responder.queries;
    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.queries >= queries + 5; }, 10000));
    EXPECT_EQ(add.size(), offers) << "two rows: nothing is offered";
}

// Any host can send a reply naming any camera at any address. Such a reply is listed with its sender, in a
// row of its own beside the camera's own row, is never added by itself, and an add request made from it says
// that no sender vouched for it.
TEST_F(OnlineDevicesTest, AReplyFromAnotherHostIsShownWithItsSenderAndNeverAddedByItself)
{
    DeviceRegistry::instance().reset();
    responder.replies = {reply(1001, "10.0.0.20")}; // from 127.0.0.1
    OnlineDevicesWidget page(options(20));
    QSignalSpy add(mySignal, &MySignal::signalAddDeviceToPreview);
    ASSERT_EVENTUALLY(page.table()->rowCount() == 1, 5000);
    using C = OnlineDevicesWidget;
    EXPECT_EQ(text(page, 0, C::ColIp), QStringLiteral("10.0.0.20"));
    EXPECT_EQ(text(page, 0, C::ColSender), QStringLiteral("127.0.0.1"));
    int queries = responder.queries;
    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.queries >= queries + 5; }, 10000));
    EXPECT_EQ(add.size(), 0) << "a lone row from another host is not added";
    page.table()->setCurrentCell(0, 0);
    QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("btnAdd")), Qt::LeftButton);
    ASSERT_EQ(add.size(), 1) << "the operator may still add it";
    EXPECT_EQ(add[0][2].toString(), QStringLiteral("10.0.0.20"));
    EXPECT_FALSE(add[0][8].toBool());

    // The camera at 127.0.0.1 answers for itself while another host names it too.
    responder.replies = {reply(1001, "127.0.0.1")};
    Forger forger("127.0.0.2");
    ASSERT_TRUE(forger.ok);
    QTimer forge;
    QObject::connect(&forge, &QTimer::timeout, [&] { forger.send(reply(1001, "127.0.0.1"), responder.pagePort); });
    forge.start(20);
    auto senders = [&] {
        QStringList all;
        for (int r = 0; r < page.table()->rowCount(); ++r)
            all << text(page, r, C::ColIp) + QStringLiteral(" from ") + text(page, r, C::ColSender);
        all.sort();
        return all;
    };
    const QStringList both{QStringLiteral("127.0.0.1 from 127.0.0.1"), QStringLiteral("127.0.0.1 from 127.0.0.2")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return senders() == both; }, 5000)) << senders().join(", ").toStdString();
    add.clear();
    QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("btnAddAll")), Qt::LeftButton);
    ASSERT_EQ(add.size(), 2);
    for (const QList<QVariant>& request : add)
        EXPECT_EQ(request[2].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(add[0][8].toBool(), add[1][8].toBool()) << "only the camera's own reply vouches";
    // The other host falls silent: the camera's own row is lone, and offered.
    forge.stop();
    add.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add.isEmpty(); }, 10000));
    EXPECT_EQ(text(page, 0, C::ColSender), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(add.last()[8].toBool());
}

// A peer on the LAN sending 2,000 replies a second, nearly each naming a camera of its own: the page lists
// at most 256 cameras, keeps painting, writes no log line per reply, keeps the camera's own row, and the
// forged rows go five cycles after the flood.
TEST_F(OnlineDevicesTest, AFloodOfForgedRepliesIsBoundedAndTheWindowKeepsPainting)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    const QString logPath = logDir.filePath(QStringLiteral("log.txt"));
    appLogger = std::make_shared<zidevu::Logger>(logPath.toStdString(), "discovery-flood", 2, 1 << 24, 1);
    responder.replies = {reply(1001, "127.0.0.1")};
    OnlineDevicesWidget page(options(100));
    page.resize(1126, 657);
    page.show();
    ASSERT_EVENTUALLY(page.table()->rowCount() == 1, 5000);
    Forger forger("127.0.0.66");
    ASSERT_TRUE(forger.ok);
    constexpr int kReplies = 6000;
    std::vector<QByteArray> flood;
    for (int i = 0; i < kReplies; ++i) {
        const QString ip = QStringLiteral("10.1.%1.%2").arg(i >> 8).arg(i & 255);
        flood.push_back(i % 10 == 0 ? reply(1001, "127.0.0.1") : reply(500000 + i, ip.toLatin1().constData()));
    }
    std::atomic<bool> done{false};
    std::thread sender([&, port = responder.pagePort] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kReplies; ++i) {
            forger.send(flood[size_t(i)], port);
            if (i % 2 == 1) {
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
        }
        done = true;
    });
    GuiStallMeter meter;
    const bool floodEnded = meter.runUntil([&] { return done.load(); }, 30000);
    sender.join();
    ASSERT_TRUE(floodEnded);
    EXPECT_LE(page.table()->rowCount(), OnlineDevicesWidget::kMaxLanRows);
    EXPECT_GT(page.droppedReplies(), 0u);
    using C = OnlineDevicesWidget;
    ASSERT_TRUE(meter.runUntil([&] { return page.table()->rowCount() == 1; }, 10000)) << "the forged rows stay";
    EXPECT_EQ(text(page, 0, C::ColSerial), QStringLiteral("1001"));
    EXPECT_EQ(text(page, 0, C::ColSender), QStringLiteral("127.0.0.1"));
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(500)) << "the window stood still";
    std::cout << "[ stall    ] longest " << meter.text() << "\n";

    appLogger.reset();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const int lines = log.readAll().count('\n');
    EXPECT_LT(lines, kReplies / 10) << "a log line per reply";
}

// Another host names 300 made-up cameras, at made-up addresses or at its own, before the camera answers: the rows
// are all taken, yet the camera's own reply finds one and keeps it while the host goes on, and when the host falls
// silent the camera is the one left.
TEST_F(OnlineDevicesTest, ACamerasOwnReplyFindsARowWhatever300MadeUpCamerasTakeFirst)
{
    using C = OnlineDevicesWidget;
    const struct {
        const char* what;
        bool atItsOwnAddress; // the made-up cameras name the host's own address: its replies vouch for them
    } cases[] = {{"made-up addresses", false}, {"the host's own address", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        responder.replies.clear(); // the camera is not up yet
        responder.pagePort = 0;
        OnlineDevicesWidget page(options());
        ASSERT_EVENTUALLY(responder.pagePort != 0, 5000);
        Forger forger("127.0.0.68");
        ASSERT_TRUE(forger.ok);
        // In bursts the socket's buffer holds whole (a send on loopback is in the buffer when it returns), each
        // read before the next.
        auto flood = [&] {
            for (int i = 0; i < 300; i += 50) {
                for (int k = i; k < i + 50; ++k) {
                    const QString ip = c.atItsOwnAddress ? QStringLiteral("127.0.0.68")
                                                         : QStringLiteral("10.3.%1.%2").arg(k >> 8).arg(k & 255);
                    forger.send(reply(700000 + k, ip.toLatin1().constData()), responder.pagePort);
                }
                QTest::qWait(20);
            }
        };
        flood();
        ASSERT_EQ(page.droppedReplies(), quint64(300 - C::kMaxLanRows));
        ASSERT_EQ(page.table()->rowCount(), C::kMaxLanRows);
        auto cameraRow = [&] {
            for (int r = 0; r < page.table()->rowCount(); ++r)
                if (text(page, r, C::ColSerial) == QStringLiteral("1001"))
                    return r;
            return -1;
        };

        responder.replies = {reply(1001, "127.0.0.1")}; // the camera comes up and answers for itself
        cycle(page, responder);
        ASSERT_GE(cameraRow(), 0) << "the camera's own reply found no row";
        EXPECT_EQ(text(page, cameraRow(), C::ColSender), QStringLiteral("127.0.0.1"));
        EXPECT_LE(page.table()->rowCount(), C::kMaxLanRows);

        const quint64 dropped = page.droppedReplies();
        flood();
        cycle(page, responder);
        EXPECT_GT(page.droppedReplies(), dropped);
        EXPECT_GE(cameraRow(), 0) << "the host's next replies took the camera's row";
        EXPECT_LE(page.table()->rowCount(), C::kMaxLanRows);

        for (int i = 0; i < 5; ++i)
            cycle(page, responder);
        ASSERT_EQ(page.table()->rowCount(), 1);
        EXPECT_EQ(cameraRow(), 0);
    }
}

// A list full but for a few rows, all vouched for, and one pass that brings made-up cameras into those rows and
// then a camera's own reply: a made-up camera of that pass gives way, and no row of the table is left empty.
TEST_F(OnlineDevicesTest, AMadeUpCameraOfTheSamePassGivesWayWithoutLeavingAnEmptyRow)
{
    using C = OnlineDevicesWidget;
    responder.replies.clear();
    responder.pagePort = 0;
    OnlineDevicesWidget page(options());
    ASSERT_EVENTUALLY(responder.pagePort != 0, 5000);
    Forger host("127.0.0.68"), camera("127.0.0.69");
    ASSERT_TRUE(host.ok && camera.ok);
    constexpr int kFree = 6;
    for (int i = 0; i < C::kMaxLanRows - kFree; i += 50) { // in bursts the socket's buffer holds whole
        for (int k = i; k < std::min(i + 50, C::kMaxLanRows - kFree); ++k)
            host.send(reply(700000 + k, "127.0.0.68"), responder.pagePort); // vouched by the host's own address
        QTest::qWait(20);
    }
    ASSERT_EVENTUALLY(page.table()->rowCount() == C::kMaxLanRows - kFree, 5000);
    for (int k = 0; k < kFree; ++k)
        host.send(reply(800000 + k, QStringLiteral("10.4.0.%1").arg(k + 1).toLatin1().constData()), responder.pagePort);
    camera.send(reply(1001, "127.0.0.69"), responder.pagePort);
    ASSERT_EVENTUALLY(page.droppedReplies() > 0 || page.table()->rowCount() > C::kMaxLanRows - kFree, 5000);
    QTest::qWait(50);
    QCoreApplication::processEvents();

    int empty = 0, cameraRows = 0;
    for (int r = 0; r < page.table()->rowCount(); ++r) {
        empty += text(page, r, C::ColSerial).isEmpty();
        cameraRows += text(page, r, C::ColSerial) == QStringLiteral("1001");
    }
    EXPECT_EQ(empty, 0) << page.table()->rowCount() << " rows";
    EXPECT_EQ(cameraRows, 1);
    EXPECT_EQ(page.table()->rowCount(), C::kMaxLanRows);
}

// Many hosts, each sending from an address of its own a reply that names that address (as a forger with a raw
// socket sends them): 127.2.x.y.
class Hosts {
public:
    explicit Hosts(int count)
    {
        for (int i = 0; i < count; ++i) {
            addresses.push_back(QStringLiteral("127.2.%1.%2").arg(i / 250).arg(i % 250 + 1).toLatin1());
            hosts.push_back(std::make_unique<Forger>(addresses.back().constData()));
            ok = ok && hosts.back()->ok;
        }
    }
    // Every host's reply, naming camera `serialBase + i` at the host's own address; in bursts the page's socket
    // holds whole.
    void answer(quint16 port, int serialBase) const
    {
        for (size_t i = 0; i < hosts.size(); ++i) {
            hosts[i]->send(reply(serialBase + int(i), addresses[i].constData()), port);
            if (i % 50 == 49)
                QTest::qWait(20);
        }
    }
    std::vector<QByteArray> addresses;
    std::vector<std::unique_ptr<Forger>> hosts;
    bool ok = true;
};

// 300 hosts answer the queries, each with a reply from its own address naming itself, and hold every row. A
// configured camera that answers after them is listed at its first reply; a camera listed before they came keeps
// its row though it answers after them; and where the hosts answer only every second query, a camera answering
// each one is listed within two cycles. Each keeps its row while the hosts go on, and the rows stay within their
// bound.
TEST_F(OnlineDevicesTest, ThreeHundredAddressesOfTheirOwnKeepNoCameraOffThePage)
{
    using C = OnlineDevicesWidget;
    const struct {
        const char* what;
        bool configured, listedBefore, cameraFirst;
        int hostsEvery; // the hosts answer every this many queries
    } cases[] = {
        {"a configured camera that answers after the hosts", true, false, false, 1},
        {"a camera listed before the hosts came, answering after them", false, true, false, 1},
        {"a camera that answers before hosts that answer every second query", false, false, true, 2},
    };
    Hosts hosts(300);
    ASSERT_TRUE(hosts.ok);
    Forger camera("127.0.0.5");
    ASSERT_TRUE(camera.ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRegistry::instance().reset();
        if (c.configured) {
            CameraConfigPtr cfg = makeCameraConfig();
            cfg->group = QStringLiteral("g");
            cfg->name = QStringLiteral("gate");
            cfg->irIpAddr = QStringLiteral("127.0.0.5");
            cfg->irSerialNum = QStringLiteral("1001");
            ASSERT_TRUE(DeviceRegistry::instance().add(cfg->group, cfg->name, cfg));
        }
        responder.replies.clear();
        responder.pagePort = 0;
        OnlineDevicesWidget page(options());
        ASSERT_EVENTUALLY(responder.pagePort != 0, 5000);
        const quint16 port = responder.pagePort;
        auto cameraListed = [&] {
            for (int r = 0; r < page.table()->rowCount(); ++r)
                if (text(page, r, C::ColSerial) == QStringLiteral("1001"))
                    return true;
            return false;
        };
        // One cycle: the query, then the replies in the case's order, all of them read.
        auto cycleWith = [&](bool hostsAnswer, bool cameraAnswers) {
            page.discoveryTick();
            if (cameraAnswers && c.cameraFirst)
                camera.send(reply(1001, "127.0.0.5"), port);
            if (hostsAnswer)
                hosts.answer(port, 700000);
            if (cameraAnswers && !c.cameraFirst)
                camera.send(reply(1001, "127.0.0.5"), port);
            QTest::qWait(50);
            QCoreApplication::processEvents();
        };
        if (c.listedBefore) {
            cycleWith(false, true);
            ASSERT_TRUE(cameraListed());
        }
        int n = 0;
        for (; n < 4; ++n)
            cycleWith(n % c.hostsEvery == 0, c.listedBefore);
        ASSERT_EQ(page.table()->rowCount(), C::kMaxLanRows);
        int cycles = 0;
        for (; !cameraListed() && cycles < 4; ++cycles, ++n)
            cycleWith(n % c.hostsEvery == 0, true);
        EXPECT_TRUE(cameraListed()) << "the camera was not listed in " << cycles << " cycles";
        EXPECT_LE(cycles, 2);
        if (cameraListed())
            std::cout << "[ figures  ] " << c.what << ": listed " << cycles << " cycles after its first reply among "
                      << hosts.hosts.size() << " hosts\n";
        for (int i = 0; i < 3; ++i, ++n) {
            cycleWith(n % c.hostsEvery == 0, true);
            EXPECT_TRUE(cameraListed()) << "the hosts took the camera's row in cycle " << i;
            EXPECT_EQ(page.table()->rowCount(), C::kMaxLanRows);
        }
    }
    DeviceRegistry::instance().reset();
}

// More replies waiting than one pass reads: the rest are read in the next passes, none is left behind.
TEST_F(OnlineDevicesTest, ABurstLongerThanOnePassIsReadWhole)
{
    OnlineDevicesWidget::Options o = options();
    o.repliesPerPass = 8; // a burst the kernel's buffer holds whole still takes many passes
    OnlineDevicesWidget page(o);
    ASSERT_EVENTUALLY(responder.queries == 1, 5000);
    Forger forger("127.0.0.67");
    ASSERT_TRUE(forger.ok);
    constexpr int kBurst = 100;
    for (int i = 0; i < kBurst; ++i) // all of it before the page reads a thing
        forger.send(reply(600000 + i, "10.2.0.1"), responder.pagePort);
    ASSERT_EVENTUALLY(page.table()->rowCount() == kBurst, 5000) << page.table()->rowCount() << " rows";
}

TEST_F(OnlineDevicesTest, ModifiedNetworkIsBroadcastFromTheRowsRecord)
{
    responder.replies = {reply(1001, "10.0.0.20")};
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
