#include "devicesettings.h"

#include "senddata.h"
#include "wirebytes.h"

#include <algorithm>

DeviceSettings settingsOf(const cmd_info& info)
{
    DeviceSettings s;
    std::copy(std::begin(info.ip), std::end(info.ip), s.ip.begin());
    std::copy(std::begin(info.netmask), std::end(info.netmask), s.netmask.begin());
    std::copy(std::begin(info.gateway), std::end(info.gateway), s.gateway.begin());
    s.name = utf8Field(info.device_name, int(sizeof info.device_name));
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
    in.bytes(wire::kNewIp, 4, s.ip.data());
    in.bytes(wire::kNewNetmask, 4, s.netmask.data());
    in.bytes(wire::kNewGateway, 4, s.gateway.data());
    in.bytes(wire::kNewName, wire::kNewNameSize, name);
    s.name = utf8Field(name, wire::kNewNameSize);
    settings = s;
    return true;
}

QString dotted(const std::array<quint8, 4>& octets)
{
    return dottedText(octets.data());
}
