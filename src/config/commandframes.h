// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QByteArray>
#include <QString>

// A device takes a name of at most this many bytes: its 64-byte field keeps room for the NUL.
constexpr int kMaxNameBytes = wire::kNewNameSize - 1;

// The UTF-8 form of a device name as the set-configuration body carries it: U+0000 removed, then cut
// after the last whole character that fits in 63 bytes (the 64-byte field keeps room for the NUL).
QByteArray deviceNameBytes(const QString& name);
// A name's bytes cut to what a device takes: a UTF-8 name after the last whole character that fits,
// any other bytes at the first 63.
QByteArray cutNameBytes(const QByteArray& name);

// The 135-byte set-configuration frame made from the first 59 bytes of a request template: Ethernet
// destination and target_mac the device, sender_mac all FF, opcode 1, body_length 76, the three
// addresses and the name. Bytes after the name's NUL are zero. The IPv4 and UDP headers keep the
// template's values; the sender retargets them. Returns an empty array when the template is shorter
// than 59 bytes.
QByteArray buildSetConfigFrame(const QByteArray& tmpl, const MacAddress& target, const Ipv4Address& ip,
                               const Ipv4Address& netmask, const Ipv4Address& gateway, const QString& name);
// The same with the name field's bytes as they are (at most 64; NUL-terminated when shorter): a name
// that is not being changed goes back to the device exactly as it reported it.
QByteArray buildSetConfigFrame(const QByteArray& tmpl, const MacAddress& target, const Ipv4Address& ip,
                               const Ipv4Address& netmask, const Ipv4Address& gateway, const QByteArray& nameBytes);

// The name bytes of a device's record, up to the first NUL or the whole 64-byte field.
QByteArray recordNameBytes(const cmd_info& info);

// A 59-byte command without body (reboot, restore) made from the first 59 bytes of a request
// template: opcode, target_mac and body_length 0; with `unicast` the Ethernet destination becomes the
// device's MAC, otherwise it keeps the template's broadcast. sender_mac keeps the template's value.
// Returns an empty array when the template is shorter than 59 bytes.
QByteArray buildShortCommand(const QByteArray& tmpl, quint8 opcode, const MacAddress& target, bool unicast);
