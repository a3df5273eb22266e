// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableWidget>

#include <limits>

// The device table's widget: a QTableWidget that skips the repaint of its whole viewport after a
// change of its row count when every row added or removed lies below the last row on screen. A /16
// lists in slices of thousands of rows, all off the page and hidden; repainting the page after each
// of them took about a third of the listing.
class PagedTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit PagedTableWidget(QWidget* parent = nullptr);

    void doItemsLayout() override;

protected slots:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void noteRows(int first);

    // The first row added or removed since the last layout; past the end while none was.
    int m_firstChangedRow = std::numeric_limits<int>::max();
    // Anything else that moved rows or columns (a sort, a reset, columns): the whole page is drawn.
    bool m_wholeChange = false;
    // The receiver of the model's signals: it goes before the table's own parts do, so the model
    // cannot reach a table half taken down.
    QObject m_modelWatch;
};
