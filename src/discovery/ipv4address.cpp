// SPDX-License-Identifier: GPL-3.0-or-later
#include "ipv4address.h"

#include <QStringList>

// Converts IPv4 addresses between text, octets and two packed numbers. Octets in dotted order are
// the shared form: parse() and the from functions fill them, while number() and frameOrder() pack
// them with the first octet highest or lowest. ipToInt() skips that form and goes from text
// straight to the frame-order value.
bool Ipv4Address::parse(const QString& text, Ipv4Address& out)
{
    // By hand, without building any string: the table reads every changed reply's address this way.
    const QChar* begin = text.constData();
    const QChar* end = begin + text.size();
    while (begin < end && begin->isSpace())
        ++begin;
    while (end > begin && (end - 1)->isSpace())
        --end;
    Ipv4Address parsed;
    int part = 0;
    int digits = 0;
    int value = 0;
    for (const QChar* c = begin;; ++c) {
        if (c == end || *c == QLatin1Char('.')) {
            // No digits means an empty part, as in "1..2.3" or after a trailing dot; part > 3
            // stops a fifth part before it is stored past the array.
            if (digits == 0 || value > 255 || part > 3)
                return false;
            parsed.octets[size_t(part++)] = quint8(value);
            if (c == end)
                break;
            digits = 0;
            value = 0;
            continue;
        }
        // The cap of three digits also keeps value at 999 or less, so it cannot overflow.
        if (*c < QLatin1Char('0') || *c > QLatin1Char('9') || ++digits > 3)
            return false;
        value = value * 10 + (c->unicode() - '0');
    }
    if (part != 4)
        return false;
    out = parsed;
    return true;
}

Ipv4Address Ipv4Address::fromBytes(const quint8* four)
{
    return Ipv4Address{{four[0], four[1], four[2], four[3]}};
}

Ipv4Address Ipv4Address::fromNumber(quint32 number)
{
    return Ipv4Address{{quint8(number >> 24), quint8(number >> 16), quint8(number >> 8), quint8(number)}};
}

Ipv4Address Ipv4Address::fromFrameOrder(quint32 value)
{
    return Ipv4Address{{quint8(value), quint8(value >> 8), quint8(value >> 16), quint8(value >> 24)}};
}

QString Ipv4Address::toString() const
{
    return dottedText(octets.data());
}

quint32 Ipv4Address::number() const
{
    return (quint32(octets[0]) << 24) | (quint32(octets[1]) << 16) | (quint32(octets[2]) << 8) | octets[3];
}

quint32 Ipv4Address::frameOrder() const
{
    return quint32(octets[0]) | (quint32(octets[1]) << 8) | (quint32(octets[2]) << 16) | (quint32(octets[3]) << 24);
}

QString dottedText(const quint8* four)
{
    // Built by hand: this runs for every reply, and QString::arg chains allocate at each step.
    char text[16];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text[n++] = '.';
        const int octet = four[i];
        if (octet >= 100)
            text[n++] = char('0' + octet / 100);
        if (octet >= 10)
            text[n++] = char('0' + octet / 10 % 10);
        text[n++] = char('0' + octet % 10);
    }
    return QString::fromLatin1(text, n);
}

quint32 ipToInt(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return 0;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        // Unsigned from here on: a negative part sign-extends into the upper bits, as intended.
        const quint32 part = quint32(parts.at(i).toInt(nullptr, 10));
        value |= part << (8 * i);
    }
    return value;
}
