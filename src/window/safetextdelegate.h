// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// Paints the cells of device-chosen texts through visibleText: control and bidirectional override
// characters show as visible symbols, the version's NUL padding as nothing. The cell's own text,
// and so the saved file, stays as the device reported it.
class SafeTextDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
};
