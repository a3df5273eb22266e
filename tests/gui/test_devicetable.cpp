// SPDX-License-Identifier: GPL-3.0-or-later
// The live device table: replies fed to the aggregator, the rows they make, paging, sorting, the
// reply watch and the run controls. The window runs in a private empty network namespace, so its
// engine finds nothing and every reply here is synthetic.
#include "devicetable.h"
#include "guisupport.h"
#include "listdata.h"
#include "mainwindow.h"
#include "mytablewidgetitem.h"
#include "replies.h"
#include "startup.h"
#include "udppacket.h"

#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

// A manual clock for the reply watch, in milliseconds.
struct FakeClock {
    // The start is a whole second, which the age rows of watchTick rely on: an offset of 999 still
    // lies in the starting second and an offset of 7000 begins the seventh one after it.
    qint64 ms = 36'000'000; // 10:00:00.000
};

// One window with its aggregator, table and page label, built anew for a test. Replies go straight
// into the aggregator on the calling thread, so a test can look at the table right after the call.
// The clock stands still until a test moves it.
class Fixture {
public:
    Fixture()
    {
        window = std::make_unique<MainWindow>();
        table = window->findChild<QTableWidget*>("tableWidget");
        label = window->findChild<QLabel*>("label");
        agg = window->aggregator();
        // The aggregator keeps a function that points back into this object, so a Fixture must
        // stay where it was built and not be copied or moved.
        agg->setClock([this] { return clock.ms; });
    }
    // An empty name leaves the one makeInfo gives, such as dev-1 for n = 1. Calling again with the
    // same arguments is a repeat that changes nothing; another name or mode makes it a changed
    // reply.
    void reply(int n, const QByteArray& name = QByteArray(), quint32 mode = 0)
    {
        // The last argument is the MAC of the frame. It can be zero for all devices here, because
        // entries are filed under the MAC inside the reply, as filedUnderPayloadMac checks.
        agg->dealdatalists(makeInfo(n, name, mode), templateFrame, CaptureHandle(), MacAddress{});
    }
    // Takes a prepared reply, for tests that alter single fields. Its default frame is filled with
    // 1 where reply() uses 5, so a device fed through both also gets another stored frame.
    void replyInfo(const cmd_info& info, const QByteArray& frame = QByteArray(59, '\x01'))
    {
        agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
    }
    // A cell without an item reads as an empty string, so a comparison with an expected text fails
    // there instead of crashing on a null item.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    }
    // Reads the rows in table order and includes those hidden by paging, so the result covers the
    // whole table and not just the shown page.
    QStringList column(int c) const
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << cell(row, c);
        return texts;
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }

    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the aggregator's clock function reads this one for as long as the window lives.
    FakeClock clock;
    std::unique_ptr<MainWindow> window;
    QTableWidget* table = nullptr;
    QLabel* label = nullptr;
    listdata* agg = nullptr;
    QByteArray templateFrame = QByteArray(59, '\x05');
};

} // namespace

class TestDeviceTable : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, when QTEST_MAIN has already made the application object. The
    // catalogue must be in place before a window is built, since the tests compare English texts
    // such as "page 1 of 1" and "Static IP".
    void initTestCase() { installEnglishCatalogue(*QCoreApplication::instance()); }

    void textForms_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<QString>("expectVersion");
        QTest::addColumn<QString>("expectModel");
        QTest::addColumn<QString>("expectMode");
        // The lengths are given outright because a QByteArray or QString made from a plain literal
        // would stop at the first NUL. The four characters and three NULs must come through as
        // seven.
        QTest::newRow("version keeps NULs")
            << QByteArray("V1.2\0\0\0", 7) << QByteArray("AB") << 0u << QString::fromLatin1("V1.2\0\0\0", 7) << "AB"
            << "Static IP";
        // The model is not cut at its first NUL: the five bytes AB, NUL, CD become ABCD. The
        // two-byte version is filled up with NULs to seven characters.
        QTest::newRow("model NULs removed")
            << QByteArray("V1") << QByteArray("AB\0CD", 5) << 1u << QString::fromLatin1("V1\0\0\0\0\0", 7) << "ABCD"
            << "DHCP";
        // A version of seven characters leaves no room for a terminator in the expected text and
        // must still come out whole. Mode 2 shows that a value other than 1 does not count as DHCP
        // merely for being nonzero.
        QTest::newRow("mode 2 static") << QByteArray("1234567") << QByteArray("M") << 2u << "1234567"
                                       << "M"
                                       << "Static IP";
        // 16777216 is 0x01000000, the number 1 with its four bytes reversed. It has to read as
        // static, so the mode is not accepted in either byte order.
        QTest::newRow("mode byte-swapped 1 static")
            << QByteArray("x") << QByteArray("M") << 16777216u << QString::fromLatin1("x\0\0\0\0\0\0", 7) << "M"
            << "Static IP";
    }
    void textForms()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, model);
        QFETCH(quint32, mode);
        cmd_info info = makeInfo(1);
        // makeInfo has already filled these fields, so they are zeroed first; otherwise the tail
        // of the preset text would follow a shorter value. The copies take their length from the
        // data row, so a row must not be longer than its field.
        std::memset(info.version, 0, sizeof info.version);
        std::memcpy(info.version, version.constData(), size_t(version.size()));
        std::memset(info.model_number, 0, sizeof info.model_number);
        std::memcpy(info.model_number, model.constData(), size_t(model.size()));
        info.ip_mode = mode;
        // Only the last byte of each address is replaced and the rest comes from makeInfo. 0x0A
        // checks that a MAC byte is written with two digits and in capitals.
        info.ip[3] = 5;
        info.mac[5] = 0x0A;
        const senddata d = senddataFromInfo(info);
        QTEST(d.version, "expectVersion");
        QTEST(d.model_number, "expectModel");
        QTEST(d.ip_mode, "expectMode");
        QCOMPARE(d.ip, QStringLiteral("192.0.2.5"));
        QCOMPARE(d.mac, QStringLiteral("02:00:00:00:00:0A"));
    }

    void nameOfSixtyFourBytesWithoutNul()
    {
        cmd_info info = makeInfo(1);
        std::memset(info.device_name, 'n', sizeof info.device_name);
        std::memset(info.version_extra, 'x', sizeof info.version_extra); // the next field is not read into the name
        QCOMPARE(senddataFromInfo(info).device_name, QString(64, QLatin1Char('n')));
    }

    void newDeviceAndRepeat()
    {
        Fixture f;
        // Watching starts before the first reply, so the single signal counted after the second
        // one also proves that a new device sends none.
        QSignalSpy repeats(f.agg, &listdata::repeatData);
        f.reply(1);
        QCOMPARE(f.agg->entryCount(), 1);
        QCOMPARE(f.table->rowCount(), 1);
        QCOMPARE(f.cell(0, 0), QStringLiteral("1"));
        QCOMPARE(f.cell(0, 1), QStringLiteral("dev-1"));
        QCOMPARE(f.cell(0, 2), QStringLiteral("QS100"));
        // The version cell joins two parts: seven characters with their NULs, then " b7", which
        // makes the 10 given as length. Without that length the expected text would end after
        // V1.2.
        QCOMPARE(f.cell(0, 3), QString::fromLatin1("V1.2\0\0\0 b7", 10));
        QCOMPARE(f.cell(0, 4), QStringLiteral("192.0.2.1  (Static IP)"));
        QCOMPARE(f.cell(0, 7), macOf(1));
        QCOMPARE(f.label->text(), QStringLiteral("page 1 of 1"));

        // Name and mode change in the same reply, and the device must still give one signal and
        // keep its one row.
        f.reply(1, "renamed", 1);
        QCOMPARE(f.agg->entryCount(), 1);
        QCOMPARE(f.table->rowCount(), 1);
        QCOMPARE(repeats.count(), 1);
        // The signal carries the entry's position counted from 0, while the index cell of the same
        // device shows 1.
        QCOMPARE(repeats.at(0).at(0).toInt(), 0);
        QCOMPARE(f.cell(0, 1), QStringLiteral("renamed"));
        QCOMPARE(f.cell(0, 4), QStringLiteral("192.0.2.1  (DHCP)"));
    }

    void cellsOfOneModelShareTheirTextAndChangeAlone()
    {
        // Devices of one model, firmware and subnet hold those texts once, not once per row; a device
        // that reports another model changes its own row only.
        Fixture f;
        f.reply(1);
        f.reply(2);
        for (const int c : {2, 3, 5, 6}) {
            QCOMPARE(f.cell(1, c), f.cell(0, c));
            // Equal text is not enough here. The two pointers match only when both strings share
            // one buffer, since a separate copy with the same characters would lie at another
            // address.
            QCOMPARE(f.table->item(1, c)->data(Qt::DisplayRole).toString().constData(),
                     f.table->item(0, c)->data(Qt::DisplayRole).toString().constData());
        }
        cmd_info other = makeInfo(2);
        // Five bytes overwrite QS100 with a name of equal length, so whatever follows it in the
        // field still ends the text correctly.
        std::memcpy(other.model_number, "QS200", 5);
        f.replyInfo(other);
        // Row 0 keeping QS100 shows that the changed reply gave row 1 another text and did not
        // write into the buffer the two rows shared.
        QCOMPARE(f.column(2), QStringList({QStringLiteral("QS100"), QStringLiteral("QS200")}));
        QCOMPARE(f.column(5), QStringList({QStringLiteral("255.255.255.0"), QStringLiteral("255.255.255.0")}));
    }

    void repeatCarriesEntryPosition()
    {
        Fixture f;
        QSignalSpy repeats(f.agg, &listdata::repeatData);
        f.reply(1);
        f.reply(2);
        f.reply(3);
        // A repeat that changes nothing only renews the device's age: no signal, no row work.
        f.reply(3);
        QCOMPARE(repeats.count(), 0);
        f.reply(3, "c changed");
        QCOMPARE(repeats.last().at(0).toInt(), 2);
        // Device 2 falls silent; the others keep answering.
        f.clock.ms += 7000;
        // These two are renewed at the new time and have age 0 at the tick, while device 2 has
        // reached 7 seconds, the age at which the watch drops an entry.
        f.reply(1);
        f.reply(3, "c changed");
        f.agg->watchTick();
        QCOMPARE(f.agg->entryCount(), 2);
        f.reply(3, "c again");
        // Devices 1, 2 and 3 stood at positions 0, 1 and 2. With device 2 gone, device 3 is at 1,
        // and a signal still carrying 2 would point past the end of the two entries.
        QCOMPARE(repeats.last().at(0).toInt(), 1);
        QCOMPARE(f.column(7), QStringList({macOf(1), macOf(3)}));
        QCOMPARE(f.column(0), QStringList({"1", "2"}));
    }

    void sameMacOnTwoAdaptersUpdatesOneEntry()
    {
        Fixture f;
        cmd_info info = makeInfo(7);
        f.replyInfo(info, QByteArray(59, 'A'));
        f.replyInfo(info, QByteArray(59, 'B'));
        QCOMPARE(f.agg->entryCount(), 1);
        // The entry holds the frame of the latest reply, so what is later built from it belongs to
        // the adapter heard last.
        QCOMPARE(f.agg->entryAt(0).target.frame, QByteArray(59, 'B'));
    }

    void filedUnderPayloadMac()
    {
        Fixture f;
        // Differs from the MAC in the reply in all its bytes, so neither the cell nor the stored
        // target could match by chance if the frame's MAC were used.
        const MacAddress frameMac{0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E};
        f.agg->dealdatalists(makeInfo(9), f.templateFrame, CaptureHandle(), frameMac);
        QCOMPARE(f.cell(0, 7), macOf(9));
        QCOMPARE(macText(f.agg->entryAt(0).target.mac), macOf(9));
    }

    void rowFoundByMacColumnOnly()
    {
        Fixture f;
        f.reply(1);
        // Device 2 calls itself by device 1's MAC text; device 1's row must still be the one rewritten.
        f.reply(2, macOf(1).toLatin1());
        // A search over all columns could also match the name cell of device 2. Both rows are
        // checked, so a change landing in the wrong one is seen.
        f.reply(1, "one again");
        QCOMPARE(f.cell(0, 1), QStringLiteral("one again"));
        QCOMPARE(f.cell(1, 1), macOf(1));
        // Device 1 drops out: its own row goes, the impostor's stays.
        f.clock.ms += 7000;
        f.reply(2, macOf(1).toLatin1());
        f.agg->watchTick();
        QCOMPARE(f.table->rowCount(), 1);
        QCOMPARE(f.cell(0, 7), macOf(2));
    }

    void removalRenumbers()
    {
        Fixture f;
        for (int n = 1; n <= 5; ++n)
            f.reply(n);
        // Removes the row by its MAC text directly, without waiting for the watch to find the
        // device silent.
        f.window->stateChange(macOf(2));
        QCOMPARE(f.table->rowCount(), 4);
        QCOMPARE(f.column(0), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(f.column(7), QStringList({macOf(1), macOf(3), macOf(4), macOf(5)}));
        QCOMPARE(f.column(1), QStringList({"dev-1", "dev-3", "dev-4", "dev-5"}));
        // The rows below moved up: a change of one of them reaches its own row, and the view hears
        // of that very cell.
        QSignalSpy changed(f.table->model(), &QAbstractItemModel::dataChanged);
        // Device 4 was in row 3 and is now in row 2, because the row of device 2 above it went. A
        // row number remembered from before the removal would change device 5 instead.
        f.reply(4, "changed after");
        QCOMPARE(f.column(1), QStringList({"dev-1", "dev-3", "changed after", "dev-5"}));
        // A signal may cover a block of cells, so the test accepts one whose corners enclose row
        // 2, column 1. Without such a signal the cell would hold the new text while a view could
        // go on painting the old one.
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [](const QList<QVariant>& signal) {
            const QModelIndex from = signal.at(0).toModelIndex();
            const QModelIndex to = signal.at(1).toModelIndex();
            return from.row() <= 2 && to.row() >= 2 && from.column() <= 1 && to.column() >= 1;
        }));
        f.window->stateChange(QStringLiteral("no such mac"));
        QCOMPARE(f.table->rowCount(), 4);
    }

    // A slice falls silent from the middle of a table with more rows below it than are numbered at
    // once: what the view shows is numbered at once, the rest in the turns that follow, and nothing
    // done meanwhile sees an old number or finds a row at its old place.
    void removalFromTheMiddleOfALargeTable_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("a changed reply below") << "changed reply";
        QTest::newRow("the cells taken for a file") << "cells";
        QTest::newRow("a sort by the index") << "sort by index";
        QTest::newRow("the page before") << "page before";
        QTest::newRow("another row leaves above") << "another removal";
    }
    void removalFromTheMiddleOfALargeTable()
    {
        QFETCH(QString, meanwhile);
        Fixture f;
        DeviceTable* devices = f.window->deviceTable();
        // Below device 400 stand kRenumberRows + 200 devices and three loaded rows, so 203 rows
        // are left over after one full turn of numbering. With a smaller total the work could end
        // at once and the deferred state would not arise.
        const int total = DeviceTable::kRenumberRows + 600;
        const int silentFrom = 201;
        const int silentTo = 400;
        // Three rows from a file stand among the discovered ones, below the silent slice.
        for (int n = 1; n <= total; ++n) {
            // The file's rows go in just before device 1301, at rows 1300 to 1302. When the slice
            // of 200 has left they stand at 1100 to 1102.
            if (n == 1301)
                devices->appendLoaded(QJsonArray{QJsonObject{{"MAC", "loaded-1"}}, QJsonObject{{"MAC", "loaded-2"}},
                                                 QJsonObject{{"MAC", "loaded-3"}}});
            f.reply(n);
        }
        // Shows the last page, far below the slice, so the visible rows are not simply the first
        // ones that would be numbered.
        f.button("endBotton")->click();
        f.clock.ms += 8000;
        for (int n = 1; n <= total; ++n) {
            if (n < silentFrom || n > silentTo)
                f.reply(n);
        }
        f.agg->watchTick();
        // The loaded rows send no replies and yet are not dropped by the watch, so exactly the 200
        // silent devices leave.
        const int rows = total + 3 - (silentTo - silentFrom + 1);
        QCOMPARE(f.table->rowCount(), rows);
        auto numberedRight = [&](int row) { return f.table->item(row, 0)->data(Qt::EditRole) == QVariant(row + 1); };
        auto allNumbered = [&] {
            for (int row = 0; row < f.table->rowCount(); ++row) {
                if (!numberedRight(row))
                    return false;
            }
            return true;
        };
        auto shownNumbered = [&] {
            int shown = 0;
            for (int row = 0; row < f.table->rowCount(); ++row) {
                // The comma counts a shown row before its number is checked. The count matters at
                // the end: a page with no visible row fails instead of passing with nothing
                // checked.
                if (!f.table->isRowHidden(row) && (++shown, !numberedRight(row)))
                    return false;
            }
            return shown > 0;
        };
        QVERIFY(shownNumbered());
        // This holds only because the event loop has not run since the tick. Waiting or processing
        // events before this point would let the later turns finish, and the cases below would
        // test a table already in order.
        QVERIFY2(!allNumbered(), "the rows out of view below the slice are numbered in later turns");

        if (meanwhile == QLatin1String("changed reply")) {
            QSignalSpy changed(f.table->model(), &QAbstractItemModel::dataChanged);
            // Device 2000 has to be one of those already added, so kRenumberRows must be at least
            // 1400. With fewer, this reply would add a new device instead of changing a row that
            // waits for its number.
            f.reply(2000, "changed meanwhile");
            const int row = f.column(7).indexOf(macOf(2000));
            QCOMPARE(f.cell(row, 1), QStringLiteral("changed meanwhile"));
            QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [row](const QList<QVariant>& signal) {
                const QModelIndex from = signal.at(0).toModelIndex();
                const QModelIndex to = signal.at(1).toModelIndex();
                return from.row() <= row && to.row() >= row && from.column() <= 1 && to.column() >= 1;
            }));
        } else if (meanwhile == QLatin1String("cells")) {
            // The cells come as one flat list, row after row, so row * columns is the index cell
            // of a row. The list must hold the final numbers even while the table's own items
            // still wait for theirs.
            const QVector<QVariant> cells = devices->cells();
            const int columns = f.table->columnCount();
            QCOMPARE(cells.size(), rows * columns);
            for (int row = 0; row < rows; ++row)
                QCOMPARE(cells.at(row * columns).toString(), QString::number(row + 1));
        } else if (meanwhile == QLatin1String("sort by index")) {
            // The shown page below the slice already has its new numbers, the rows above it not yet:
            // sorting by those would move the page up.
            const QStringList before = f.column(7);
            // Sorting by the index must leave the order alone. The last row now reads total - 197,
            // while a row 100 places above it may still hold its old total - 97; compared as they
            // stand, those two would change places.
            devices->sort(0, true);
            QCOMPARE(f.column(7), before);
        } else if (meanwhile == QLatin1String("page before")) {
            // The page above may hold rows whose turn has not come, so turning to it has to number
            // them before they are seen.
            f.button("upBotton")->click();
            QVERIFY(shownNumbered());
        } else if (meanwhile == QLatin1String("another removal")) {
            // Device 100 stands above the slice, so the rows below move up once more while they
            // wait: 201 places in all, not the 200 known when the numbering was put off.
            f.window->stateChange(macOf(100));
            QVERIFY(shownNumbered());
        }

        // Runs the event loop while it waits, which gives the remaining turns their chance to run.
        QTRY_VERIFY(allNumbered());
        // Every discovered row is found where it stands, and the file's rows are known where they are.
        const QStringList macs = f.column(7);
        QList<int> loaded;
        for (int row = 0; row < macs.size(); ++row) {
            if (macs.at(row).startsWith(QLatin1String("loaded-")))
                loaded << row;
            else
                QCOMPARE(devices->rowOf(macs.at(row)), row);
        }
        QCOMPARE(loaded.size(), 3);
        // The expected list was gathered from top to bottom, so loadedRows must give the moved
        // positions in ascending order as well.
        QCOMPARE(devices->loadedRows(), loaded);
        QCOMPARE(devices->rowOf(macOf(silentFrom)), -1);
    }

    // A file of more rows than are deleted in one turn is cleared, at the bottom or with discovered
    // rows below it: only the file's rows go, the others keep their places and numbers, and the
    // cells that went are never seen again.
    void clearingALargeFile_data()
    {
        QTest::addColumn<int>("devicesBelow");
        QTest::newRow("at the bottom") << 0;
        QTest::newRow("with devices below") << 5;
    }
    void clearingALargeFile()
    {
        QFETCH(int, devicesBelow);
        Fixture f;
        DeviceTable* devices = f.window->deviceTable();
        const int above = 40;
        for (int n = 1; n <= above; ++n)
            f.reply(n);
        QJsonArray file;
        // Ten rows more than kRowsDeletedLater, so the cleared cells cannot all be dealt with in a
        // single turn.
        for (int i = 0; i < DeviceTable::kRowsDeletedLater + 10; ++i)
            file.append(QJsonObject{{"MAC", QStringLiteral("loaded-%1").arg(i)}});
        devices->appendLoaded(file);
        for (int n = above + 1; n <= above + devicesBelow; ++n)
            f.reply(n);
        devices->clearLoaded();

        QStringList macs;
        for (int n = 1; n <= above + devicesBelow; ++n)
            macs << macOf(n);
        // Checked before the event loop runs: the rows must be gone as soon as clearLoaded
        // returns, even though their cells are deleted later.
        QCOMPARE(f.column(7), macs);
        QVERIFY(devices->loadedRows().isEmpty());
        for (int row = 0; row < macs.size(); ++row)
            QCOMPARE(devices->rowOf(macs.at(row)), row);
        // The numbers may follow in later turns, so this waits. With five devices below, the last
        // one moves up to row 44 and must come to show 45; with none, row 39 shows 40.
        QTRY_COMPARE(f.cell(macs.size() - 1, 0), QString::number(macs.size()));
        // A device below the gap changes its own row; a save takes only what is left.
        f.reply(above + devicesBelow, "changed after");
        QCOMPARE(f.cell(macs.size() - 1, 1), QStringLiteral("changed after"));
        QCOMPARE(devices->cells().size(), macs.size() * f.table->columnCount());
        // The cells that went are deleted in later turns, with nothing left pointing at them.
        QTest::qWait(50);
        QCOMPARE(f.column(7), macs);
    }

    // A step is the name of a button to click, or "=text" to type text into the rows-per-page box.
    // The expected rows count from 0, and -1 stands for no visible row.
    void paging_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("perPage");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("firstShown");
        QTest::addColumn<int>("lastShown");
        QTest::addColumn<bool>("backEnabled");
        QTest::addColumn<bool>("forwardEnabled");
        QTest::newRow("empty") << 0 << "60" << QStringList() << "page 1 of 1" << -1 << -1 << false << false;
        QTest::newRow("60 at 60") << 60 << "60" << QStringList() << "page 1 of 1" << 0 << 59 << false << false;
        QTest::newRow("61 at 60") << 61 << "60" << QStringList() << "page 1 of 2" << 0 << 59 << false << true;
        QTest::newRow("61 at 60, next") << 61 << "60" << QStringList{"nextBotton"} << "page 2 of 2" << 60 << 60 << true
                                        << false;
        // At 30 a page the last page is the third, rows 60 to 89. At 60 there are just two pages,
        // and the second begins at the same row 60.
        QTest::newRow("90 at 30, last, then 60")
            << 90 << "30" << QStringList{"endBotton", "=60"} << "page 2 of 2" << 60 << 89 << true << false;
        // Text that is no number, zero and a negative number leave the size at 60, so 61 rows
        // still make two pages.
        QTest::newRow("bad text ignored")
            << 61 << "60" << QStringList{"=abc", "=0", "=-3"} << "page 1 of 2" << 0 << 59 << false << true;
        // 95 rows at 30 make four pages, the last with 5 rows. The clicks go to page 4, then 3,
        // then 1.
        QTest::newRow("first and previous") << 95 << "30" << QStringList{"endBotton", "upBotton", "firstBotton"}
                                            << "page 1 of 4" << 0 << 29 << false << true;
        // "~N": only the first N devices keep answering, and the watch drops the others.
        QTest::newRow("90 at 30, 60 fall silent")
            << 90 << "30" << QStringList{"~30"} << "page 1 of 1" << 0 << 29 << false << false;
        // 50 of the 90 devices remain, which makes two pages. The third page, which was shown, no
        // longer exists, so the view falls back to page 2 with rows 30 to 49.
        QTest::newRow("90 at 30, on the last page, 40 fall silent")
            << 90 << "30" << QStringList{"endBotton", "~50"} << "page 2 of 2" << 30 << 49 << true << false;
    }
    void paging()
    {
        QFETCH(int, rows);
        QFETCH(QString, perPage);
        QFETCH(QStringList, clicks);
        Fixture f;
        auto* box = f.window->findChild<QComboBox*>("comboBox");
        box->setCurrentText(perPage);
        for (int n = 1; n <= rows; ++n)
            f.reply(n);
        for (const QString& click : clicks) {
            if (click.startsWith('=')) {
                box->setEditText(click.mid(1));
            } else if (click.startsWith('~')) {
                // The first N devices answer at the new time and have age 0 at the tick; the
                // others have reached 7 seconds and go.
                f.clock.ms += 7000;
                for (int n = 1; n <= click.mid(1).toInt(); ++n)
                    f.reply(n);
                f.agg->watchTick();
            } else {
                // click() does nothing on a disabled button, so a step that is not possible on the
                // current page has no effect and raises no error.
                f.button(click.toLatin1().constData())->click();
            }
        }
        QTEST(f.label->text(), "label");
        int first = -1;
        int last = -1;
        for (int row = 0; row < f.table->rowCount(); ++row) {
            if (!f.table->isRowHidden(row)) {
                if (first < 0)
                    first = row;
                last = row;
            }
        }
        QTEST(first, "firstShown");
        QTEST(last, "lastShown");
        QTEST(f.button("firstBotton")->isEnabled(), "backEnabled");
        QTEST(f.button("upBotton")->isEnabled(), "backEnabled");
        QTEST(f.button("nextBotton")->isEnabled(), "forwardEnabled");
        QTEST(f.button("endBotton")->isEnabled(), "forwardEnabled");
    }

    void addressOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        QTest::newRow("numeric not text") << "192.168.1.9"
                                          << "192.168.1.10" << true;
        QTest::newRow("10 first") << "10.0.0.1"
                                  << "192.168.1.9" << true;
        // This row and the next expect false in both directions, which makes the two equal in
        // order: the mode after the address does not decide between them.
        QTest::newRow("mode suffix ignored") << "10.0.0.1  (DHCP)"
                                             << "10.0.0.1  (Static IP)" << false;
        QTest::newRow("mode suffix ignored reverse") << "10.0.0.1  (Static IP)"
                                                     << "10.0.0.1  (DHCP)" << false;
        QTest::newRow("netmasks") << "255.255.0.0"
                                  << "255.255.255.0" << true;
        // 200 in the first octet sets the top bit of a 32-bit number. Held as a signed value it
        // would be negative and sort before 10.0.0.0.
        QTest::newRow("high octet unsigned") << "200.0.0.0"
                                             << "10.0.0.0" << false;
        // Text that is no address comes before all addresses, and two such texts count as equal
        // whatever they say, as the last row expects.
        QTest::newRow("not an address vs address") << "hello"
                                                   << "1.2.3.4" << true;
        QTest::newRow("address vs not an address") << "1.2.3.4"
                                                   << "" << false;
        QTest::newRow("two non-addresses") << "abc"
                                           << "x.y" << false;
    }
    void addressOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(MYTablewidgetItem(a) < MYTablewidgetItem(b), "less");
    }

    void addressOrderIsStrictWeak()
    {
        const QStringList texts{"10.0.0.1  (DHCP)", "10.0.0.1  (Static IP)", "9.0.0.1", "", "abc", "1.2.3", "300.1.1.1",
                                "0.0.0.0",          "255.255.255.255",       "a.b.c.d"};
        for (const QString& x : texts) {
            QVERIFY(!(MYTablewidgetItem(x) < MYTablewidgetItem(x)));
            for (const QString& y : texts) {
                const bool xy = MYTablewidgetItem(x) < MYTablewidgetItem(y);
                QVERIFY(!(xy && (MYTablewidgetItem(y) < MYTablewidgetItem(x))));
                for (const QString& z : texts) {
                    if (xy && (MYTablewidgetItem(y) < MYTablewidgetItem(z)))
                        QVERIFY2(MYTablewidgetItem(x) < MYTablewidgetItem(z), qPrintable(x + " " + y + " " + z));
                }
            }
        }
    }

    void sortingAlternatesAndRenumbers()
    {
        Fixture f;
        cmd_info a = makeInfo(1);
        a.ip[2] = 1;
        a.ip[3] = 10;
        cmd_info b = makeInfo(2);
        b.ip[2] = 1;
        b.ip[3] = 9;
        cmd_info c = makeInfo(3);
        c.ip[0] = 10;
        c.ip[1] = 0;
        c.ip[2] = 0;
        c.ip[3] = 1;
        f.replyInfo(a);
        f.replyInfo(b);
        f.replyInfo(c);
        QHeaderView* header = f.table->horizontalHeader();
        // Sends the header's own signal, so the window's sort handling runs without a mouse event.
        // The first click sorts ascending, the next one descending.
        emit header->sectionClicked(4);
        QCOMPARE(f.column(4),
                 QStringList({"10.0.0.1  (Static IP)", "192.0.1.9  (Static IP)", "192.0.1.10  (Static IP)"}));
        QCOMPARE(f.column(0), QStringList({"1", "2", "3"}));
        QCOMPARE(header->sortIndicatorSection(), 4);
        emit header->sectionClicked(4);
        QCOMPARE(f.column(4).first(), QStringLiteral("192.0.1.10  (Static IP)"));
        // The index is renumbered with numbers, and a changed reply keeps it a number.
        const int rowOfB = f.column(7).indexOf(macOf(2));
        QCOMPARE(f.table->item(rowOfB, 0)->data(Qt::EditRole).userType(), int(QMetaType::Int));
        // Turns the name dev-2 into Bev-2. An unchanged reply does no work on the row and would
        // not show whether a rewrite keeps the index a number.
        b.device_name[0] = 'B';
        f.replyInfo(b);
        QCOMPARE(f.table->item(rowOfB, 0)->data(Qt::EditRole).userType(), int(QMetaType::Int));
        QCOMPARE(f.table->item(rowOfB, 0)->data(Qt::EditRole).toInt(), rowOfB + 1);
        // Rows still follow their devices after the sort.
        f.reply(3, "moved");
        QCOMPARE(f.cell(2, 1), QStringLiteral("moved"));
        QCOMPARE(f.cell(2, 7), macOf(3));
    }

    void indexColumnSortsNumericallyAfterSortsAndChangedReplies()
    {
        Fixture f;
        for (int n = 1; n <= 11; ++n)
            f.reply(n);
        QHeaderView* header = f.table->horizontalHeader();
        emit header->sectionClicked(7); // ascending by MAC: same order, renumbered
        // Rewrites one row between the sorts. If its index became text here, that row could fall
        // out of numeric order in the sorts that follow.
        f.reply(5, "changed after the sort");
        emit header->sectionClicked(0); // descending by index: 11, 10, ..., 1
        QCOMPARE(f.cell(0, 7), macOf(11));
        QCOMPARE(f.cell(1, 7), macOf(10));
        emit header->sectionClicked(0); // ascending: numbers, so 10 comes after 9, not after 1
        QStringList order;
        for (int n = 11; n >= 1; --n)
            order << macOf(n);
        // The descending sort renumbered the rows, so device 11 now has index 1 and device 1 has
        // index 11. Sorting ascending by those numbers therefore keeps this order.
        QCOMPARE(f.column(7), order);
        QCOMPARE(f.column(0), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    }

    void watchTick_data()
    {
        QTest::addColumn<qint64>("seenOffset");
        QTest::addColumn<qint64>("tickOffset");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("6.999 s is age 6") << qint64(0) << qint64(6999) << false;
        QTest::newRow("7.000 s is age 7") << qint64(0) << qint64(7000) << true;
        // The age is the difference between whole clock seconds, not the elapsed time rounded
        // down. Seen at 999 is second 0 and a tick at 7000 is second 7, so the age is 7 although
        // just 6001 ms have passed.
        QTest::newRow("6.001 s across a second") << qint64(999) << qint64(7000) << true;
        // 23:59:58 to 00:00:10: the clock does not wrap, so the silent device goes.
        QTest::newRow("across midnight") << qint64(86'398'000 - 36'000'000) << qint64(86'410'000 - 36'000'000) << true;
    }
    void watchTick()
    {
        QFETCH(qint64, seenOffset);
        QFETCH(qint64, tickOffset);
        Fixture f;
        // The data rows give offsets from the start time. The midnight row subtracts 36,000,000
        // beforehand, so adding the base gives 86,398,000 and 86,410,000, which are 12 seconds
        // apart.
        const qint64 base = f.clock.ms;
        f.clock.ms = base + seenOffset;
        f.reply(1);
        f.clock.ms = base + tickOffset;
        QSignalSpy dropped(f.agg, &listdata::nopackage);
        f.agg->watchTick();
        // The signal and the row are checked apart: a dropped device must be reported exactly once
        // and its row must also leave the table.
        QTEST(dropped.count() == 1, "dropped");
        QTEST(f.table->rowCount() == 0, "dropped");
    }

    void twoSilentDevicesDroppedInOrder()
    {
        Fixture f;
        f.reply(1);
        f.reply(2);
        f.reply(3);
        f.clock.ms += 8000;
        f.reply(2);
        QSignalSpy dropped(f.agg, &listdata::nopackage);
        f.agg->watchTick();
        QCOMPARE(dropped.count(), 2);
        // Dropping the first entry moves the later ones forward. Device 3 must still be found in
        // the same tick and be reported second under its own MAC, not skipped.
        QCOMPARE(dropped.at(0).at(0).toString(), macOf(1));
        QCOMPARE(dropped.at(1).at(0).toString(), macOf(3));
        QCOMPARE(f.column(7), QStringList({macOf(2)}));
    }

    void pausedWatchDropsNothingUntilResumed()
    {
        Fixture f;
        f.reply(1);
        auto* run = f.window->findChild<QToolButton*>("stop_startBotton");
        run->click(); // pause
        QVERIFY(!f.agg->isRunning());
        f.clock.ms += 60'000;
        f.agg->watchTick();
        QCOMPARE(f.table->rowCount(), 1);
        QSignalSpy started(f.window.get(), &MainWindow::startTime);
        run->click(); // resume
        QVERIFY(f.agg->isRunning());
        QCOMPARE(started.count(), 1);
        f.clock.ms += 6000;
        f.agg->watchTick();
        // Six seconds after the resume would be too few had the ages started afresh. They go on
        // counting from the last reply, so the device is 66 seconds old and is dropped.
        QCOMPARE(f.table->rowCount(), 0);
    }

    void refreshDropsDevicesThatDidNotAnswerInTheWindow()
    {
        Fixture f;
        f.reply(1);
        f.reply(2);
        auto* run = f.window->findChild<QToolButton*>("stop_startBotton");
        auto* refresh = f.window->findChild<QToolButton*>("toolButton_2");
        // The refresh works only while the run is paused. That the button stays enabled shows that
        // no refresh began, since a started one disables it, as checked below.
        refresh->click(); // while running: nothing
        QVERIFY(refresh->isEnabled());
        run->click();
        refresh->click();
        QVERIFY(!refresh->isEnabled());
        QVERIFY(!run->isEnabled());
        // The refresh runs in real time and not on the test's clock, so the test waits with the
        // event loop running. Replying before this flag is set would be too early to count as an
        // answer.
        QTRY_VERIFY_WITH_TIMEOUT(f.agg->engine()->refreshFlag, 2500);
        f.reply(2); // answers inside the listening part of the window
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 6000);
        QVERIFY(run->isEnabled());
        // The refresh hands both buttons back but leaves the run paused, as it was before.
        QVERIFY(!f.agg->isRunning());
        QCOMPARE(f.column(7), QStringList({macOf(2)}));
        // The mark that kept device 2 is cleared at the end. If it stayed set, the next refresh
        // would keep the device even without a new answer.
        QVERIFY(!f.agg->entryAt(0).answered);
    }
};

QTEST_MAIN(TestDeviceTable)
#include "test_devicetable.moc"
