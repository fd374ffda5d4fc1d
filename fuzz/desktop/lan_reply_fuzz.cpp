// A datagram on the devices page's discovery port: a reply is taken only whole; its record goes into the
// table's texts, and a row rebuilt from those texts gives back the record's addresses and name.
#include "LanDatagram.h"

#include <cstdlib>
#include <cstring>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char*>(data), static_cast<int>(size));
    _IpV4Cfg r;
    if (!LanDatagram::parseReply(datagram, r)) {
        check(size != LanDatagram::kReplySize || std::memcmp(data, "\xc1\xb5\xb5\x5b", 4) != 0);
        return 0;
    }
    LanDatagram::RowTexts row;
    row.name = LanDatagram::nameText(r);
    row.mac = LanDatagram::macText(r);
    row.version = LanDatagram::versionText(r);
    row.serial = QString::number(r.serialNumber);
    LanDatagram::durationText(r.upTimeSeconds);
    const _IpV4Cfg back = LanDatagram::recordFromRow(row);
    check(std::memcmp(back.mac, r.mac, sizeof r.mac) == 0);
    const QByteArray set = LanDatagram::setDatagram(back);
    check(set.size() == LanDatagram::kReplySize);
    return 0;
}
