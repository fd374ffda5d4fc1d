/*
 * Converts between the camera record, its wire form and the table's texts. A datagram is a
 * little-endian command word, followed by the record in a reply or a setting; records are in host
 * order outside this code and swapped on the way in and out. The text functions read a record for
 * display, and recordFromRow goes the other way, from a row's texts to a record that setDatagram
 * can send.
 */
#include "LanDatagram.h"

#include "Util.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace {
void putWord(QByteArray& out, uint32_t w)
{
    uchar b[4];
    qToLittleEndian(w, b);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// The record's integers are little-endian on the wire whatever the host order.
void swapRecord(_IpV4Cfg& r)
{
    r.serialNumber = qFromLittleEndian(r.serialNumber);
    r.dhcp = qFromLittleEndian(r.dhcp);
    r.firmware1 = qFromLittleEndian(r.firmware1);
    r.firmware2 = qFromLittleEndian(r.firmware2);
    r.upTimeSeconds = qFromLittleEndian(r.upTimeSeconds);
}

uint8_t lowByte(uint32_t word, int shift) { return uint8_t(word >> shift); }

// The lowest 8 bits of the number become out[0], whatever the host order.
void ipInto(uint8_t out[4], const QString& text)
{
    const uint32_t ip = Util::ipFromString(text);
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(ip >> (8 * i));
}
} // namespace

QByteArray LanDatagram::query()
{
    QByteArray q;
    putWord(q, kQueryWord);
    return q;
}

bool LanDatagram::parseReply(const QByteArray& datagram, _IpV4Cfg& record)
{
    // The size is tested first, so neither the word nor the copy below reads past the data; on
    // false the caller's record is untouched.
    if (datagram.size() != kReplySize || qFromLittleEndian<uint32_t>(datagram.constData()) != kQueryWord)
        return false;
    std::memcpy(&record, datagram.constData() + 4, sizeof record);
    swapRecord(record);
    return true;
}

QByteArray LanDatagram::setDatagram(const _IpV4Cfg& record)
{
    _IpV4Cfg r = record;
    swapRecord(r); // the same swap turns host order into wire order
    QByteArray out;
    putWord(out, kSetWord);
    out.append(reinterpret_cast<const char*>(&r), sizeof r);
    return out;
}

QString LanDatagram::nameText(const _IpV4Cfg& r)
{
    // A name that fills the whole field has no terminating zero, so the length is bounded by the
    // field.
    return QString::fromLocal8Bit(r.name, int(strnlen(r.name, sizeof r.name)));
}

QString LanDatagram::macText(const _IpV4Cfg& r)
{
    QStringList parts;
    for (uint8_t b : r.mac)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

QString LanDatagram::durationText(int32_t seconds)
{
    // 3725 seconds give 1, 2 and 5, padded with blanks to "   1h  2m  5s".
    return QStringLiteral("%1h %2m %3s").arg(seconds / 3600, 4).arg(seconds % 3600 / 60, 2).arg(seconds % 60, 2);
}

QString LanDatagram::versionText(const _IpV4Cfg& r)
{
    // Word 1 holds the first number in its high half and the second in its low half; word 2 the fourth and third.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(lowByte(r.firmware1, 16))
        .arg(lowByte(r.firmware1, 0))
        .arg(lowByte(r.firmware2, 16))
        .arg(lowByte(r.firmware2, 0));
}

_IpV4Cfg LanDatagram::recordFromRow(const RowTexts& row)
{
    _IpV4Cfg r;
    // Clears the bytes after the name too, so the name stays terminated and no stray memory goes
    // out with the record.
    std::memset(&r, 0, sizeof r);
    const QStringList mac = row.mac.split(QLatin1Char('-'));
    for (int i = 0; i < mac.size() && i < 6; ++i) {
        bool ok = false;
        const uint v = mac[i].toUInt(&ok, 16);
        // A part that is not hexadecimal or exceeds ff becomes 0; parts after the sixth are
        // ignored.
        r.mac[i] = ok && v <= 0xff ? uint8_t(v) : 0;
    }
    const QByteArray name = row.name.toLocal8Bit().left(int(sizeof r.name) - 1);
    std::memcpy(r.name, name.constData(), size_t(name.size()));
    r.serialNumber = row.serial.toInt();
    r.dhcp = row.useStatic ? 0 : 1;
    ipInto(r.ip, row.ip);
    ipInto(r.netmask, row.mask);
    ipInto(r.gateway, row.gateway);
    const QStringList v = row.version.split(QLatin1Char('.'));
    if (v.size() == 4) {
        r.firmware1 = v[0].toUInt() * 65536u + v[1].toUInt();
        r.firmware2 = v[2].toUInt() * 65536u + v[3].toUInt();
    }
    return r;
}
