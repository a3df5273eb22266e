// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapterdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

// Shows the network adapters in a checkable list and lets the caller read back which were listed
// and which ended up unchecked. The constructor builds the whole dialog from the rows it is given
// and keeps each adapter's name in its list item; present() and unchecked() later read those items
// and nothing else. Cancel does not put the check marks back, so a caller has to look at the
// dialog's result before it uses unchecked().
AdapterDialog::AdapterDialog(const QVector<AdapterRow>& rows, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Adapters"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Discovery runs on the checked adapters. An adapter that appears later is checked "
                                "unless you unchecked it before."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({tr("Adapter"), tr("IPv4 address"), tr("Devices answering")});
    m_list->setAccessibleName(tr("Adapters"));
    for (const AdapterRow& row : rows) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(NameColumn, row.name);
        // present() and unchecked() return this copy, so the visible text can change without
        // changing the name the caller gets back.
        item->setData(NameColumn, Qt::UserRole, row.name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(NameColumn, row.chosen ? Qt::Checked : Qt::Unchecked);
        item->setText(AddressColumn, row.address.isEmpty() ? tr("none") : row.address);
        item->setText(DevicesColumn, row.devices > 0 ? QString::number(row.devices) : tr("none"));
        if (row.address.isEmpty())
            item->setToolTip(AddressColumn, tr("Without an IPv4 address no request can be sent on this adapter."));
    }
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(false);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    layout->addWidget(m_list);
    // Wide enough for every column whole, titles included, without a scroll bar.
    int columns = 0;
    for (int c = 0; c < m_list->columnCount(); ++c) {
        m_list->resizeColumnToContents(c);
        columns += m_list->header()->sectionSize(c);
    }
    // With columns of 150, 110 and 120, a frame of 1 and a scroll bar of 16, the minimum is 380 +
    // 2 + 16 = 398. A vertical scroll bar then takes no room from the columns.
    m_list->setMinimumWidth(columns + 2 * m_list->frameWidth() +
                            m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list));

    // Return accepts, Escape cancels.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_list->setFocus();
}

QStringList AdapterDialog::present() const
{
    QStringList names;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        names << m_list->topLevelItem(i)->data(NameColumn, Qt::UserRole).toString();
    return names;
}

// Goes by the check marks as they stand, not by what the user changed: an adapter that came in
// unchecked is named again unless it was checked here.
QStringList AdapterDialog::unchecked() const
{
    QStringList names;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->checkState(NameColumn) != Qt::Checked)
            names << item->data(NameColumn, Qt::UserRole).toString();
    }
    return names;
}
