// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Synthetic device replies for the table and file tests.

#include "cmdinfo.h"

#include <QByteArray>
#include <QString>

#include <cstring>

// Device n: MAC 02:00:00:00:hi:lo, address 192.0.2.(n mod 256), version "V1.2" plus "b7".
inline cmd_info makeInfo(int n, const QByteArray& name = QByteArray(), quint32 mode = 0)
{
    // Zeroed first, because the copies below bring no terminating NUL and leave the rest of each
    // field untouched.
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0x00, 0x00, 0x00, quint8(n >> 8), quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {192, 0, 2, quint8(n)};
    std::memcpy(info.ip, ip, 4);
    const quint8 mask[4] = {255, 255, 255, 0};
    std::memcpy(info.netmask, mask, 4);
    const quint8 gw[4] = {192, 0, 2, 254};
    std::memcpy(info.gateway, gw, 4);
    std::memcpy(info.version, "V1.2", 4);
    std::memcpy(info.model_number, "QS100", 5);
    const QByteArray deviceName = name.isEmpty() ? QByteArray("dev-") + QByteArray::number(n) : name;
    // Longer names are cut to 64 bytes.
    std::memcpy(info.device_name, deviceName.constData(), size_t(qMin(deviceName.size(), 64)));
    info.ip_mode = mode;
    std::memcpy(info.version_extra, "b7", 2);
    std::memcpy(info.user_name, "admin", 5);
    std::memcpy(info.user_password, "pw", 2);
    return info;
}

inline QString macOf(int n)
{
    // Matches the MAC of makeInfo(n) for n from 0 to 65535; beyond that n >> 8 prints more than
    // two digits here.
    return QStringLiteral("02:00:00:00:%1:%2")
        .arg(n >> 8, 2, 16, QLatin1Char('0'))
        .arg(n & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}
