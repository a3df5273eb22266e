// SPDX-License-Identifier: GPL-3.0-or-later
#include "macaddress.h"

#include <QStringList>

#include <algorithm>

namespace {

// Gives 0 to 15, or -1 for any other character. Only the ASCII ranges count, so digits of other
// scripts are refused.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at `at` into value; false when any is not one.
bool readHex(const QString& text, int at, int digits, quint32& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = hexValue(text.at(at + i));
        if (v < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "1A" gives 1, then 0x1A.
        value = (value << 4) | quint32(v);
    }
    return true;
}

} // namespace

QString macText(const MacAddress& mac)
{
    static const char digits[] = "0123456789ABCDEF";
    // Six octets of two digits and five colons make 17 characters; there is no terminator, so the
    // length is passed on below.
    char text[17];
    for (size_t i = 0; i < mac.size(); ++i) {
        text[i * 3] = digits[mac[i] >> 4];
        text[i * 3 + 1] = digits[mac[i] & 0x0F];
        // No colon after the last octet: it would land at index 17, past the array.
        if (i + 1 < mac.size())
            text[i * 3 + 2] = ':';
    }
    return QString::fromLatin1(text, 17);
}

bool parseMac(const QString& text, MacAddress& out)
{
    MacAddress mac{};
    quint32 value = 0;
    if (text.size() == 17) {
        const QChar separator = text.at(2);
        if (separator != QLatin1Char(':') && separator != QLatin1Char('-'))
            return false;
        for (int i = 0; i < 6; ++i) {
            // The separator before octet i sits at 3 * i - 1, that is 5, 8, 11 and 14 after the
            // first at 2.
            if (i > 0 && text.at(3 * i - 1) != separator)
                return false;
            if (!readHex(text, 3 * i, 2, value))
                return false;
            mac[size_t(i)] = quint8(value);
        }
    } else if (text.size() == 14) {
        for (int group = 0; group < 3; ++group) {
            if (group > 0 && text.at(5 * group - 1) != QLatin1Char('.'))
                return false;
            if (!readHex(text, 5 * group, 4, value))
                return false;
            // A group holds two octets, high one first: "1006" as group 2 puts 0x10 in octet 4 and
            // 0x06 in octet 5.
            mac[size_t(2 * group)] = quint8(value >> 8);
            mac[size_t(2 * group + 1)] = quint8(value);
        }
    } else {
        return false;
    }
    out = mac;
    return true;
}

bool parseDialogMac(const QString& text, MacAddress& out)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return false;
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        const QString& part = parts.at(i);
        quint32 value = 0;
        // An empty part, as in "1::2:3:4:5", needs its own test, since readHex succeeds on zero
        // digits.
        if (part.isEmpty() || part.size() > 2 || !readHex(part, 0, part.size(), value))
            return false;
        mac[size_t(i)] = quint8(value);
    }
    out = mac;
    return true;
}

bool parseRowMac(const QString& text, MacAddress& out)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok, 16);
        if (!ok)
            return false;
        // Keeps the low eight bits: "1A2" is stored as 0xA2.
        out[size_t(i)] = quint8(value & 0xFF);
    }
    return true;
}

bool isUnicastMac(const MacAddress& mac)
{
    // The lowest bit of the first octet marks a group address; broadcast has it set too.
    const bool group = (mac[0] & 0x01) != 0;
    const bool zero = std::all_of(mac.begin(), mac.end(), [](quint8 b) { return b == 0; });
    return !group && !zero;
}
