#pragma once
// The main window's page of cameras that can be added: LAN discovery (one query a second from every local IPv4
// address, rows that age out after five silent cycles) or, while signed in to the cloud platform, the cloud's
// device list. Emits add requests on the signal hub; the main window decides what to do with them. GUI thread.
//
// Anyone on the LAN can send replies, from any address: a row shows the address the reply came from beside
// the address it names, only a reply from the address it names vouches for it (the lone camera added by
// itself, a configured camera moved), at most kMaxLanRows cameras are listed, by the standing of their replies
// (LanRows), and a flood costs a bounded share of each event-loop pass.
#include "CloudTypes.h"
#include "IpV4Cfg.h"
#include "LanRows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPersistentModelIndex>
#include <QWidget>

#include <memory>

class HttpUser;
class QAction;
class QLabel;
class QTableWidget;
class QToolButton;
class QUdpSocket;

class OnlineDevicesWidget : public QWidget {
    Q_OBJECT
public:
    // Where the page sends its datagrams and from which local addresses (tests point them at loopback).
    struct Options {
        QHostAddress target = QHostAddress::Broadcast;
        quint16 port = 33596;
        QList<QHostAddress> localAddresses; // empty: every non-loopback IPv4 address of the host
        int tickMs = 1000;                  // 0: no timer, cycles only on demand
        int repliesPerPass = 256;           // datagrams read from one socket in one pass of the event loop
    };
    explicit OnlineDevicesWidget(QWidget* parent = nullptr);
    OnlineDevicesWidget(const Options& options, QWidget* parent = nullptr);
    ~OnlineDevicesWidget() override;

    // ColSender, the address a LAN row's reply came from, is shown beside ColIp.
    enum Column { ColName, ColSerial, ColMac, ColDuration, ColStatic, ColIp, ColMask, ColGateway, ColOnline,
                  ColActive, ColVersion, ColSender, ColumnCount };
    // As many cameras as the IP configuration tool lists; replies for further ones are dropped and counted.
    static constexpr int kMaxLanRows = LanRows::kMaxRows;

    QTableWidget* table() const { return m_table; }
    HttpUser* cloudClient() const { return m_cloud.get(); }
    // One cycle: age the rows, then ask the cloud list or send the discovery query.
    void discoveryTick();
    // Replies dropped because kMaxLanRows cameras were listed already, since the page was made.
    quint64 droppedReplies() const { return m_droppedTotal; }

public slots:
    void on_tableDevices_cellDoubleClicked(int row, int col);
    void on_btnAdd_clicked();
    void on_btnAddAll_clicked();
    void on_btnRefresh_clicked();
    void slotRefreshDevicesFromCloud(QList<DjangoDevice> devices);
    void slotReadDataFromSocket();
    void on_actionModifyNetParameter_triggered();

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void openSockets();
    // Writes what differs into `row`; false when nothing did. Turns sorting off before the first change, so
    // that the row indexes of the pass stay put.
    bool updateLanRow(int row, const _IpV4Cfg& record, const QString& sender, bool& sortingOff);
    int lanRowOf(const QString& key);
    // What the page keeps of one listed LAN row.
    struct LanRow {
        QPersistentModelIndex cell; // the row's serial cell
    };
    struct NewRow; // a camera new in the current pass
    // Takes out the row that gave way to another: from the table, or from `fresh` (the entry goes, and
    // `freshCount`, the entries that stay, counts one fewer).
    void giveWay(const QString& key, QList<NewRow>& fresh, QHash<QString, int>& freshIndex, int& freshCount,
                 bool& sortingOff);
    // Forgets what the page keeps of a LAN row that goes (its table row is the caller's).
    void forgetLanRow(const QString& key, const QString& serial);
    void fitColumns();
    void stretchLastColumnIfRoom();
    struct AddRequest {
        QString name, serial, ip;
        bool cloud = false;
        int id = 0;
        bool vouched = false; // a LAN reply that came from the address it names
    };
    AddRequest requestOf(int row, bool lone) const;
    void emitAdd(const AddRequest& r, bool pop, bool repeatAllowed, bool autoPlay);
    QString rowKey(int row) const;
    static QString lanKey(const QString& serial, const QString& ip, const QString& sender);
    static QString lanKey(const LanRows::Key& key);
    _IpV4Cfg recordOfRow(int row) const;
    void setSwitch(int row, int col, bool on);
    bool switchOf(int row, int col) const;
    void setText(int row, int col, const QString& text);
    QString textOf(int row, int col) const;
    void broadcast(const QByteArray& datagram);

    Options m_options;
    QList<QPair<QUdpSocket*, QHostAddress*>> sockets;
    QMap<QString, int> rowLife; // the cloud list's entries
    QMap<QString, bool> fromCloud;
    QMap<QString, int> cloudIds;
    QString m_loneKey; // the lone row last offered or refused by the timer (logged once)
    QHash<QString, LanRow> m_lanRows; // by LAN row key
    LanRows m_rows;
    int m_droppedInCycle = 0;
    quint64 m_droppedTotal = 0;
    int m_foundInCycle = 0;
    bool m_widthsStale = true;
    QElapsedTimer m_lastFit; // invalid until the first fit
    int m_contentsWidth = 0; // of all columns at the last fit, none stretched
    std::shared_ptr<HttpUser> m_cloud;
    int m_timerId = -1;
    QTableWidget* m_table = nullptr;
    QLabel* m_noInterface = nullptr;  // shown while no LAN address can be searched from
    QAction* m_modifyAction = nullptr;
};
