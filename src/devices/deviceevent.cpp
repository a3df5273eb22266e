// SPDX-License-Identifier: GPL-3.0-or-later
#include "deviceevent.h"

#include "senddata.h"

DeviceValues valuesOf(const cmd_info& info)
{
    // The texts as the list shows them, made of the fields needed here only: an event is made for
    // every device that appears, and the record's credentials have no business in it.
    DeviceValues v;
    v.ip = Ipv4Address::fromBytes(info.ip);
    v.netmask = Ipv4Address::fromBytes(info.netmask);
    v.gateway = Ipv4Address::fromBytes(info.gateway);
    v.nameBytes = QByteArray(info.device_name, int(qstrnlen(info.device_name, sizeof info.device_name)));
    v.name = QString::fromUtf8(v.nameBytes);
    v.dhcp = info.ip_mode == 1;
    v.model = modelField(info);
    QString version = versionField(info);
    version.remove(QChar(0));
    const QString extra = utf8Field(info.version_extra, int(sizeof info.version_extra));
    v.version = extra.isEmpty() ? version : version + QLatin1Char(' ') + extra;
    return v;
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
