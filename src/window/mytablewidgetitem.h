// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "centreditem.h"

// Table item for the address columns (IP address with its mode suffix, netmask, gateway): sorts as
// IPv4 addresses rather than as text.
class MYTablewidgetItem : public CentredItem {
public:
    explicit MYTablewidgetItem(const QString& text);

    bool operator<(const QTableWidgetItem& other) const override;
};

// The value an address cell sorts by: the dotted quad before an address-mode suffix, first octet
// most significant. A text that is not four dotted parts, or not an address, sorts as 0, so every
// pair of cells is ordered consistently.
quint32 addressSortKey(const QString& text);
