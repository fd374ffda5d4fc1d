#pragma once
// A camera's network record as the LAN discovery replies carry it and the network-setting datagram sends it
// back (124 bytes, little-endian, addresses first octet first). The layout is the camera SDK's.
#include <brx/brx_records.h>

#include <QString>

using _IpV4Cfg = IpCfgTerminal;
static_assert(sizeof(_IpV4Cfg) == 124, "the network record is 124 bytes");

namespace Ipv4Text {

// The address pattern the dialogs' edits accept while typing.
QString pattern();
// True when `text` is four dot-separated decimal parts of 0..255, and then `ip` holds it (first octet in the
// low byte).
bool parse(const QString& text, uint32_t& ip);

} // namespace Ipv4Text
