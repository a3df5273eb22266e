// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>

// A MAC address, first octet first as on the wire. Its texts are read and written only here.
using MacAddress = std::array<quint8, 6>;
Q_DECLARE_METATYPE(MacAddress)

// "00:1A:2B:3C:4D:5E": upper-case hexadecimal octets joined by colons.
QString macText(const MacAddress& mac);

// A MAC as a user writes it: two hexadecimal digits per octet joined by ':' or by '-' (one
// separator throughout), or three dot-joined groups of four digits ("0200.0000.1006"); either case.
// Anything else fails and leaves out as it was, since a guessed octet would address another device.
bool parseMac(const QString& text, MacAddress& out);

// The configuration dialog's MAC field: exactly six ':'-separated parts of one or two hexadecimal
// digits, either case. Anything else fails and leaves out as it was.
bool parseDialogMac(const QString& text, MacAddress& out);

// A table row's MAC text as the configuration flow reads it: at least six ':'-separated parts, the
// first six read as hexadecimal numbers and taken modulo 256. False when a part is missing or not a
// number; out may then be partly written.
bool parseRowMac(const QString& text, MacAddress& out);

// True when the MAC can name one device: not a group (multicast or broadcast) address, not zero.
bool isUnicastMac(const MacAddress& mac);

// A MAC address as one number, first octet most significant; it orders like the text form.
inline quint64 macKey(const quint8* mac)
{
    quint64 key = 0;
    for (int i = 0; i < 6; ++i)
        key = (key << 8) | mac[i];
    return key;
}

inline quint64 macKey(const MacAddress& mac)
{
    return macKey(mac.data());
}

inline MacAddress macFromKey(quint64 key)
{
    MacAddress mac{};
    for (int i = 5; i >= 0; --i) {
        mac[size_t(i)] = quint8(key & 0xFF);
        key >>= 8;
    }
    return mac;
}

// The MAC of a six-byte field (a record's or a frame's).
inline MacAddress macFromBytes(const quint8* six)
{
    return MacAddress{six[0], six[1], six[2], six[3], six[4], six[5]};
}
