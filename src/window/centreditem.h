// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableWidgetItem>

// A table cell whose text is centred unless told otherwise. The alignment is an answer, not a stored
// value: a stored one costs every cell of a large table an allocation and memory of its own.
class CentredItem : public QTableWidgetItem {
public:
    CentredItem() = default;
    explicit CentredItem(const QString& text) : QTableWidgetItem(text) {}

    QVariant data(int role) const override;
};
