// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagedtablewidget.h"

#include <QHeaderView>

PagedTableWidget::PagedTableWidget(QWidget* parent) : QTableWidget(parent)
{
    QAbstractItemModel* table = model();
    const auto whole = [this] { m_wholeChange = true; };
    connect(table, &QAbstractItemModel::layoutChanged, &m_modelWatch, whole);
    connect(table, &QAbstractItemModel::modelReset, &m_modelWatch, whole);
    connect(table, &QAbstractItemModel::columnsInserted, &m_modelWatch, whole);
    connect(table, &QAbstractItemModel::columnsRemoved, &m_modelWatch, whole);
    connect(table, &QAbstractItemModel::rowsMoved, &m_modelWatch, whole);
}

void PagedTableWidget::noteRows(int first)
{
    m_firstChangedRow = std::min(m_firstChangedRow, first);
}

void PagedTableWidget::rowsInserted(const QModelIndex& parent, int start, int end)
{
    noteRows(start);
    QTableWidget::rowsInserted(parent, start, end);
}

void PagedTableWidget::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    noteRows(start);
    QTableWidget::rowsAboutToBeRemoved(parent, start, end);
}

void PagedTableWidget::doItemsLayout()
{
    const int firstChanged = m_firstChangedRow;
    const bool whole = m_wholeChange;
    m_firstChangedRow = std::numeric_limits<int>::max();
    m_wholeChange = false;
    // The rows on screen now, with their places: unchanged when every change lies below the last
    // of them. A viewport that the rows do not fill may show any of them, so it is drawn.
    const int lastShown = rowAt(viewport()->height() - 1);
    const bool rowsOnly = firstChanged != std::numeric_limits<int>::max() && !whole;
    if (!rowsOnly || lastShown < 0 || firstChanged <= lastShown) {
        QTableWidget::doItemsLayout();
        return;
    }
    // What the base does, without drawing the whole viewport again: the scroll bars and headers
    // follow the new row count, and a header held while rows left is let go.
    updateGeometries();
    if (!verticalHeader()->updatesEnabled())
        verticalHeader()->setUpdatesEnabled(true);
}
