// SPDX-License-Identifier: GPL-3.0-or-later
#include "messagebox.h"

namespace MessageBox {

// Both functions pass straight through to QMessageBox's static calls, which return only once the
// user closes the box; the event loop keeps running meanwhile, so other slots may change state
// before the caller continues.
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::warning(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::information(parent, title, text, buttons, defaultButton);
}

} // namespace MessageBox
