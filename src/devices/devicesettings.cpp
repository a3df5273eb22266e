// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicesettings.h"

#include "senddata.h"
#include "wirebytes.h"

// Builds the same settings value from a reply record or from a raw set-configuration frame, so the
// two can be compared. Only the record yields an address mode: settings read from a frame keep
// dhcp false, so sameConfiguration, not ==, is the comparison that fits across the two.
DeviceSettings settingsOf(const cmd_info& info)
{
    DeviceSettings s;
    s.ip = Ipv4Address::fromBytes(info.ip);
    s.netmask = Ipv4Address::fromBytes(info.netmask);
    s.gateway = Ipv4Address::fromBytes(info.gateway);
    s.nameBytes = fieldBytes(info.device_name, int(sizeof info.device_name));
    s.dhcp = info.ip_mode == 1;
    return s;
}

bool settingsOfSetFrame(const QByteArray& frame, DeviceSettings& settings)
{
    const WireReader in(frame);
    quint8 opcode = 0;
    if (frame.size() < wire::kConfigFrame || !in.u8(wire::kOpcode, opcode) || opcode != wire::kOpSetConfig)
        return false;
    DeviceSettings s;
    char name[wire::kNewNameSize] = {};
    in.bytes(wire::kNewIp, 4, s.ip.octets.data());
    in.bytes(wire::kNewNetmask, 4, s.netmask.octets.data());
    in.bytes(wire::kNewGateway, 4, s.gateway.octets.data());
    in.bytes(wire::kNewName, wire::kNewNameSize, name);
    s.nameBytes = fieldBytes(name, wire::kNewNameSize);
    // Assigned only once the checks have passed, so a rejected frame leaves the caller's settings
    // as they were.
    settings = s;
    return true;
}
