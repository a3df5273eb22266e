// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QString>
#include <QStringList>

// The settings a user can change on a device, as a reply reports them or a set-configuration frame
// carries them: addresses in dotted order (first octet first) and the device name. The name is kept as
// its bytes up to the first NUL: two names that read alike as UTF-8 (a byte that is not UTF-8 reads as
// U+FFFD) are still two names.
struct DeviceSettings {
    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    QByteArray nameBytes;
    bool dhcp = false;

    // The name's bytes read as UTF-8, for display.
    QString name() const { return QString::fromUtf8(nameBytes); }

    bool operator==(const DeviceSettings& other) const
    {
        return ip == other.ip && netmask == other.netmask && gateway == other.gateway && nameBytes == other.nameBytes &&
               dhcp == other.dhcp;
    }
    bool operator!=(const DeviceSettings& other) const { return !(*this == other); }

    // What a set-configuration frame can change: everything but the address mode.
    bool sameConfiguration(const DeviceSettings& other) const
    {
        return ip == other.ip && netmask == other.netmask && gateway == other.gateway && nameBytes == other.nameBytes;
    }
};

// The settings a device reports in its record.
DeviceSettings settingsOf(const cmd_info& info);

// The settings a 135-byte set-configuration frame carries (its body); false for any other frame.
bool settingsOfSetFrame(const QByteArray& frame, DeviceSettings& settings);
