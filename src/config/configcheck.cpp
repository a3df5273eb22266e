// SPDX-License-Identifier: GPL-3.0-or-later
#include "configcheck.h"

#include <QHostAddress>

namespace {

// Taken only when it is written as four dotted decimal parts and the host-address parser, which the
// dialog has always asked, also takes it as IPv4: shorthand, hexadecimal and IPv6 forms never reach a
// device.
bool readAddress(const QString& text, Ipv4Address& out)
{
    // Parsed into a local first, so `out` changes only when both parsers accept the text; on
    // failure the caller's address keeps the value it had.
    Ipv4Address parsed;
    if (!Ipv4Address::parse(text, parsed))
        return false;
    const QHostAddress host(text);
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    out = parsed;
    return true;
}

QString text(quint32 v)
{
    return Ipv4Address::fromNumber(v).toString();
}

int prefixLength(quint32 mask)
{
    int bits = 0;
    while (bits < 32 && (mask & (0x80000000u >> bits)))
        ++bits;
    return bits;
}

} // namespace

AddressCheck checkAddresses(const QString& ip, const QString& netmask, const QString& gateway)
{
    AddressCheck check;
    auto fail = [&](AddressCheck::Problem problem, const char* title, const QString& text) {
        check.problem = problem;
        check.title = QLatin1String(title);
        check.text = text;
    };
    if (!readAddress(ip, check.ip)) {
        fail(AddressCheck::Problem::Ip, "warning", QStringLiteral("this ip is unavailable"));
    } else if (!readAddress(netmask, check.netmask)) {
        fail(AddressCheck::Problem::Netmask, "warning", QStringLiteral("this netmask is unavailable"));
    } else if (!readAddress(gateway, check.gateway)) {
        fail(AddressCheck::Problem::Gateway, "warning", QStringLiteral("this gateway is unavailable"));
    } else if (check.ip.octets[0] > 223) {
        // Multicast, reserved and broadcast first octets cannot be a device's own address.
        fail(AddressCheck::Problem::IpReserved, "Warning", QStringLiteral("不能使用此ip"));
    } else if (check.ip.octets[0] == 0 || check.ip.octets[0] == 127) {
        // "This network" and loopback addresses: a device given one is never reached again.
        fail(AddressCheck::Problem::Ip, "warning", QStringLiteral("this ip is unavailable"));
    }
    return check;
}

// Only the reserved-address text needs replacing here; the other failures already carry English
// text.
QString AddressCheck::plainText() const
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::IpReserved:
        return QStringLiteral("this ip cannot be a device's address (multicast, reserved or broadcast)");
    case Problem::Ip:
    case Problem::Netmask:
    case Problem::Gateway:
        return text;
    }
    return QString();
}

AddressCheck checkGivenAddresses(const QString& ip, const QString& netmask, const QString& gateway)
{
    // Each address alone, with a valid stand-in for the two it is checked without.
    const QString valid = QStringLiteral("192.0.2.1");
    const AddressCheck checks[] = {
        checkAddresses(ip.isEmpty() ? valid : ip, valid, valid),
        checkAddresses(valid, netmask.isEmpty() ? valid : netmask, valid),
        checkAddresses(valid, valid, gateway.isEmpty() ? valid : gateway),
    };
    for (const AddressCheck& check : checks) {
        if (!check.ok())
            return check;
    }
    // On success the addresses are defaults too, not the parsed input.
    return AddressCheck();
}

bool isUsableHostAddress(const Ipv4Address& ipAddress, const Ipv4Address& maskAddress)
{
    const quint8 first = ipAddress.octets[0];
    if (first == 0 || first == 127 || first > 223)
        return false;
    const quint32 ip = ipAddress.number();
    const quint32 mask = maskAddress.number();
    const int prefix = prefixLength(mask);
    const bool contiguous = prefix == 32 || (mask << prefix) == 0;
    // With a /32 mask the network equals the address itself, so without this exit every such
    // address would be refused.
    if (!contiguous || prefix > 30)
        return true;
    const quint32 network = ip & mask;
    return ip != network && ip != (network | ~mask);
}

QStringList cutOffRisks(const Ipv4Address& ipAddress, const Ipv4Address& maskAddress, const Ipv4Address& gatewayAddress,
                        const Ipv4Address& ownAddress)
{
    QStringList risks;
    const quint32 ip = ipAddress.number();
    const quint32 mask = maskAddress.number();
    const quint32 gateway = gatewayAddress.number();
    const int prefix = prefixLength(mask);
    const bool contiguous = prefix == 32 || (mask << prefix) == 0;
    if (!contiguous)
        risks
            << ConfigCheck::tr("The netmask %1 is not contiguous: its one bits do not all come first.").arg(text(mask));

    // A zero mask counts as contiguous with prefix 0, so the test above does not report it.
    if (mask == 0)
        risks << ConfigCheck::tr("The netmask 0.0.0.0 puts every address in the device's own subnet.");

    const quint32 network = ip & mask;
    const quint32 broadcast = network | ~mask;
    const QString subnet = QStringLiteral("%1/%2").arg(text(network)).arg(prefix);
    if (ipAddress.octets[0] == 0 || ipAddress.octets[0] == 127) {
        risks << ConfigCheck::tr("%1 is not a usable host address.").arg(text(ip));
    } else if (contiguous && prefix <= 30 && ip == network) {
        // /31 and /32 subnets have no network or broadcast address of their own.
        risks
            << ConfigCheck::tr("%1 is the network address of the subnet %2, not a host address.").arg(text(ip), subnet);
    } else if (contiguous && prefix <= 30 && ip == broadcast) {
        risks << ConfigCheck::tr("%1 is the broadcast address of the subnet %2, not a host address.")
                     .arg(text(ip), subnet);
    }
    if (gateway != 0 && gateway == ip)
        risks << ConfigCheck::tr("The gateway %1 is the device's own new address.").arg(text(gateway));
    else if (gateway != 0 && (gateway & mask) != network)
        risks << ConfigCheck::tr("The gateway %1 is outside the subnet %2.").arg(text(gateway), subnet);
    if (!ownAddress.isUnspecified() && ownAddress == ipAddress)
        risks << ConfigCheck::tr("%1 is this computer's own address on the adapter that reaches the device.")
                     .arg(text(ip));
    return risks;
}
