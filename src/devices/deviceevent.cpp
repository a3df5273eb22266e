// SPDX-License-Identifier: GPL-3.0-or-later
#include "deviceevent.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a field up to its first NUL; the rest of `to` stays zero.
template <size_t N> void copyText(char (&to)[N], const char (&from)[N])
{
    std::memcpy(to, from, qstrnlen(from, N));
}

// Copies a field without the NULs inside it; the rest of `to` stays zero.
template <size_t N> void copyDroppingNuls(char (&to)[N], const char (&from)[N])
{
    std::copy_if(from, from + N, to, [](char c) { return c != '\0'; });
}

template <size_t N> int textLength(const char (&field)[N])
{
    return int(qstrnlen(field, N));
}

} // namespace

DeviceValues valuesOf(const cmd_info& info)
{
    // The fields needed here only: an event is made for every device that appears, and the
    // record's credentials have no business in it.
    DeviceValues v;
    v.ip = Ipv4Address::fromBytes(info.ip);
    v.netmask = Ipv4Address::fromBytes(info.netmask);
    v.gateway = Ipv4Address::fromBytes(info.gateway);
    v.dhcp = info.ip_mode == 1;
    copyText(v.nameField, info.device_name);
    copyDroppingNuls(v.modelField, info.model_number);
    copyDroppingNuls(v.versionField, info.version);
    copyText(v.versionExtraField, info.version_extra);
    return v;
}

QByteArray DeviceValues::nameBytes() const
{
    return QByteArray(nameField, textLength(nameField));
}

QString DeviceValues::name() const
{
    return QString::fromUtf8(nameField, textLength(nameField));
}

QString DeviceValues::model() const
{
    return QString::fromLatin1(modelField, textLength(modelField));
}

QString DeviceValues::version() const
{
    const QString version = QString::fromLatin1(versionField, textLength(versionField));
    const int extra = textLength(versionExtraField);
    return extra == 0 ? version : version + QLatin1Char(' ') + QString::fromUtf8(versionExtraField, extra);
}

const DeviceValues& DeviceEvent::before() const
{
    static const DeviceValues none;
    return changedFrom ? *changedFrom : none;
}

bool DeviceValues::operator==(const DeviceValues& other) const
{
    return ip == other.ip && netmask == other.netmask && gateway == other.gateway && dhcp == other.dhcp &&
           std::memcmp(nameField, other.nameField, sizeof nameField) == 0 &&
           std::memcmp(modelField, other.modelField, sizeof modelField) == 0 &&
           std::memcmp(versionField, other.versionField, sizeof versionField) == 0 &&
           std::memcmp(versionExtraField, other.versionExtraField, sizeof versionExtraField) == 0;
}

namespace {

const char* const kCodes[] = {"appeared", "changed", "silent", "back", "conflict", "conflict-ended", "flapping"};

} // namespace

QString eventKindCode(DeviceEventKind kind)
{
    return QLatin1String(kCodes[int(kind)]);
}

bool parseEventKind(const QString& word, DeviceEventKind& kind)
{
    for (int i = 0; i < int(sizeof kCodes / sizeof kCodes[0]); ++i) {
        if (word == QLatin1String(kCodes[i])) {
            kind = DeviceEventKind(i);
            return true;
        }
    }
    return false;
}
