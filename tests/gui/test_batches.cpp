// SPDX-License-Identifier: GPL-3.0-or-later
// Replies handled in batches (through the engine's queue, at most one per device, rows added and
// removed together) leave the table exactly as handling them one by one does: rows, index column,
// paging and the saved text, across new, changed, silent and returning devices, sorts and loads.
#include "devicetable.h"
#include "guisupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "mainwindow.h"
#include "replies.h"
#include "startup.h"
#include "udppacket.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Device n in one of its variants (a changed reply is another variant).
cmd_info variant(int n, int v)
{
    // The name alone tells variants apart: device 3 is "dev-3" in variant 0 and "dev-3-v2" in
    // variant 2. A later variant therefore always reaches the table as a changed record of the
    // same device.
    QByteArray name = QByteArray("dev-") + QByteArray::number(n);
    if (v > 0)
        name += QByteArray("-v") + QByteArray::number(v);
    return makeInfo(n, name);
}

// Plays a sequence of text steps on a main window of its own. The two delivery modes differ only
// in reply() and flush() and in how silent devices are dropped, so any difference between two
// snapshots comes from batching.
class Run {
public:
    // The clock lambda captures this, so a Run has to stay at one address for as long as its
    // window lives.
    Run(bool batched, const QString& folder) : m_batched(batched), m_folder(folder)
    {
        window = std::make_unique<MainWindow>();
        table = window->findChild<QTableWidget*>("tableWidget");
        agg = window->aggregator();
        agg->setClock([this] { return clockMs; });
    }

    // One step of a sequence; replies are held until the step's end in the batched run.
    void step(const QString& op)
    {
        // A step is a verb and, for every verb but "clear", one argument without spaces. Lists
        // therefore use commas and ranges, as in "change 3,40-45,70".
        const QStringList words = op.split(' ');
        const QString verb = words.at(0);
        if (verb == "new" || verb == "change") {
            // "change" raises the device's variant before sending it, while "new" sends the
            // variant it last had. After "change 10" a returning device 10 is still "dev-10-v1".
            for (int n : numbers(words.at(1)))
                reply(n, verb == "change" ? ++m_variant[n] : m_variant.value(n));
        } else if (verb == "silent") {
            // Every device not named answers; then the watch finds the named ones silent.
            const QList<int> quiet = numbers(words.at(1));
            // Time moves before the others answer, so their replies fall after the gap and only
            // the named devices have been quiet for the whole 7000 ms.
            clockMs += 7000;
            // reply() appends to m_known only for an unknown device, so this loop does not change
            // the list it walks.
            for (int n : m_known) {
                if (!quiet.contains(n))
                    reply(n, m_variant.value(n));
            }
            // The queued answers must be in the registry before the watch looks, or the devices
            // that just answered would count as silent too.
            flush();
            if (m_batched) {
                // The batched run takes the window's own path, which removes the rows together;
                // the other run asks the registry for the aged MACs and removes one row per call.
                agg->watchTick();
            } else {
                for (const QString& mac : agg->registry().ageOut())
                    window->stateChange(mac);
            }
            // Forgotten devices stay quiet in later "silent" steps until a "new" or "change" names
            // them again. Their variant number is kept.
            for (int n : quiet)
                m_known.removeAll(n);
            return;
        } else if (verb == "sort") {
            // Emitting the header's signal stands for a click on that column. No replies are
            // waiting at this point, since each step ends with an empty queue.
            emit table->horizontalHeader()->sectionClicked(words.at(1).toInt());
        } else if (verb == "save") {
            // The name has to be set before the click that uses it. Both runs share the folder, so
            // the batched run writes over the file the single run just saved, and a later "load"
            // reads that same file in both.
            jsonfile::setNextFileName(m_folder + "/" + words.at(1));
            window->findChild<QPushButton*>("reserveBotton")->click();
        } else if (verb == "load") {
            jsonfile::setNextFileName(m_folder + "/" + words.at(1));
            window->findChild<QPushButton*>("loadBotton")->click();
        } else if (verb == "clear") {
            window->findChild<QPushButton*>("clearLoadBotton")->click();
        } else if (verb == "perpage") {
            // On a list that cannot be edited, setCurrentText() selects an existing entry and
            // ignores other text, so the argument must be one of the page sizes offered.
            window->findChild<QComboBox*>("comboBox")->setCurrentText(words.at(1));
        } else if (verb == "click") {
            // click() does nothing on a disabled button, so a paging step counts only while that
            // move is possible.
            window->findChild<QPushButton*>(words.at(1))->click();
        }
        flush();
    }

    // Everything a user can see or save, in one list of texts.
    QStringList snapshot() const
    {
        // Taking a snapshot presses the save button as well, so the written file is compared along
        // with what is on screen.
        QStringList seen;
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* item = table->item(row, c);
                cells << (item ? item->text() : "<none>");
            }
            const QTableWidgetItem* index = table->item(row, 0);
            // The cell text looks the same for the number 10 and the string "10", but strings
            // would sort 10 before 2. The stored type is therefore recorded on its own.
            cells << (index && index->data(Qt::EditRole).userType() == QMetaType::Int ? "number" : "NOT A NUMBER");
            cells << (table->isRowHidden(row) ? "hidden" : "shown");
            seen << cells.join('|');
        }
        seen << window->findChild<QLabel*>("label")->text();
        for (const char* button : {"firstBotton", "upBotton", "nextBotton", "endBotton"})
            seen << QString("%1 %2").arg(button).arg(window->findChild<QPushButton*>(button)->isEnabled());
        QStringList loaded;
        for (int row : window->loadedRowPositions())
            loaded << QString::number(row);
        seen << "loaded " + loaded.join(',');
        // Each mode saves under its own name, so neither run can read back the other's file.
        const QString path = m_folder + (m_batched ? "/snap-batched.json" : "/snap-single.json");
        jsonfile::setNextFileName(path);
        window->findChild<QPushButton*>("reserveBotton")->click();
        QFile saved(path);
        saved.open(QIODevice::ReadOnly);
        seen << QString::fromUtf8(saved.readAll());
        return seen;
    }

    // Declared before the window and so destroyed after it: the clock given to the aggregator
    // reads this value until the window is gone.
    qint64 clockMs = 1'000'000;
    std::unique_ptr<MainWindow> window;
    // This pointer and the next lead to objects reached through the window; the Run does not
    // delete them.
    QTableWidget* table = nullptr;
    listdata* agg = nullptr;

private:
    static QList<int> numbers(const QString& list)
    {
        // "3,40-42" gives 3, 40, 41, 42. A part without a dash is its own first and last, so it
        // yields one number, and a falling range such as "5-3" yields none.
        QList<int> result;
        for (const QString& part : list.split(',')) {
            const QStringList range = part.split('-');
            for (int n = range.first().toInt(); n <= range.last().toInt(); ++n)
                result << n;
        }
        return result;
    }

    void reply(int n, int v)
    {
        if (!m_known.contains(n))
            m_known << n;
        const cmd_info info = variant(n, v);
        if (!m_batched) {
            // The single run skips frame and queue: the record is in the table when this call
            // returns.
            agg->dealdatalists(info, m_template, CaptureHandle(), MacAddress{});
            return;
        }
        // As the capture hands it over: a whole frame, checked by the engine and queued.
        MacAddress mac{};
        std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
        // The frame is built from the same record the single run passes directly, so both modes
        // start from equal data.
        const QByteArray frame = buildReplyFrame(info, mac, MacAddress{0x02, 0, 0, 0, 0x0A, 0x01},
                                                 ipToInt(dottedText(info.ip)), ipToInt("192.0.2.1"));
        agg->engine()->jiexiUDP(frame, frame.size(), m_template, CaptureHandle());
    }

    void flush()
    {
        // Does nothing in the single run, which has no replies waiting.
        if (m_batched)
            agg->drainReplies();
    }

    bool m_batched;
    QString m_folder;
    QList<int> m_known;
    // A device not in here has variant 0, its plain name.
    QHash<int, int> m_variant;
    QByteArray m_template = QByteArray(59, '\x05');
};

} // namespace

class TestBatches : public QObject {
    Q_OBJECT

private slots:
    // The tests compare label texts such as "page 3 of 4", so the English catalogue must be in
    // place before a window is built.
    void initTestCase() { installEnglishCatalogue(*QCoreApplication::instance()); }

    void batchesMatchOneByOne_data()
    {
        QTest::addColumn<QStringList>("steps");
        // 95 rows at 30 a page fill three pages and put 5 on a fourth. The next five arrive while
        // another page is shown and still fit on the fourth.
        QTest::newRow("new devices over several pages")
            << QStringList{"perpage 30", "new 1-95", "click nextBotton", "new 96-100"};
        QTest::newRow("changed, silent and returning")
            << QStringList{"new 1-70", "change 3,40-45,70", "silent 2,10-20,69", "new 10-12", "change 10,4"};
        // The last of three pages is shown when 40 of 90 devices go. 50 rows make only two pages,
        // so the page on view no longer exists.
        QTest::newRow("silence above the page shown")
            << QStringList{"perpage 30", "new 1-90", "click endBotton", "silent 1-40", "new 91-95"};
        // Replies arrive while a sort is in force, and column 0 is sorted twice in a row to cover
        // both directions.
        QTest::newRow("sorts in between")
            << QStringList{"new 1-40", "sort 4", "change 7", "new 41-45", "sort 0", "sort 0", "silent 5-9", "sort 1"};
        // The loaded rows carry the MACs of devices 1 to 10, which are live as well, so silence,
        // changes and a second load meet rows that share a MAC.
        QTest::newRow("loads and clears")
            << QStringList{"new 1-10",   "save ten.json", "new 11-20",     "load ten.json", "new 21-25",
                           "silent 1-3", "change 22",     "load ten.json", "clear",         "new 1-3"};
        // Removing 50 to 70 makes device 49 the last row, which then changes before new rows
        // follow it.
        QTest::newRow("silence at the bottom")
            << QStringList{"perpage 30", "new 1-70", "silent 50-70", "change 49,1", "new 50-52", "silent 52"};
        QTest::newRow("silence at the bottom, below loaded rows")
            << QStringList{"new 1-10",     "save ten.json", "load ten.json", "new 11-20",  "silent 16-20",
                           "change 11,15", "new 16-17",     "clear",         "silent 1-3", "change 17"};
        // The table becomes empty and fills again in one batch, then every row changes in one
        // batch.
        QTest::newRow("everything silent, then back")
            << QStringList{"new 1-65", "silent 1-65", "new 1-65", "change 1-65"};
    }
    void batchesMatchOneByOne()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        Run single(false, dir.path());
        Run batched(true, dir.path());
        for (const QString& step : steps) {
            // The comparison follows every step, so a failure names the first step after which the
            // runs differ.
            single.step(step);
            batched.step(step);
            const QStringList a = single.snapshot();
            const QStringList b = batched.snapshot();
            // The loop below indexes both lists by the first one's size, so the sizes have to
            // agree before it starts.
            QCOMPARE(b.size(), a.size());
            for (int i = 0; i < a.size(); ++i)
                QVERIFY2(a.at(i) == b.at(i), qPrintable(QString("after \"%1\": %2\n  one by one: %3\n  batched:    %4")
                                                            .arg(step)
                                                            .arg(i)
                                                            .arg(a.at(i).left(300), b.at(i).left(300))));
        }
    }

    void pageShowsExactlyItsRows()
    {
        // After every kind of move, a paging refresh leaves exactly the page's rows shown.
        QTemporaryDir dir;
        Run run(true, dir.path());
        run.step("perpage 30");
        run.step("new 1-100");
        run.step("click nextBotton");
        run.step("silent 5-25");
        run.step("sort 4");
        run.step("new 101-120");
        run.step("click nextBotton");
        int start = 0;
        int end = 0;
        // 100 devices less 21 silent plus 20 new leave 99 rows, so page 3 at 30 a page runs from
        // row 60 up to but not including row 90.
        listdata::computePage(run.table->rowCount(), 30, 3, start, end);
        QCOMPARE(run.window->findChild<QLabel*>("label")->text(), QStringLiteral("page 3 of 4"));
        for (int row = 0; row < run.table->rowCount(); ++row)
            QCOMPARE(run.table->isRowHidden(row), row < start || row >= end);
    }

    void aSegmentsSilenceLeavesInSlices()
    {
        // More devices fall silent at once than one turn removes: the latest go first, the rest in the
        // turns that follow, and one that answers meanwhile stays.
        QTemporaryDir dir;
        Run run(true, dir.path());
        // The silent step names all but the first 100, which is kDropSlice + 500 devices. One turn
        // removes kDropSlice of them and leaves 600 rows: 100 that answer and 500 still to go.
        const int devices = listdata::kDropSlice + 600;
        run.step(QString("new 1-%1").arg(devices));
        QCOMPARE(run.table->rowCount(), devices);
        run.step(QString("silent 101-%1").arg(devices));
        QCOMPARE(run.table->rowCount(), 600);
        // Device 150 is among the 500 still listed because the latest went first. Its reply is
        // handled before the event loop runs again, so it is no longer silent when the next turn
        // comes.
        run.step("change 150");
        // QTRY_COMPARE runs the event loop, which gives the remaining turns a chance to happen.
        // What stays is devices 1 to 100 and device 150, the last at row 100.
        QTRY_COMPARE(run.table->rowCount(), 101);
        QCOMPARE(run.table->item(100, DeviceTable::kMacColumn)->text(), macText(MacAddress{0x02, 0, 0, 0, 0, 150}));
        QCOMPARE(run.window->findChild<QLabel*>("label")->text().right(4), QStringLiteral("of 2"));
    }

    void aBurstOfRepliesWaitsAsOnePerDevice()
    {
        // However fast devices answer, at most one reply per device waits for the window.
        QTemporaryDir dir;
        Run run(true, dir.path());
        UDPpacket* engine = run.agg->engine();
        // 1000 frames go in and nothing is taken out in between, so only the engine's own merging
        // can keep the queue at 20.
        for (int round = 0; round < 50; ++round) {
            for (int n = 1; n <= 20; ++n) {
                const cmd_info info = variant(n, round);
                MacAddress mac{};
                std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
                const QByteArray frame =
                    buildReplyFrame(info, mac, MacAddress{0x02, 0, 0, 0, 0x0A, 0x01}, 0, 0, wire::kReplyMax);
                engine->jiexiUDP(frame, frame.size(), QByteArray(59, '\x05'), CaptureHandle());
            }
        }
        const ReplyBatch waiting = engine->takeReplies();
        QCOMPARE(int(waiting.size()), 20);
        // The newest of each, in order of first arrival.
        QCOMPARE(QByteArray(waiting.front().info.device_name), QByteArray("dev-1-v49"));
        QCOMPARE(QByteArray(waiting.back().info.device_name), QByteArray("dev-20-v49"));
        // The first different record each replaced is kept beside it: two records of one MAC in one
        // batch stay visible as two.
        QVERIFY(waiting.front().earlier);
        // Round 1 replaced the plain "dev-1" of round 0, and the 48 later replacements left that
        // first record in place.
        QCOMPARE(QByteArray(waiting.front().earlier->info.device_name), QByteArray("dev-1"));
        const QByteArray same = buildReplyFrame(variant(1, 7), MacAddress{0x02, 0, 0, 0, 0, 1},
                                                MacAddress{0x02, 0, 0, 0, 0x0A, 0x01}, 0, 0, wire::kReplyMax);
        // Two identical frames differ only in their capture time. They merge into one entry with
        // no earlier record, and that entry carries the later time, 2000.
        engine->jiexiUDP(same, same.size(), QByteArray(59, '\x05'), CaptureHandle(), 1000);
        engine->jiexiUDP(same, same.size(), QByteArray(59, '\x05'), CaptureHandle(), 2000);
        const ReplyBatch repeats = engine->takeReplies();
        QCOMPARE(int(repeats.size()), 1);
        QVERIFY(!repeats.front().earlier);
        QCOMPARE(repeats.front().capturedMs, 2000);
    }
};

QTEST_MAIN(TestBatches)
#include "test_batches.moc"
