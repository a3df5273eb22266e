// SPDX-License-Identifier: GPL-3.0-or-later
#include "centreditem.h"

// Supplies centre alignment when the base item stores none, so an explicitly set alignment wins;
// other roles pass through.
QVariant CentredItem::data(int role) const
{
    if (role == Qt::TextAlignmentRole) {
        const QVariant set = QTableWidgetItem::data(role);
        return set.isValid() ? set : QVariant(int(Qt::AlignCenter));
    }
    return QTableWidgetItem::data(role);
}
