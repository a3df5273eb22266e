// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "macaddress.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// A device's reply record as the lab's devices give it: MAC 02:00:00:00:<block>:<n>, address
// 192.0.2.<lastOctet>/24, gateway 192.0.2.254, and this name.
inline cmd_info labRecord(quint8 block, int n, quint8 lastOctet, const char* name)
{
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0, 0, 0, block, quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {192, 0, 2, lastOctet};
    std::memcpy(info.ip, ip, 4);
    const quint8 mask[4] = {255, 255, 255, 0};
    std::memcpy(info.netmask, mask, 4);
    const quint8 gw[4] = {192, 0, 2, 254};
    std::memcpy(info.gateway, gw, 4);
    std::strncpy(info.device_name, name, sizeof info.device_name - 1);
    return info;
}

// The record's MAC as the registry keys it.
inline MacAddress macOf(const cmd_info& info)
{
    MacAddress mac{};
    std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
    return mac;
}
