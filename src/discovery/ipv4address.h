// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>

// An IPv4 address as a value: four octets in dotted order (first octet first, as frames and device
// records lay them out). Every place that reads, writes, orders or packs an address goes through
// this type, so the program has one reading of "192.0.2.10".
struct Ipv4Address {
    std::array<quint8, 4> octets{};

    // Strict dotted decimal, as a user types it: four parts of one to three decimal digits, each at
    // most 255 (a leading zero does not make a part octal); blanks around the whole text are ignored.
    // Anything else (signs, blanks inside, fewer or more parts, hexadecimal) fails, leaving out as it was.
    static bool parse(const QString& text, Ipv4Address& out);

    // From four octets in dotted order (a record's or a frame's field).
    static Ipv4Address fromBytes(const quint8* four);
    // From the number of number(): first octet most significant.
    static Ipv4Address fromNumber(quint32 number);
    // From the value of frameOrder(): first octet least significant.
    static Ipv4Address fromFrameOrder(quint32 value);

    // "192.0.2.10": decimal octets without leading zeros.
    QString toString() const;
    // One number that orders like the address (first octet most significant): for sorting and maps.
    quint32 number() const;
    // The value whose bytes, least significant first, are the octets in order: stored little-endian
    // it lays the address out as frames carry it (the value ipToInt gives).
    quint32 frameOrder() const;

    bool isUnspecified() const { return number() == 0; }

    bool operator==(const Ipv4Address& other) const { return octets == other.octets; }
    bool operator!=(const Ipv4Address& other) const { return octets != other.octets; }
    bool operator<(const Ipv4Address& other) const { return number() < other.number(); }
};
Q_DECLARE_METATYPE(Ipv4Address)

// Four octets in dotted order to "192.168.1.10".
QString dottedText(const quint8* four);

// Dotted IPv4 text to its frame-order value, read leniently: each part is read as a decimal integer
// (not a number: 0) and ORed in at its place without a range check, so a part above 255 or below 0
// spills into the parts above it and bits past the 32nd are lost. A text that does not split into
// exactly four parts at its dots gives 0 (0.0.0.0).
quint32 ipToInt(const QString& text);
