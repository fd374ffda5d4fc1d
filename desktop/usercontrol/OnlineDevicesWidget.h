#pragma once
// The main window's page of cameras that can be added: LAN discovery (one query a second from every local IPv4
// address, rows that age out after five silent cycles) or, while signed in to the cloud platform, the cloud's
// device list. Emits add requests on the signal hub; the main window decides what to do with them. GUI thread.
#include "CloudTypes.h"
#include "IpV4Cfg.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QWidget>

#include <memory>

class HttpUser;
class QAction;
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
    };
    explicit OnlineDevicesWidget(QWidget* parent = nullptr);
    OnlineDevicesWidget(const Options& options, QWidget* parent = nullptr);
    ~OnlineDevicesWidget() override;

    enum Column { ColName, ColSerial, ColMac, ColDuration, ColStatic, ColIp, ColMask, ColGateway, ColOnline,
                  ColActive, ColVersion, ColumnCount };

    QTableWidget* table() const { return m_table; }
    HttpUser* cloudClient() const { return m_cloud.get(); }
    // One cycle: age the rows, then ask the cloud list or send the discovery query.
    void discoveryTick();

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

private:
    void build();
    void openSockets();
    void updateLanRow(const _IpV4Cfg& record);
    void emitAdd(int row, bool pop, bool repeatAllowed, bool autoPlay, bool lone);
    QString rowKey(int row) const;
    _IpV4Cfg recordOfRow(int row) const;
    void setSwitch(int row, int col, bool on);
    bool switchOf(int row, int col) const;
    void setText(int row, int col, const QString& text);
    QString textOf(int row, int col) const;
    void broadcast(const QByteArray& datagram);

    Options m_options;
    QList<QPair<QUdpSocket*, QHostAddress*>> sockets;
    QMap<QString, int> rowLife;
    QMap<QString, bool> fromCloud;
    QMap<QString, int> cloudIds;
    QSet<QString> m_autoAdded; // row keys whose offer by the timer was logged
    std::shared_ptr<HttpUser> m_cloud;
    int m_timerId = -1;
    QTableWidget* m_table = nullptr;
    QAction* m_modifyAction = nullptr;
};
