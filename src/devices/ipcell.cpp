// SPDX-License-Identifier: GPL-3.0-or-later
#include "ipcell.h"

namespace {

// Writes and reads the cell text with one pair of mode words, so what ipCellText builds from a
// valid address reads back through readIpCell.
const QString kDhcp = QStringLiteral("DHCP");
const QString kStatic = QStringLiteral("Static IP");

} // namespace

QString ipCellText(const QString& address, bool dhcp)
{
    return address + QLatin1String("  (") + (dhcp ? kDhcp : kStatic) + QLatin1Char(')');
}

bool readIpCell(const QString& cell, IpCell& out)
{
    QString text = cell.trimmed();
    IpCell read;
    if (text.endsWith(QLatin1Char(')'))) {
        const int open = text.lastIndexOf(QLatin1Char('('));
        if (open < 0)
            return false;
        const QString mode = text.mid(open + 1, text.size() - open - 2);
        if (mode != kDhcp && mode != kStatic)
            return false;
        read.hasMode = true;
        read.dhcp = mode == kDhcp;
        text = text.left(open).trimmed();
    }
    if (!Ipv4Address::parse(text, read.address))
        return false;
    read.addressText = text;
    out = read;
    return true;
}
