// SPDX-License-Identifier: GPL-3.0-or-later
#include "mytablewidgetitem.h"

#include "ipcell.h"

quint32 addressSortKey(const QString& text)
{
    // An address cell holds an address, and the IP column its mode after it.
    IpCell cell;
    return readIpCell(text, cell) ? cell.address.number() : 0;
}

MYTablewidgetItem::MYTablewidgetItem(const QString& text) : CentredItem(text) {}

bool MYTablewidgetItem::operator<(const QTableWidgetItem& other) const
{
    return addressSortKey(text()) < addressSortKey(other.text());
}
