#pragma once
// The LAN discovery and network-setting datagrams the devices page exchanges with the cameras, and the texts
// of the page's table columns that go with them. Pure functions, any thread.
#include "IpV4Cfg.h"

#include <QByteArray>
#include <QString>

namespace LanDatagram {

constexpr uint32_t kQueryWord = 0x5bb5b5c1;
constexpr uint32_t kSetWord = 0x5bb5b5c2;
constexpr quint16 kCameraPort = 33596;
constexpr int kReplySize = 128;

QByteArray query();
// True for a reply of exactly 128 bytes beginning with the query word; `record` then holds bytes 4 to 127.
bool parseReply(const QByteArray& datagram, _IpV4Cfg& record);
QByteArray setDatagram(const _IpV4Cfg& record);

QString nameText(const _IpV4Cfg& r);
QString macText(const _IpV4Cfg& r);         // "00-1A-2B-3C-4D-5E"
QString durationText(int32_t seconds);      // "%1h %2m %3s", hours in 4 characters, the others in 2
QString versionText(const _IpV4Cfg& r);     // low byte of each number, first to fourth

// The record rebuilt from a table row's texts; what the texts do not say stays 0.
struct RowTexts {
    QString name, serial, mac, ip, mask, gateway, version;
    bool useStatic = false;
};
_IpV4Cfg recordFromRow(const RowTexts& row);

} // namespace LanDatagram
