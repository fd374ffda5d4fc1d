#include "OnlineDevicesWidget.h"

#include "AppSettings.h"
#include "CloudSession.h"
#include "DeviceRegistry.h"
#include "HttpUser.h"
#include "LanDatagram.h"
#include "MySignal.h"
#include "NetConfigDialog.h"
#include "NoFocusDelegate.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTableWidget>
#include <QToolButton>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace {
constexpr int kRowLife = 5;
} // namespace

OnlineDevicesWidget::OnlineDevicesWidget(QWidget* parent) : OnlineDevicesWidget(Options{}, parent) {}

OnlineDevicesWidget::OnlineDevicesWidget(const Options& options, QWidget* parent)
    : QWidget(parent), m_options(options)
{
    build();
    registerCloudTypes();
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Every column as wide as its texts (the last takes what is left): no heading or address is cut.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setItemDelegate(new NoFocusDelegate(m_table));
    m_table->setAlternatingRowColors(true);
    // The client is a child of the page, which deletes it; the shared pointer only hands it out.
    m_cloud = std::shared_ptr<HttpUser>(new HttpUser(this), [](HttpUser*) {});
    m_table->addAction(m_modifyAction);
    // Network settings can be changed only for LAN rows.
    m_table->setContextMenuPolicy(AppSettings::instance().isHttpSignedIn ? Qt::DefaultContextMenu
                                                                        : Qt::ActionsContextMenu);
    connect(m_cloud.get(), &HttpUser::signalRefreshDevicesFromCloud, this,
            &OnlineDevicesWidget::slotRefreshDevicesFromCloud);
    openSockets();
    discoveryTick();
    if (m_timerId < 0 && m_options.tickMs > 0)
        m_timerId = startTimer(m_options.tickMs, Qt::CoarseTimer);
}

OnlineDevicesWidget::~OnlineDevicesWidget()
{
    if (m_cloud)
        disconnect(m_cloud.get(), nullptr, this, nullptr);
    if (m_timerId >= 0)
        killTimer(m_timerId);
    m_timerId = -1;
    for (auto& s : sockets) {
        disconnect(s.first, nullptr, this, nullptr);
        s.first->close();
        delete s.first;
        delete s.second;
    }
    sockets.clear();
    m_table->clearContents();
    m_table->setRowCount(0);
}

void OnlineDevicesWidget::build()
{
    setObjectName(QStringLiteral("OnlineDevicesWidget"));
    resize(1126, 657);
    m_modifyAction = new QAction(QIcon(QStringLiteral(":/res/modify.png")), tr("Modify net parameter"), this);
    m_modifyAction->setObjectName(QStringLiteral("actionModifyNetParameter"));
    m_modifyAction->setToolTip(tr("Modify net parameter"));
    auto* v = new QVBoxLayout(this);
    v->setObjectName(QStringLiteral("verticalLayout_2"));
    auto* h = new QHBoxLayout;
    h->setObjectName(QStringLiteral("horizontalLayout"));
    const struct { const char* name; const char* icon; QString text; } buttons[] = {
        {"btnAdd", ":/res/add.png", tr("Add")},
        {"btnAddAll", ":/res/add.png", tr("Add All")},
        {"btnRefresh", ":/res/refresh.png", tr("Refresh")}};
    for (const auto& b : buttons) {
        auto* t = new QToolButton(this);
        t->setObjectName(QLatin1String(b.name));
        t->setIcon(QIcon(QLatin1String(b.icon)));
        t->setText(b.text);
        t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        t->setMinimumSize(95, 44);
        h->addWidget(t);
    }
    h->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    v->addLayout(h);
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tableDevices"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Serial number"), tr("MAC"), tr("Duration"), tr("Use static"),
                                        tr("IP"), tr("Netmask"), tr("Gateway"), tr("Online"), tr("Active"),
                                        tr("Firmware version")});
    v->addWidget(m_table);
    QMetaObject::connectSlotsByName(this);
}

void OnlineDevicesWidget::openSockets()
{
    sockets.clear();
    QList<QHostAddress> addresses = m_options.localAddresses;
    if (addresses.isEmpty()) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                addresses << a;
    }
    for (const QHostAddress& a : addresses) {
        auto* s = new QUdpSocket;
        if (!s->bind(a, 0)) {
            delete s;
            continue;
        }
        connect(s, &QUdpSocket::readyRead, this, &OnlineDevicesWidget::slotReadDataFromSocket);
        sockets.append({s, new QHostAddress(a)});
    }
}

void OnlineDevicesWidget::broadcast(const QByteArray& datagram)
{
    for (auto& s : sockets)
        s.first->writeDatagram(datagram, m_options.target, m_options.port); // errors are not reported
}

QString OnlineDevicesWidget::textOf(int row, int col) const
{
    const QTableWidgetItem* it = m_table->item(row, col);
    return it ? it->text() : QString();
}

void OnlineDevicesWidget::setText(int row, int col, const QString& text)
{
    if (QTableWidgetItem* it = m_table->item(row, col)) {
        it->setText(text);
        it->setIcon(QIcon());
    } else {
        m_table->setItem(row, col, new QTableWidgetItem(text));
    }
}

void OnlineDevicesWidget::setSwitch(int row, int col, bool on)
{
    auto* label = new QLabel;
    label->setPixmap(QPixmap(on ? QStringLiteral(":/res/switch_on.png") : QStringLiteral(":/res/switch_off.png")));
    label->setProperty("switchOn", on);
    label->setAlignment(Qt::AlignCenter);
    m_table->setCellWidget(row, col, label);
}

bool OnlineDevicesWidget::switchOf(int row, int col) const
{
    const QWidget* w = m_table->cellWidget(row, col);
    return w && w->property("switchOn").toBool();
}

QString OnlineDevicesWidget::rowKey(int row) const
{
    return QStringLiteral("%1__%2").arg(textOf(row, ColSerial), textOf(row, ColIp));
}

void OnlineDevicesWidget::discoveryTick()
{
    for (auto it = rowLife.begin(); it != rowLife.end();) {
        if (--it.value() >= 1) {
            ++it;
            continue;
        }
        m_table->setSortingEnabled(false);
        int found = -1;
        for (int r = 0; r < m_table->rowCount() && found < 0; ++r)
            if (rowKey(r) == it.key())
                found = r;
        m_table->setSortingEnabled(true);
        if (found < 0) {
            ++it; // an entry without a row keeps counting down
            continue;
        }
        m_table->removeRow(found);
        it = rowLife.erase(it);
    }
    const AppSettings& settings = AppSettings::instance();
    if (settings.isHttpSignedIn) {
        m_cloud->requestDeviceList(settings.httpAddr, settings.httpPort, CloudSession::instance().user);
        return;
    }
    broadcast(LanDatagram::query());
}

void OnlineDevicesWidget::slotReadDataFromSocket()
{
    m_table->setSortingEnabled(false);
    for (auto& s : sockets) {
        while (s.first->hasPendingDatagrams()) {
            const QNetworkDatagram d = s.first->receiveDatagram();
            _IpV4Cfg record;
            if (!LanDatagram::parseReply(d.data(), record))
                continue;
            const QString serial = QString::number(record.serialNumber);
            if (fromCloud.value(serial, false))
                continue;
            const QString key = QStringLiteral("%1__%2").arg(serial, Util::ipToString(record.ip));
            // A camera is logged when it first appears, not at every reply.
            if (!rowLife.contains(key))
                zidevu::logInfo("Found camera %s at %s (reply from %s).", serial.toUtf8().constData(),
                                Util::ipToString(record.ip).toUtf8().constData(),
                                d.senderAddress().toString().toUtf8().constData());
            fromCloud[serial] = false;
            rowLife[key] = kRowLife;
            cloudIds[serial] = 0;
            updateLanRow(record);
        }
    }
    m_table->setSortingEnabled(true);
    m_table->resizeRowsToContents();
}

void OnlineDevicesWidget::updateLanRow(const _IpV4Cfg& r)
{
    const QString serial = QString::number(r.serialNumber);
    const QString ip = Util::ipToString(r.ip);
    int row = -1;
    for (int i = 0; i < m_table->rowCount() && row < 0; ++i)
        if (textOf(i, ColSerial) == serial && textOf(i, ColIp) == ip)
            row = i;
    if (row < 0) {
        row = m_table->rowCount();
        m_table->insertRow(row);
    }
    setText(row, ColName, LanDatagram::nameText(r));
    setText(row, ColSerial, serial);
    setText(row, ColMac, LanDatagram::macText(r));
    setText(row, ColDuration, LanDatagram::durationText(r.upTimeSeconds));
    setSwitch(row, ColStatic, r.dhcp == 0);
    setText(row, ColIp, ip);
    setText(row, ColMask, Util::ipToString(r.netmask));
    setText(row, ColGateway, Util::ipToString(r.gateway));
    setText(row, ColVersion, LanDatagram::versionText(r));
}

void OnlineDevicesWidget::slotRefreshDevicesFromCloud(QList<DjangoDevice> devices)
{
    m_table->setSortingEnabled(false);
    fromCloud.clear();
    for (const DjangoDevice& d : devices) {
        rowLife[d.serialNumber] = kRowLife;
        fromCloud[d.serialNumber] = true;
        cloudIds[d.serialNumber] = d.id;
        int row = -1;
        for (int i = 0; i < m_table->rowCount() && row < 0; ++i)
            if (textOf(i, ColSerial) == d.serialNumber)
                row = i;
        if (row < 0) {
            row = m_table->rowCount();
            m_table->insertRow(row);
        }
        setText(row, ColName, d.deviceName);
        m_table->item(row, ColName)->setIcon(QIcon(QStringLiteral(":/res/cloud.png")));
        setText(row, ColSerial, d.serialNumber);
        for (int c = ColMac; c <= ColGateway; ++c) {
            m_table->removeCellWidget(row, c);
            setText(row, c, QString());
        }
        setSwitch(row, ColOnline, d.online);
        setSwitch(row, ColActive, d.active);
    }
    m_table->setSortingEnabled(true);
    m_table->resizeRowsToContents();
}

void OnlineDevicesWidget::emitAdd(int row, bool pop, bool repeatAllowed, bool autoPlay, bool lone)
{
    if (row < 0 || row >= m_table->rowCount() || !mySignal)
        return;
    const QString serial = textOf(row, ColSerial);
    // A lone row of the cloud's list keeps its cloud flag and id: added as a LAN camera it would have no
    // address to link and no device to ask the platform for.
    const bool cloud = fromCloud.value(serial, false);
    const int id = lone && !cloud ? -1 : cloudIds.value(serial, 0);
    emit mySignal->signalAddDeviceToPreview(textOf(row, ColName), serial, textOf(row, ColIp), pop, cloud, id,
                                            repeatAllowed, autoPlay);
}

void OnlineDevicesWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        discoveryTick();
    // A lone camera is offered to the live view at every tick, so that a refused offer is tried again, until
    // it is configured: the main window refuses a configured serial number anyway, and would warn every second
    // when that camera lies in another group.
    if (m_table->rowCount() != 1 || DeviceRegistry::instance().containsIrSerial(textOf(0, ColSerial)))
        return;
    if (!m_autoAdded.contains(rowKey(0))) {
        m_autoAdded.insert(rowKey(0));
        zidevu::logInfo("Lone camera %s at %s offered to the live view (%s).",
                        textOf(0, ColSerial).toUtf8().constData(), textOf(0, ColIp).toUtf8().constData(),
                        fromCloud.value(textOf(0, ColSerial), false) ? "cloud list" : "LAN discovery");
    }
    emitAdd(0, false, false, true, true);
}

void OnlineDevicesWidget::on_tableDevices_cellDoubleClicked(int row, int) { emitAdd(row, true, true, true, false); }

void OnlineDevicesWidget::on_btnAdd_clicked()
{
    if (m_table->currentRow() >= 0)
        emitAdd(m_table->currentRow(), true, true, true, false);
}

void OnlineDevicesWidget::on_btnAddAll_clicked()
{
    for (int r = 0; r < m_table->rowCount(); ++r)
        emitAdd(r, false, true, false, false);
    if (mySignal)
        emit mySignal->signalJumpToPage(0);
}

void OnlineDevicesWidget::on_btnRefresh_clicked() { discoveryTick(); }

void OnlineDevicesWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_table->clearContents();
    m_table->setRowCount(0);
    discoveryTick();
}

void OnlineDevicesWidget::mousePressEvent(QMouseEvent* event)
{
    m_table->clearSelection();
    QWidget::mousePressEvent(event);
}

_IpV4Cfg OnlineDevicesWidget::recordOfRow(int row) const
{
    LanDatagram::RowTexts t;
    t.name = textOf(row, ColName);
    t.serial = textOf(row, ColSerial);
    t.mac = textOf(row, ColMac);
    t.useStatic = switchOf(row, ColStatic);
    t.ip = textOf(row, ColIp);
    t.mask = textOf(row, ColMask);
    t.gateway = textOf(row, ColGateway);
    t.version = textOf(row, ColVersion);
    return LanDatagram::recordFromRow(t);
}

void OnlineDevicesWidget::on_actionModifyNetParameter_triggered()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    // The menu is chosen when the page is built, before any sign-in: a row of the cloud's list is no camera
    // on this network, and a setting broadcast for it would reach whichever camera has its serial number.
    if (fromCloud.value(textOf(row, ColSerial)))
        return;
    NetConfigDialog dlg(recordOfRow(row), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    broadcast(LanDatagram::setDatagram(*dlg.config()));
}
