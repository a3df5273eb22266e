// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ipv4address.h"

#include <QString>

// The IP column's cell: the address, two blanks and the address mode in parentheses
// ("192.0.2.10  (DHCP)"). The table and the files show this text; the program itself keeps the
// address and the mode as values and reads a cell's text back only where a file gives nothing else.

// The cell text of an address in DHCP or static mode.
QString ipCellText(const QString& address, bool dhcp);

// What a cell read from a file holds.
struct IpCell {
    QString addressText; // the address as written, without blanks or mode
    Ipv4Address address;
    bool hasMode = false; // a "(DHCP)" or "(Static IP)" suffix was there
    bool dhcp = false;
};

// Reads an IP cell as a file holds it: one address, then optionally any number of blanks and
// "(DHCP)" or "(Static IP)". False for anything else: no address, an address that is not four dotted
// decimal parts, two addresses, an unknown mode.
bool readIpCell(const QString& cell, IpCell& out);
