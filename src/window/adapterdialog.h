// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "adapterchoice.h"

#include <QDialog>
#include <QStringList>
#include <QVector>

class QTreeWidget;

// The Ethernet adapters, with their addresses and how many devices answer on each; discovery runs
// on the checked ones. Accepting hands the choice back; the dialog itself stores nothing.
class AdapterDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { NameColumn, AddressColumn, DevicesColumn };

    explicit AdapterDialog(const QVector<AdapterRow>& rows, QWidget* parent = nullptr);

    QStringList present() const;
    QStringList unchecked() const;
    QTreeWidget* list() const { return m_list; }

private:
    QTreeWidget* m_list = nullptr;
};
