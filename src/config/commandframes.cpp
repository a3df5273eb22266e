#include "commandframes.h"

#include "wirebytes.h"

#include <QStringList>

namespace {

constexpr int kMaxNameBytes = wire::kNewNameSize - 1;

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

bool parseDottedDecimal(const QString& text, Ipv4Octets& out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    Ipv4Octets octets{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts.at(i);
        if (part.isEmpty() || part.size() > 3)
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (!isAsciiDigit(c))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
        octets[size_t(i)] = quint8(value);
    }
    out = octets;
    return true;
}

bool parseDialogMac(const QString& text, MacAddress& out)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != wire::kMacSize)
        return false;
    MacAddress mac{};
    for (int i = 0; i < wire::kMacSize; ++i) {
        const QString& part = parts.at(i);
        if (part.isEmpty() || part.size() > 2)
            return false;
        for (const QChar c : part) {
            if (!isAsciiHexDigit(c))
                return false;
        }
        mac[size_t(i)] = quint8(part.toUInt(nullptr, 16));
    }
    out = mac;
    return true;
}

QByteArray deviceNameBytes(const QString& name)
{
    QString cleaned = name;
    cleaned.remove(QChar(0));
    QByteArray utf8 = cleaned.toUtf8();
    if (utf8.size() > kMaxNameBytes) {
        // Step back over continuation bytes (10xxxxxx) to the first byte of the character that
        // does not fit, so only whole characters stay.
        int cut = kMaxNameBytes;
        while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    return utf8;
}

QByteArray buildSetConfigFrame(const QByteArray& tmpl, const MacAddress& target, const Ipv4Octets& ip,
                               const Ipv4Octets& netmask, const Ipv4Octets& gateway, const QString& name)
{
    if (tmpl.size() < wire::kShortFrame)
        return {};
    const QByteArray nameBytes = deviceNameBytes(name);
    QByteArray frame(wire::kConfigFrame, '\0');
    WireWriter w(frame);
    bool ok = w.bytes(0, tmpl.constData(), wire::kShortFrame);
    ok = ok && w.bytes(wire::kEthDst, target.data(), wire::kMacSize);
    ok = ok && w.u8(wire::kOpcode, wire::kOpSetConfig);
    ok = ok && w.u32le(wire::kBodyLength, quint32(wire::kConfigBodySize));
    ok = ok && w.bytes(wire::kTargetMac, target.data(), wire::kMacSize);
    ok = ok && w.fill(wire::kSenderMac, wire::kMacSize, 0xFF);
    ok = ok && w.bytes(wire::kNewIp, ip.data(), int(ip.size()));
    ok = ok && w.bytes(wire::kNewNetmask, netmask.data(), int(netmask.size()));
    ok = ok && w.bytes(wire::kNewGateway, gateway.data(), int(gateway.size()));
    ok = ok && w.bytes(wire::kNewName, nameBytes.constData(), nameBytes.size());
    ok = ok && w.u8(wire::kNewName + nameBytes.size(), 0);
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
