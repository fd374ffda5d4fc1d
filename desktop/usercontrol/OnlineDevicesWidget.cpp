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
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace {
constexpr int kRowLife = LanRows::kRowLife;
// Cameras found in one cycle that get a line of their own; the others are counted in the cycle's summary.
constexpr int kFoundLinesPerCycle = 8;
// Column widths follow new texts within this time (or at the next cycle).
constexpr qint64 kFitEveryMs = 500;
} // namespace

OnlineDevicesWidget::OnlineDevicesWidget(QWidget* parent) : OnlineDevicesWidget(Options{}, parent) {}

OnlineDevicesWidget::OnlineDevicesWidget(const Options& options, QWidget* parent)
    : QWidget(parent), m_options(options), m_rows([](int32_t serial, uint32_t ip) {
          return DeviceRegistry::instance().containsIrDevice(QString::number(serial), Util::ipToString(ip));
      })
{
    build();
    registerCloudTypes();
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Every column as wide as its texts (the last takes what is left): no heading or address is cut. The
    // widths are fitted by fitColumns, not by the header at every change: fitting reads every cell, and a
    // shown table fits at once for each changed cell, so a flood of replies would cost rows x replies.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(m_table->model(), &QAbstractItemModel::dataChanged, this, [this] { m_widthsStale = true; });
    connect(m_table->model(), &QAbstractItemModel::rowsInserted, this, [this] { m_widthsStale = true; });
    m_table->setItemDelegate(new NoFocusDelegate(m_table));
    m_table->setAlternatingRowColors(true);
    m_table->horizontalHeader()->moveSection(ColSender, ColIp + 1);
    m_table->viewport()->installEventFilter(this);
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
    m_lanRows.clear();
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
    m_noInterface = new QLabel(tr("No network interface of this computer is up, so no camera can be found on the "
                                  "LAN. Connect the computer to the cameras' network: the search goes on by itself."),
                               this);
    m_noInterface->setObjectName(QStringLiteral("labelNoInterface"));
    m_noInterface->setWordWrap(true);
    m_noInterface->hide();
    v->addWidget(m_noInterface);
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
                                        tr("Firmware version"), tr("Sender")});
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

// The sender is part of a LAN row's key: a reply from another host never rewrites the row of the camera it
// names, it gets a row of its own that shows where it came from.
QString OnlineDevicesWidget::lanKey(const QString& serial, const QString& ip, const QString& sender)
{
    return QStringLiteral("%1__%2__%3").arg(serial, ip, sender);
}

QString OnlineDevicesWidget::rowKey(int row) const
{
    return lanKey(textOf(row, ColSerial), textOf(row, ColIp), textOf(row, ColSender));
}

int OnlineDevicesWidget::lanRowOf(const QString& key)
{
    const auto it = m_lanRows.find(key);
    if (it == m_lanRows.end())
        return -1;
    // The row may have gone with the table's contents, or turned into a row of the cloud's list.
    if (it->cell.isValid() && rowKey(it->cell.row()) == key)
        return it->cell.row();
    m_lanRows.erase(it);
    return -1;
}

void OnlineDevicesWidget::forgetLanRow(const QString& key, const QString& serial)
{
    m_lanRows.remove(key);
    if (!fromCloud.value(serial, false)) {
        fromCloud.remove(serial); // what a forged serial leaves behind goes with its row
        cloudIds.remove(serial);
    }
}

struct OnlineDevicesWidget::NewRow {
    QString key, sender;
    _IpV4Cfg record;
};

QString OnlineDevicesWidget::lanKey(const LanRows::Key& k)
{
    return lanKey(QString::number(k.serial), Util::ipToString(k.ip), Util::ipToString(k.sender));
}

void OnlineDevicesWidget::giveWay(const QString& key, QList<NewRow>& fresh, QHash<QString, int>& freshIndex,
                                  int& freshCount, bool& sortingOff)
{
    const auto again = freshIndex.constFind(key);
    if (again != freshIndex.constEnd()) {
        // A row of this pass: it never reaches the table.
        const int at = *again;
        freshIndex.erase(again);
        forgetLanRow(key, QString::number(fresh[at].record.serialNumber));
        fresh[at].key.clear();
        --freshCount;
        return;
    }
    const int row = lanRowOf(key);
    const QString serial = row >= 0 ? textOf(row, ColSerial) : QString();
    if (row >= 0) {
        if (!sortingOff)
            m_table->setSortingEnabled(false);
        sortingOff = true;
        m_table->removeRow(row);
    }
    forgetLanRow(key, serial);
}

void OnlineDevicesWidget::discoveryTick()
{
    // Cloud rows keep no life of their own here: one that leaves the cloud's list stays until the page is shown.
    for (auto it = rowLife.begin(); it != rowLife.end();)
        it = --it.value() >= 1 ? std::next(it) : rowLife.erase(it);
    QList<int> expired;
    for (const LanRows::Key& k : m_rows.tick()) {
        const QString key = lanKey(k);
        const int row = lanRowOf(key);
        if (row >= 0)
            expired << row;
        forgetLanRow(key, row >= 0 ? textOf(row, ColSerial) : QString());
    }
    if (!expired.isEmpty()) {
        std::sort(expired.begin(), expired.end(), std::greater<int>());
        m_table->setSortingEnabled(false);
        for (int row : expired)
            m_table->removeRow(row);
        m_table->setSortingEnabled(true);
    }
    if (m_droppedInCycle > 0 || m_foundInCycle > kFoundLinesPerCycle)
        zidevu::logWarn("LAN discovery, last cycle: %d further cameras found, %d replies dropped (%d cameras "
                        "listed, at most %d).",
                        std::max(0, m_foundInCycle - kFoundLinesPerCycle), m_droppedInCycle, int(m_lanRows.size()),
                        kMaxLanRows);
    m_droppedInCycle = 0;
    m_foundInCycle = 0;
    fitColumns();
    const AppSettings& settings = AppSettings::instance();
    if (settings.isHttpSignedIn) {
        m_noInterface->hide();
        m_cloud->requestDeviceList(settings.httpAddr, settings.httpPort, CloudSession::instance().user);
        return;
    }
    // A computer whose network comes up after the program is searched from once it is.
    if (sockets.isEmpty())
        openSockets();
    m_noInterface->setVisible(sockets.isEmpty());
    broadcast(LanDatagram::query());
}

void OnlineDevicesWidget::slotReadDataFromSocket()
{
    bool sortingOff = false;
    // Cameras new in this pass get their rows together at its end: a row inserted into a shown table lays
    // out the whole table.
    QList<NewRow> fresh;
    QHash<QString, int> freshIndex;
    int freshCount = 0; // the entries of `fresh` that did not give way
    for (auto& s : sockets) {
        // A bounded share per pass of the event loop: what is left raises readyRead again in the next pass,
        // so painting, the timers and a stop request keep their turn however fast a peer sends.
        for (int n = 0; n < m_options.repliesPerPass && s.first->hasPendingDatagrams(); ++n) {
            // One byte more than a reply: a longer datagram still reads as too long.
            const QNetworkDatagram d = s.first->receiveDatagram(LanDatagram::kReplySize + 1);
            _IpV4Cfg record;
            if (!LanDatagram::parseReply(d.data(), record))
                continue;
            const QString serial = QString::number(record.serialNumber);
            if (fromCloud.value(serial, false))
                continue;
            // Both addresses with their first octet in the low byte.
            const LanRows::Key rowKey{record.serialNumber, qFromLittleEndian<quint32>(record.ip),
                                      qbswap<quint32>(d.senderAddress().toIPv4Address())};
            const LanRows::Outcome o = m_rows.reply(rowKey);
            if (o.kind == LanRows::Outcome::kDropped) {
                ++m_droppedInCycle;
                ++m_droppedTotal;
                continue;
            }
            const QString ip = Util::ipToString(record.ip);
            const QString sender = Util::ipToString(rowKey.sender);
            const QString key = lanKey(serial, ip, sender);
            if (o.tookRow)
                giveWay(lanKey(o.gaveWay), fresh, freshIndex, freshCount, sortingOff);
            if (o.kind == LanRows::Outcome::kAdded) {
                // A camera is logged when it first appears, not at every reply, and only so many per cycle; a
                // configured one always.
                if (m_foundInCycle++ < kFoundLinesPerCycle || DeviceRegistry::instance().containsIrDevice(serial, ip))
                    zidevu::logInfo("Found camera %s at %s (reply from %s).", serial.toUtf8().constData(),
                                    ip.toUtf8().constData(), sender.toUtf8().constData());
                freshIndex.insert(key, fresh.size());
                fresh.append({key, sender, record});
                ++freshCount;
            } else if (const auto again = freshIndex.constFind(key); again != freshIndex.constEnd()) {
                fresh[*again].record = record;
            } else if (const int row = lanRowOf(key); row >= 0) {
                updateLanRow(row, record, sender, sortingOff);
            }
            fromCloud[serial] = false;
            cloudIds[serial] = 0;
        }
    }
    if (freshCount > 0) {
        if (!sortingOff)
            m_table->setSortingEnabled(false);
        sortingOff = true;
        int next = m_table->rowCount();
        m_table->setRowCount(next + freshCount);
        for (const NewRow& n : fresh) {
            if (n.key.isEmpty())
                continue;
            updateLanRow(next, n.record, n.sender, sortingOff);
            m_lanRows.insert(n.key, {QPersistentModelIndex(m_table->model()->index(next, ColSerial))});
            ++next;
        }
    }
    if (!sortingOff)
        return; // nothing changed: no sort, no layout
    m_table->setSortingEnabled(true);
    for (const NewRow& n : fresh) {
        const int row = n.key.isEmpty() ? -1 : lanRowOf(n.key);
        if (row >= 0)
            m_table->resizeRowToContents(row);
    }
    if (m_lastFit.isValid() && m_lastFit.elapsed() >= kFitEveryMs)
        fitColumns();
}

bool OnlineDevicesWidget::updateLanRow(int row, const _IpV4Cfg& r, const QString& sender, bool& sortingOff)
{
    const std::pair<int, QString> cells[] = {
        {ColName, LanDatagram::nameText(r)},
        {ColSerial, QString::number(r.serialNumber)},
        {ColMac, LanDatagram::macText(r)},
        {ColDuration, LanDatagram::durationText(r.upTimeSeconds)},
        {ColIp, Util::ipToString(r.ip)},
        {ColMask, Util::ipToString(r.netmask)},
        {ColGateway, Util::ipToString(r.gateway)},
        {ColVersion, LanDatagram::versionText(r)},
        {ColSender, sender}};
    const bool useStatic = r.dhcp == 0;
    auto differs = [&](int col, const QString& text) { return !m_table->item(row, col) || textOf(row, col) != text; };
    const bool switchDiffers = !m_table->cellWidget(row, ColStatic) || switchOf(row, ColStatic) != useStatic;
    bool changed = switchDiffers;
    for (const auto& c : cells)
        changed = changed || differs(c.first, c.second);
    if (!changed)
        return false;
    if (!sortingOff) {
        m_table->setSortingEnabled(false);
        sortingOff = true;
    }
    for (const auto& c : cells)
        if (differs(c.first, c.second))
            setText(row, c.first, c.second);
    // A switch cell is a widget of its own: made only when the state changed.
    if (switchDiffers)
        setSwitch(row, ColStatic, useStatic);
    return true;
}

void OnlineDevicesWidget::fitColumns()
{
    // A hidden page is fitted when it is shown.
    if (!m_widthsStale || !isVisible())
        return;
    QHeaderView* header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    m_table->resizeColumnsToContents();
    m_widthsStale = false;
    m_lastFit.start();
    m_contentsWidth = header->length();
    stretchLastColumnIfRoom();
}

void OnlineDevicesWidget::stretchLastColumnIfRoom()
{
    // Where the columns leave room the last one takes it; where they do not, a stretched last column would be
    // squeezed below its text, so the table scrolls instead.
    if (m_contentsWidth > 0)
        m_table->horizontalHeader()->setStretchLastSection(m_contentsWidth <= m_table->viewport()->width());
}

bool OnlineDevicesWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        stretchLastColumnIfRoom();
    return QWidget::eventFilter(watched, event);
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
        setText(row, ColSender, QString());
        setSwitch(row, ColOnline, d.online);
        setSwitch(row, ColActive, d.active);
    }
    m_table->setSortingEnabled(true);
    m_table->resizeRowsToContents();
}

OnlineDevicesWidget::AddRequest OnlineDevicesWidget::requestOf(int row, bool lone) const
{
    AddRequest r;
    r.name = textOf(row, ColName);
    r.serial = textOf(row, ColSerial);
    r.ip = textOf(row, ColIp);
    // A lone row of the cloud's list keeps its cloud flag and id: added as a LAN camera it would have no
    // address to link and no device to ask the platform for.
    r.cloud = fromCloud.value(r.serial, false);
    r.id = lone && !r.cloud ? -1 : cloudIds.value(r.serial, 0);
    r.vouched = !r.cloud && !r.ip.isEmpty() && textOf(row, ColSender) == r.ip;
    return r;
}

void OnlineDevicesWidget::emitAdd(const AddRequest& r, bool pop, bool repeatAllowed, bool autoPlay)
{
    if (mySignal)
        emit mySignal->signalAddDeviceToPreview(r.name, r.serial, r.ip, pop, r.cloud, r.id, repeatAllowed, autoPlay,
                                                r.vouched);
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
    const AddRequest lone = requestOf(0, true);
    const bool first = rowKey(0) != m_loneKey;
    m_loneKey = rowKey(0);
    if (!lone.cloud && !lone.vouched) {
        // Any host can send a reply naming any camera at any address: only the camera itself puts itself on
        // the screen.
        if (first)
            zidevu::logWarn("Lone camera %s at %s not added: its reply came from %s.", lone.serial.toUtf8().constData(),
                            lone.ip.toUtf8().constData(), textOf(0, ColSender).toUtf8().constData());
        return;
    }
    if (first)
        zidevu::logInfo("Lone camera %s at %s offered to the live view (%s).", lone.serial.toUtf8().constData(),
                        lone.ip.toUtf8().constData(), lone.cloud ? "cloud list" : "LAN discovery");
    emitAdd(lone, false, false, true);
}

void OnlineDevicesWidget::on_tableDevices_cellDoubleClicked(int row, int)
{
    if (row >= 0 && row < m_table->rowCount())
        emitAdd(requestOf(row, false), true, true, true);
}

void OnlineDevicesWidget::on_btnAdd_clicked()
{
    const int row = m_table->currentRow();
    if (row >= 0 && row < m_table->rowCount())
        emitAdd(requestOf(row, false), true, true, true);
}

void OnlineDevicesWidget::on_btnAddAll_clicked()
{
    // Every row is taken before the first request: the main window may ask the operator about one, and the
    // rows go on changing meanwhile.
    QList<AddRequest> all;
    for (int r = 0; r < m_table->rowCount(); ++r)
        all << requestOf(r, false);
    for (const AddRequest& r : all)
        emitAdd(r, false, true, false);
    if (mySignal)
        emit mySignal->signalJumpToPage(0);
}

void OnlineDevicesWidget::on_btnRefresh_clicked() { discoveryTick(); }

void OnlineDevicesWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_lanRows.clear();
    m_rows.clearRows();
    m_table->clearContents();
    m_table->setRowCount(0);
    m_widthsStale = true;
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
