// SPDX-License-Identifier: GPL-3.0-or-later
#include "deviceevent.h"

#include "senddata.h"

DeviceValues valuesOf(const cmd_info& info)
{
    const senddata d = senddataFromInfo(info);
    DeviceValues v;
    v.ip = Ipv4Address::fromBytes(info.ip);
    v.netmask = Ipv4Address::fromBytes(info.netmask);
    v.gateway = Ipv4Address::fromBytes(info.gateway);
    v.name = d.device_name;
    v.nameBytes = QByteArray(info.device_name, int(qstrnlen(info.device_name, sizeof info.device_name)));
    v.dhcp = info.ip_mode == 1;
    v.model = d.model_number;
    QString version = d.version;
    version.remove(QChar(0));
    v.version = d.version_extra.isEmpty() ? version : version + QLatin1Char(' ') + d.version_extra;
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
