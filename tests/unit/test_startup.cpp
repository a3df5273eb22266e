// SPDX-License-Identifier: GPL-3.0-or-later
// Window geometry at start-up, the screen-width adaptation and the paging arithmetic.
#include "paging.h"
#include "screenadaptation.h"
#include "startup.h"

#include <QtTest>

// Feeds tables of inputs and expected results to mainWindowGeometry, screenAdaptation, computePage
// and parseRowsPerPage. Qt Test pairs each slot with the _data slot of the same name and calls it
// once per row, and QFETCH and QTEST look the values up by column name. The rows share no state,
// so a new case is one more row whose values follow the order of the addColumn calls.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("1366x768") << QSize(1366, 768) << QRect(171, 71, 1024, 576);
        QTest::newRow("1920x1200") << QSize(1920, 1200) << QRect(240, 111, 1440, 900);
        // 3 * 1367 / 4 = 1025.25 truncates; the remaining 342 halves to 171.
        QTest::newRow("width not a multiple of 4") << QSize(1367, 770) << QRect(171, 71, 1025, 577);
        // The expected top edges fit 37 percent of the leftover height, rounded: 1080 - 810 leaves
        // 270, and 99.9 becomes 100, where truncation would give 99.
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(240, 100, 1440, 810);
    }
    void geometry()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, expected);
        const QRect g = mainWindowGeometry(screen);
        QCOMPARE(g, expected);
        // Above centre: the top margin is always smaller than the bottom one.
        QVERIFY(g.top() < screen.height() - (g.top() + g.height()));
    }

    void adaptation_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<int>("headerPoints");
        QTest::addColumn<int>("tablePoints");
        QTest::addColumn<int>("labelMin");
        QTest::addColumn<int>("perPageMin");
        // The pairs 1499/1500 and 2500/2501 pin both edges of the middle band, which includes 1500
        // and 2500 themselves.
        QTest::newRow("1499") << 1499 << 23 << 8 << 7 << 0 << 0;
        QTest::newRow("1500") << 1500 << 24 << 9 << 8 << 0 << 0;
        QTest::newRow("2500") << 2500 << 24 << 9 << 8 << 0 << 0;
        QTest::newRow("2501") << 2501 << 33 << 9 << 8 << 180 << 150;
        QTest::newRow("1024") << 1024 << 23 << 8 << 7 << 0 << 0;
    }
    void adaptation()
    {
        QFETCH(int, width);
        const ScreenAdaptation a = screenAdaptation(width);
        QTEST(a.rowHeight, "rowHeight");
        QTEST(a.headerPointSize, "headerPoints");
        QTEST(a.tableFontPointSize, "tablePoints");
        QTEST(a.pageLabelMinWidth, "labelMin");
        QTEST(a.perPageLabelMinWidth, "perPageMin");
    }

    void paging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("empty") << 0 << 60 << 1 << 1 << -7 << -7; // start/end left unwritten
        QTest::newRow("60 at 60") << 60 << 60 << 1 << 1 << 0 << 60;
        // start counts from zero and end is one past the last row, so page 2 of 61 rows holds just
        // row 60.
        QTest::newRow("61 at 60, page 2") << 61 << 60 << 2 << 2 << 60 << 61;
        QTest::newRow("90 at 30, page 3") << 90 << 30 << 3 << 3 << 60 << 90;
        QTest::newRow("90 at 60, page 2") << 90 << 60 << 2 << 2 << 60 << 90;
        // (5 - 1) * 2000000000 does not fit a 32-bit int; the row expects both ends at the total,
        // an empty range.
        QTest::newRow("huge page size, page 5") << 100 << 2000000000 << 5 << 1 << 100 << 100;
    }
    void paging()
    {
        QFETCH(int, total);
        QFETCH(int, perPage);
        QFETCH(int, page);
        // No computed range holds -7, so the "empty" row can tell that computePage wrote neither
        // variable.
        int start = -7;
        int end = -7;
        // Has to come first, because this call fills start and end for the two checks after it.
        QTEST(computePage(total, perPage, page, start, end), "pages");
        QTEST(start, "start");
        QTEST(end, "end");
    }

    void rowsPerPageText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("30") << "30" << 30;
        // Zero is also the result for unusable text, so a caller cannot tell "0" from "ab".
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-4" << 0;
        QTest::newRow("letters") << "ab" << 0;
        QTest::newRow("too big") << "99999999999" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void rowsPerPageText()
    {
        QFETCH(QString, text);
        QTEST(parseRowsPerPage(text), "value");
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
