// SPDX-License-Identifier: GPL-3.0-or-later
#include "addressplan.h"

// Lays out consecutive addresses and names for a list of devices. assignAddresses() builds the
// rows, calling patternName() for each name; pastTheSubnet() is a separate test of one address and
// changes no row.
QString patternName(const QString& pattern, int startNumber, int index, const MacAddress& mac)
{
    if (pattern.isEmpty())
        return QString();
    const QString tail = QStringLiteral("%1%2%3")
                             .arg(mac[3], 2, 16, QLatin1Char('0'))
                             .arg(mac[4], 2, 16, QLatin1Char('0'))
                             .arg(mac[5], 2, 16, QLatin1Char('0'))
                             .toUpper();
    QString name = pattern;
    // Added in 64 bits, so a large startNumber cannot overflow. Start 5 at index 2 turns "cam-{n}"
    // into "cam-7".
    name.replace(QLatin1String("{n}"), QString::number(qint64(startNumber) + index));
    name.replace(QLatin1String("{mac}"), tail);
    return name;
}

QVector<PlanRow> assignAddresses(const QVector<MacAddress>& devices, const AddressAssignment& assignment)
{
    QVector<PlanRow> rows;
    rows.reserve(devices.size());
    for (int i = 0; i < devices.size(); ++i) {
        PlanRow row;
        row.line = i + 1;
        row.mac = devices.at(i);
        // Past 255.255.255.255 there is nothing: such a row keeps an address the checks refuse.
        const quint64 number = quint64(assignment.start.number()) + quint64(i);
        row.ip = number > 0xFFFFFFFFull ? QStringLiteral("255.255.255.255")
                                        : Ipv4Address::fromNumber(quint32(number)).toString();
        row.netmask = assignment.netmask.toString();
        row.gateway = assignment.gateway.toString();
        row.name = patternName(assignment.namePattern, assignment.startNumber, i, devices.at(i));
        rows << row;
    }
    return rows;
}

bool pastTheSubnet(const Ipv4Address& address, const AddressAssignment& assignment)
{
    const quint32 mask = assignment.netmask.number();
    const quint32 network = assignment.start.number() & mask;
    if ((address.number() & mask) != network)
        return true;
    const bool hasBroadcast = (~mask) > 1;
    return hasBroadcast && address.number() == (network | ~mask);
}
