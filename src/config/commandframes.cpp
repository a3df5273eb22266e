// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandframes.h"

#include "senddata.h"
#include "wirebytes.h"

QByteArray cutNameBytes(const QByteArray& name)
{
    if (name.size() <= kMaxNameBytes)
        return name;
    // Step back over continuation bytes (10xxxxxx) to the first byte of the character that does not
    // fit, so only whole characters stay: at most three of them, back to a lead byte (11xxxxxx), with
    // UTF-8 before it. Any other bytes (a name in another encoding, whose bytes may all look like
    // continuations) are cut at the first 63, as they are.
    int cut = kMaxNameBytes;
    while (cut > kMaxNameBytes - 3 && (quint8(name.at(cut)) & 0xC0) == 0x80)
        --cut;
    const QByteArray whole = name.left(cut);
    if ((quint8(name.at(cut)) & 0xC0) == 0xC0 && QString::fromUtf8(whole).toUtf8() == whole)
        return whole;
    return name.left(kMaxNameBytes);
}

QByteArray deviceNameBytes(const QString& name)
{
    QString cleaned = name;
    cleaned.remove(QChar(0));
    return cutNameBytes(cleaned.toUtf8());
}

QByteArray buildSetConfigFrame(const QByteArray& tmpl, const MacAddress& target, const Ipv4Address& ip,
                               const Ipv4Address& netmask, const Ipv4Address& gateway, const QString& name)
{
    return buildSetConfigFrame(tmpl, target, ip, netmask, gateway, deviceNameBytes(name));
}

QByteArray recordNameBytes(const cmd_info& info)
{
    return fieldBytes(info.device_name, int(sizeof info.device_name));
}

QByteArray buildSetConfigFrame(const QByteArray& tmpl, const MacAddress& target, const Ipv4Address& ip,
                               const Ipv4Address& netmask, const Ipv4Address& gateway, const QByteArray& name)
{
    if (tmpl.size() < wire::kShortFrame)
        return {};
    const QByteArray nameBytes = name.left(wire::kNewNameSize);
    QByteArray frame(wire::kConfigFrame, '\0');
    WireWriter w(frame);
    bool ok = w.bytes(0, tmpl.constData(), wire::kShortFrame);
    ok = ok && w.bytes(wire::kEthDst, target.data(), wire::kMacSize);
    ok = ok && w.u8(wire::kOpcode, wire::kOpSetConfig);
    ok = ok && w.u32le(wire::kBodyLength, quint32(wire::kConfigBodySize));
    ok = ok && w.bytes(wire::kTargetMac, target.data(), wire::kMacSize);
    ok = ok && w.fill(wire::kSenderMac, wire::kMacSize, 0xFF);
    ok = ok && w.bytes(wire::kNewIp, ip.octets.data(), 4);
    ok = ok && w.bytes(wire::kNewNetmask, netmask.octets.data(), 4);
    ok = ok && w.bytes(wire::kNewGateway, gateway.octets.data(), 4);
    ok = ok && w.bytes(wire::kNewName, nameBytes.constData(), nameBytes.size());
    // The rest of the field is zero already; a name that fills it has no room for a NUL.
    return ok ? frame : QByteArray();
}

QByteArray buildShortCommand(const QByteArray& tmpl, quint8 opcode, const MacAddress& target, bool unicast)
{
    if (tmpl.size() < wire::kShortFrame)
        return {};
    QByteArray frame(wire::kShortFrame, '\0');
    WireWriter w(frame);
    bool ok = w.bytes(0, tmpl.constData(), wire::kShortFrame);
    ok = ok && w.u8(wire::kOpcode, opcode);
    ok = ok && w.u32le(wire::kBodyLength, 0);
    ok = ok && w.bytes(wire::kTargetMac, target.data(), wire::kMacSize);
    if (unicast)
        ok = ok && w.bytes(wire::kEthDst, target.data(), wire::kMacSize);
    return ok ? frame : QByteArray();
}
