// SPDX-License-Identifier: GPL-3.0-or-later
// The device table's widget redraws its page after a change of its rows only when the change can be
// seen: rows added or removed below the page leave the page alone, anything on it or above it is
// drawn again.
#include "pagedtablewidget.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QtTest>

Q_DECLARE_METATYPE(QList<int>)

namespace {

// The rows of the viewport that paint events covered.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(PagedTableWidget* table) : m_table(table) { table->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    void reset() { m_painted = QRegion(); }
    bool isEmpty() const { return m_painted.isEmpty(); }
    // Whether all of the row's place on screen (the part the viewport shows) was drawn.
    bool covers(int row) const
    {
        const QRect place(0, m_table->rowViewportPosition(row), m_table->viewport()->width(), m_table->rowHeight(row));
        return (QRegion(place & m_table->viewport()->rect()) - m_painted).isEmpty();
    }

private:
    PagedTableWidget* m_table;
    QRegion m_painted;
};

void fill(QTableWidget& table, int first, int count)
{
    table.model()->insertRows(first, count);
    for (int row = first; row < first + count; ++row)
        for (int c = 0; c < table.columnCount(); ++c)
            table.setItem(row, c, new QTableWidgetItem(QStringLiteral("%1/%2").arg(row).arg(c)));
}

} // namespace

class TestPagedTable : public QObject {
    Q_OBJECT

private slots:
    void redrawsWhatCanBeSeen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("rows added below the page, hidden") << "append hidden" << false;
        QTest::newRow("rows removed below the page") << "remove below" << false;
        QTest::newRow("a row inserted on the page") << "insert on page" << true;
        QTest::newRow("a row removed on the page") << "remove on page" << true;
        QTest::newRow("rows added to a page the rows do not fill") << "append to short page" << true;
        QTest::newRow("sorted") << "sort" << true;
        QTest::newRow("a column added") << "column" << true;
    }
    void redrawsWhatCanBeSeen()
    {
        QFETCH(QString, change);
        QFETCH(bool, drawn);
        PagedTableWidget table;
        table.setColumnCount(4);
        table.verticalHeader()->setHidden(true);
        table.resize(400, 300);
        // A page of 50 rows, more than the viewport shows, and 150 hidden rows below it; or, for the
        // short page, 3 rows and nothing below.
        const bool shortPage = change == QLatin1String("append to short page");
        fill(table, 0, shortPage ? 3 : 200);
        for (int row = 50; row < table.rowCount(); ++row)
            table.setRowHidden(row, true);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        PaintWatch watch(&table);
        QTest::qWait(50);
        watch.reset();

        if (change == QLatin1String("append hidden") || shortPage) {
            const int first = table.rowCount();
            fill(table, first, 1000);
            if (!shortPage)
                for (int row = first; row < table.rowCount(); ++row)
                    table.setRowHidden(row, true);
        } else if (change == QLatin1String("remove below")) {
            table.model()->removeRows(150, 50);
        } else if (change == QLatin1String("insert on page")) {
            fill(table, 1, 1);
        } else if (change == QLatin1String("remove on page")) {
            table.model()->removeRows(1, 1);
        } else if (change == QLatin1String("sort")) {
            table.sortItems(0, Qt::DescendingOrder);
        } else if (change == QLatin1String("column")) {
            table.setColumnCount(5);
        }
        QTest::qWait(100);

        if (!drawn) {
            QVERIFY2(watch.isEmpty(), "the page was drawn again though nothing on it changed");
            return;
        }
        // Every row on screen was drawn again, the first and the last one shown.
        const int last = table.rowAt(table.viewport()->height() - 1);
        QVERIFY(watch.covers(0));
        QVERIFY(watch.covers(last >= 0 ? last : table.rowCount() - 1));
        QCOMPARE(table.item(0, 0)->text(),
                 change == QLatin1String("sort") ? QStringLiteral("99/0") : QStringLiteral("0/0"));
    }
};

QTEST_MAIN(TestPagedTable)
#include "test_pagedtable.moc"
