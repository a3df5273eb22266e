// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QString>
#include <QStringList>

// The settings a user can change on a device, as a reply reports them or a set-configuration frame
// carries them: addresses in dotted order (first octet first) and the device name.
struct DeviceSettings {
    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    QString name;
    bool dhcp = false;

    bool operator==(const DeviceSettings& other) const
    {
        return ip == other.ip && netmask == other.netmask && gateway == other.gateway && name == other.name &&
               dhcp == other.dhcp;
    }
    bool operator!=(const DeviceSettings& other) const { return !(*this == other); }

    // What a set-configuration frame can change: everything but the address mode.
    bool sameConfiguration(const DeviceSettings& other) const
    {
        return ip == other.ip && netmask == other.netmask && gateway == other.gateway && name == other.name;
    }
};

// The settings a device reports in its record.
DeviceSettings settingsOf(const cmd_info& info);

// The settings a 135-byte set-configuration frame carries (its body); false for any other frame.
bool settingsOfSetFrame(const QByteArray& frame, DeviceSettings& settings);
