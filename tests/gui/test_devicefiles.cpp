// SPDX-License-Identifier: GPL-3.0-or-later
// Device-list files: save, load and clear load from the window, and files that are not what they
// should be.
#include "devicelist.h"
#include "guisupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "listloader.h"
#include "mainwindow.h"
#include "replies.h"
#include "startup.h"

#include <QComboBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

class Fixture {
public:
    Fixture()
    {
        window = std::make_unique<MainWindow>();
        table = window->findChild<QTableWidget*>("tableWidget");
        agg = window->aggregator();
        agg->setClock([this] { return clockMs; });
    }
    void reply(int n, quint32 mode = 0)
    {
        agg->dealdatalists(makeInfo(n, QByteArray(), mode), QByteArray(59, '\x05'), CaptureHandle(), MacAddress{});
    }
    void click(const char* name) { window->findChild<QPushButton*>(name)->click(); }
    void save(const QString& path)
    {
        jsonfile::setNextFileName(path);
        click("reserveBotton");
    }
    void load(const QString& path)
    {
        jsonfile::setNextFileName(path);
        click("loadBotton");
    }
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return cells;
    }
    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 0; r < table->rowCount(); ++r)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return cells;
    }
    void dropSilent(const QList<int>& keep)
    {
        clockMs += 7000;
        for (int n : keep)
            reply(n);
        agg->watchTick();
    }

    qint64 clockMs = 1'000'000;
    std::unique_ptr<MainWindow> window;
    QTableWidget* table = nullptr;
    listdata* agg = nullptr;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestDeviceFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installEnglishCatalogue(*QCoreApplication::instance());
        QVERIFY(dir.isValid());
    }

    void aLargeTableIsSavedWhileTheWindowGoesOn()
    {
        // Thousands of rows are written on a thread of their own; the file appears whole, the status
        // line says so, and a window closed meanwhile still leaves the whole file.
        const int rows = 6000;
        for (const bool closeAtOnce : {false, true}) {
            Fixture f;
            for (int n = 1; n <= rows; ++n)
                f.reply(n);
            QCOMPARE(f.table->rowCount(), rows);
            const QString path = dir.filePath(closeAtOnce ? "large-closed.json" : "large.json");
            f.save(path);
            if (closeAtOnce) {
                f.window->close();
                f.window.reset();
            } else {
                f.reply(rows + 1); // the table takes replies while the file is written
                QTRY_COMPARE_WITH_TIMEOUT(f.window->statusBar()->currentMessage(),
                                          QStringLiteral("Saved %1 rows to %2.").arg(rows).arg(path), 20000);
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonArray saved = QJsonDocument::fromJson(file.readAll()).array();
            QCOMPARE(saved.size(), rows);
            QCOMPARE(saved.last().toObject().value("MAC").toString(), macOf(rows));
            QCOMPARE(saved.last().toObject().value("Index").toString(), QString::number(rows));
            QCOMPARE(saved.first().toObject().value("Device_name").toString(), QStringLiteral("dev-1"));
        }
    }

    void aLargeFileJoinsTheTableASliceAtATime()
    {
        // A file of thousands of rows is read on a thread of its own and its rows join the table a
        // slice at a time, so the window answers meanwhile; the page and the status line come out
        // as for a small file.
        const int rows = 8000;
        const QString path = largeFile("large-load.json", rows);
        Fixture f;
        f.reply(1);
        int largestInsertion = 0;
        QObject::connect(f.table->model(), &QAbstractItemModel::rowsInserted, f.table,
                         [&](const QModelIndex&, int first, int last) {
                             largestInsertion = std::max(largestInsertion, last - first + 1);
                         });
        f.load(path);
        QCOMPARE(f.table->rowCount(), 1); // nothing yet: the click returns before the file is read
        f.reply(2);                       // the table takes replies while the file joins it
        const QString said = QStringLiteral("Loaded %1 rows from %2.").arg(rows).arg(QDir::toNativeSeparators(path));
        QTRY_COMPARE_WITH_TIMEOUT(f.window->statusBar()->currentMessage(), said, 30000);
        QCOMPARE(f.window->loadedRowPositions().size(), rows);
        QCOMPARE(f.table->rowCount(), rows + 2);
        QVERIFY2(largestInsertion <= 2000, qPrintable(QString::number(largestInsertion)));
        // The page shows its rows, not every row that joined.
        int shown = 0;
        for (int r = 0; r < f.table->rowCount(); ++r)
            shown += f.table->isRowHidden(r) ? 0 : 1;
        QCOMPARE(shown, 60);
        // Every row came through, in the file's order, and is told apart from the devices' own.
        const int last = f.window->loadedRowPositions().constLast();
        QCOMPARE(f.table->item(last, 7)->text(), loadedMac(rows - 1));
        QCOMPARE(f.window->devicePage(last), QUrl());
    }

    void aLoadGoingOnMeetsClearAndAnotherLoad()
    {
        const int rows = 8000;
        const QString path = largeFile("large-twice.json", rows);
        {
            // Clear while the rows join: those in go, the rest never come, and nothing says "Loaded".
            Fixture f;
            f.reply(1);
            // Small slices, and one turn of the event loop at a time: the clear comes between two.
            f.window->findChild<ListLoader*>()->setRowsPerSlice(100);
            f.load(path);
            QElapsedTimer waited;
            waited.start();
            while (f.window->loadedRowPositions().isEmpty() && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QVERIFY(!f.window->loadedRowPositions().isEmpty());
            QVERIFY(f.window->loadedRowPositions().size() < rows);
            f.click("clearLoadBotton");
            QVERIFY(f.window->loadedRowPositions().isEmpty());
            QTest::qWait(300);
            QVERIFY(f.window->loadedRowPositions().isEmpty());
            QCOMPARE(f.table->rowCount(), 1);
            QVERIFY(!f.window->statusBar()->currentMessage().startsWith("Loaded"));
        }
        {
            // Clear while the file is still being read: what it read is dropped when it comes.
            Fixture f;
            f.load(path);
            f.click("clearLoadBotton");
            QTest::qWait(1500);
            QCOMPARE(f.table->rowCount(), 0);
        }
        {
            // A second load completes the first one, then adds its own rows.
            Fixture f;
            f.load(path);
            f.load(path);
            QTRY_COMPARE_WITH_TIMEOUT(f.window->loadedRowPositions().size(), 2 * rows, 30000);
            QTRY_VERIFY(f.window->statusBar()->currentMessage().startsWith(QStringLiteral("Loaded %1 rows").arg(rows)));
            QTest::qWait(100);
            QCOMPARE(f.table->rowCount(), 2 * rows);
        }
        {
            // A save while a file joins the table saves the whole file.
            Fixture f;
            f.load(path);
            const QString saved = dir.filePath("saved-while-loading.json");
            f.save(saved);
            QTRY_COMPARE_WITH_TIMEOUT(
                f.window->statusBar()->currentMessage(),
                QStringLiteral("Saved %1 rows to %2.").arg(rows).arg(QDir::toNativeSeparators(saved)), 30000);
            QCOMPARE(QJsonDocument::fromJson(readAll(saved)).array().size(), rows);
        }
        {
            // A window closed while a file joins it goes without waiting for the rest.
            Fixture f;
            f.load(path);
            f.window->close();
            f.window.reset();
        }
    }

    void fileTextIsMadeASliceAtATime_data()
    {
        QTest::addColumn<int>("rows");
        for (const int rows : {0, 1, 255, 256, 257, 1000})
            QTest::newRow(qPrintable(QString::number(rows))) << rows;
    }

    void fileTextIsMadeASliceAtATime()
    {
        // A large table's text is made of slices joined: it must be the very text of the whole
        // array, whatever the rows hold and wherever a slice ends.
        QFETCH(int, rows);
        auto row = [](int i) {
            return QJsonObject{{QStringLiteral("Index"), QString::number(i + 1)},
                               {QStringLiteral("Device_name"), QStringLiteral("d\"\\\n\t\u00e9\u4e2d-%1").arg(i)},
                               {QStringLiteral("Version"), QString(QStringLiteral("V1") + QChar(0) + QChar(0x1f))},
                               {QStringLiteral("MAC"), i % 7 == 0 ? QString() : macOf(i)}};
        };
        QJsonArray whole;
        for (int i = 0; i < rows; ++i)
            whole.append(row(i));
        QCOMPARE(devicelist::textOf(rows, row), QJsonDocument(whole).toJson(QJsonDocument::Indented));
    }

    void exactTextOfASmallTable()
    {
        Fixture f;
        f.reply(1, 1);
        const QString path = dir.filePath("one.json");
        f.save(path);
        const QByteArray expected = QByteArray("[\n"
                                               "    {\n"
                                               "        \"Device_name\": \"dev-1\",\n"
                                               "        \"Gateway\": \"192.0.2.254\",\n"
                                               "        \"IP Address\": \"192.0.2.1  (DHCP)\",\n"
                                               "        \"Index\": \"1\",\n"
                                               "        \"MAC\": \"02:00:00:00:00:01\",\n"
                                               "        \"Model_number\": \"QS100\",\n"
                                               "        \"Netmask\": \"255.255.255.0\",\n"
                                               "        \"Version\": \"V1.2\\u0000\\u0000\\u0000 b7\"\n"
                                               "    }\n"
                                               "]\n");
        QCOMPARE(readAll(path), expected);
    }

    void emptyTableSavesEmptyArrayAndLoadsAsNothing()
    {
        Fixture f;
        const QString path = dir.filePath("empty.json");
        f.save(path);
        QCOMPARE(readAll(path), QByteArray("[\n]\n"));
        f.load(path);
        QCOMPARE(f.table->rowCount(), 0);
        QVERIFY(f.window->loadedRowPositions().isEmpty());
    }

    void roundTripWithHiddenRows()
    {
        Fixture f;
        f.window->findChild<QComboBox*>("comboBox")->setCurrentText("30");
        for (int n = 1; n <= 35; ++n)
            f.reply(n, n % 2);
        QVERIFY(f.table->isRowHidden(34));
        QList<QStringList> before;
        for (int r = 0; r < f.table->rowCount(); ++r)
            before << f.row(r);
        const QString path = dir.filePath("round.json");
        f.save(path);

        Fixture g;
        g.load(path);
        QCOMPARE(g.table->rowCount(), 35);
        for (int r = 0; r < 35; ++r) {
            QStringList loaded = g.row(r);
            QCOMPARE(loaded, before.at(r));
            QVERIFY(!(g.table->item(r, 4)->flags() & Qt::ItemIsSelectable));
            QVERIFY(!(g.table->item(r, 4)->flags() & Qt::ItemIsEditable));
        }
        QVERIFY(g.row(0).at(4).endsWith("  (DHCP)"));
        QVERIFY(g.row(1).at(4).endsWith("  (Static IP)"));
    }

    void loadIgnoresIndexAndNumbersByPosition()
    {
        const QString path = dir.filePath("index.json");
        writeFile(path, R"([{"Index": "99", "MAC": "02:00:00:00:00:63", "IP Address": 5, "Device_name": "x"}])");
        Fixture f;
        for (int n = 1; n <= 5; ++n)
            f.reply(n);
        f.load(path);
        QCOMPARE(f.table->rowCount(), 6);
        QCOMPARE(f.row(5), QStringList({"6", "x", "", "", "", "", "", "02:00:00:00:00:63"}));
        QCOMPARE(f.window->loadedRowPositions(), QList<int>({5}));
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("rowsAdded");
        QTest::newRow("not json") << QByteArray("{{{ nope") << 0;
        QTest::newRow("object") << QByteArray(R"({"MAC": "02:00:00:00:00:09"})") << 0;
        QTest::newRow("number") << QByteArray("42") << 0;
        QTest::newRow("empty file") << QByteArray() << 0;
        QTest::newRow("elements not objects") << QByteArray(R"([1, "two", null])") << 0;
        QTest::newRow("objects among other elements") << QByteArray(R"([1, {"MAC": 7}, "two", {}])") << 2;
        QTest::newRow("values not strings") << QByteArray(R"([{"MAC": 7, "Gateway": [1], "Netmask": {}}])") << 1;
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\x01", 5) << 0;
    }
    void badFiles()
    {
        QFETCH(QByteArray, content);
        const QString path = dir.filePath("bad.json");
        writeFile(path, content);
        Fixture f;
        f.reply(1);
        const QStringList before = f.row(0);
        f.load(path);
        QTEST(f.table->rowCount() - 1, "rowsAdded");
        QCOMPARE(f.row(0), before);
        for (int r = 1; r < f.table->rowCount(); ++r) {
            const QStringList cells = f.row(r);
            QCOMPARE(cells.at(0), QString::number(r + 1));
            for (int c = 1; c < cells.size(); ++c)
                QCOMPARE(cells.at(c), QString());
        }
    }

    // Files that are no device list: nothing is loaded, and the status bar says which file and why.
    void unusableFilesAreRefusedAndReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << "missing"
                                 << "cannot be opened";
        QTest::newRow("dangling link") << "dangling link"
                                       << "cannot be opened";
        QTest::newRow("folder") << "folder"
                                << "not a regular file";
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("device") << "device"
                                << "not a regular file";
        QTest::newRow("empty") << "empty"
                               << "is empty";
        QTest::newRow("over 64 MiB") << "huge"
                                     << "larger than 64 MiB";
        QTest::newRow("not JSON") << "junk"
                                  << "not JSON";
        QTest::newRow("an object") << "object"
                                   << "no list of rows";
        // Fault: a row giving a key twice showed the last of its two values, as if the file said one thing.
        QTest::newRow("a key twice") << "twice"
                                     << "row 2 gives the key IP地址 twice";
    }
    void unusableFilesAreRefusedAndReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir scratch;
        QString path = scratch.filePath(kind);
        if (kind == "dangling link") {
            QVERIFY(QFile::link(scratch.filePath("nowhere"), path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading waits for a writer: the load must not even try.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "device") {
            path = QStringLiteral("/dev/zero");
        } else if (kind == "empty") {
            writeFile(path, QByteArray());
        } else if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(jsonfile::kMaxFileBytes + 1));
        } else if (kind == "junk") {
            writeFile(path, "{{{ nope");
        } else if (kind == "object") {
            writeFile(path, R"({"MAC": "02:00:00:00:00:09"})");
        } else if (kind == "twice") {
            writeFile(path, R"js([{"MAC": "02:00:00:00:00:08"},
                                  {"MAC": "02:00:00:00:00:09", "IP地址": "192.0.2.5", "IP地址": "192.0.2.6"}])js");
        }
        Fixture f;
        f.reply(1);
        f.load(path);
        QCOMPARE(f.table->rowCount(), 1);
        const QString shown = f.window->statusBar()->currentMessage();
        QVERIFY2(shown.contains(QDir::toNativeSeparators(path)) && shown.contains(why), qPrintable(shown));
    }

    void hugeCellsAreCut()
    {
        // One cell of a megabyte would make every repaint slow; no real cell comes near 255 characters.
        const QString path = dir.filePath("hugecell.json");
        QJsonObject row;
        row.insert("MAC", "02:00:00:00:00:63");
        row.insert("Device_name", QString(1 << 20, QLatin1Char('x')));
        writeFile(path, QJsonDocument(QJsonArray{row}).toJson());
        Fixture f;
        f.load(path); // a file of a megabyte joins the table in the background
        QTRY_COMPARE(f.table->rowCount(), 1);
        QCOMPARE(f.row(0).at(1), QString(255, QLatin1Char('x')));
        QCOMPARE(f.row(0).at(7), QStringLiteral("02:00:00:00:00:63"));
    }

    void failedSaveLeavesExistingFileIntact()
    {
        Fixture f;
        f.reply(1);
        const QString path = dir.filePath("keep.json");
        writeFile(path, "precious");
        // A save into a folder that does not exist fails, and says so; one onto a folder's name fails too.
        f.save(dir.filePath("no/such/folder/x.json"));
        QVERIFY2(f.window->statusBar()->currentMessage().contains("was not saved to"),
                 qPrintable(f.window->statusBar()->currentMessage()));
        const QString asDir = dir.filePath("adir");
        QVERIFY(QDir().mkpath(asDir));
        QVERIFY(!jsonfile::saveTo(asDir, QJsonArray()));
        // A FIFO is neither written to (that would wait for a reader) nor replaced by a file.
        const QString fifo = dir.filePath("pipe.json");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        f.save(fifo);
        QVERIFY2(f.window->statusBar()->currentMessage().contains("not a regular file"),
                 qPrintable(f.window->statusBar()->currentMessage()));
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        QCOMPARE(readAll(path), QByteArray("precious"));
        f.save(path);
        QVERIFY(readAll(path).startsWith("[\n"));
    }

    void saveToAFullDiskKeepsTheOldFileAndSaysSo()
    {
        // A small file system of its own, in a mount namespace of this test's own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("needs root for a private mount namespace");
        QTemporaryDir small;
        QVERIFY(::mount("qs-full", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=64k") == 0);
        const QString path = small.filePath("devices.json");
        writeFile(path, "precious");
        Fixture f;
        for (int n = 1; n <= 400; ++n)
            f.reply(n);
        f.save(path);
        const QString shown = f.window->statusBar()->currentMessage();
        const QByteArray kept = readAll(path);
        ::umount2(QFile::encodeName(small.path()).constData(), MNT_DETACH);
        QCOMPARE(kept, QByteArray("precious"));
        // Fault: the reason read "(Unknown error)"; the system's own words say what to do about it.
        QVERIFY2(shown.contains("was not saved to") && shown.contains(QDir::toNativeSeparators(path)) &&
                     shown.contains("No space left on device"),
                 qPrintable(shown));
    }

    void smallSaveToAFullDiskKeepsTheOldFileAndSaysSo()
    {
        // The table's text fits the file's write buffer, so only flushing it meets the full disk.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("needs root for a private mount namespace");
        QTemporaryDir small;
        QVERIFY(::mount("qs-full", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=64k") == 0);
        const QString path = small.filePath("keep.json");
        writeFile(path, "precious");
        {
            // Whatever room is left goes to a filler.
            QFile filler(small.filePath("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        Fixture f;
        for (int n = 1; n <= 10; ++n)
            f.reply(n);
        QVERIFY(f.table->rowCount() == 10 && f.window->findChild<QPushButton*>("reserveBotton"));
        f.save(path);
        const QString shown = f.window->statusBar()->currentMessage();
        const QByteArray kept = readAll(path);
        const QStringList left = QDir(small.path()).entryList(QDir::Files);
        ::umount2(QFile::encodeName(small.path()).constData(), MNT_DETACH);
        QCOMPARE(kept, QByteArray("precious"));
        QCOMPARE(left, (QStringList{"filler", "keep.json"})); // no temporary file left behind
        // Fault: the reason read "(Unknown error)"; the system's own words say what to do about it.
        QVERIFY2(shown.contains("was not saved to") && shown.contains(QDir::toNativeSeparators(path)) &&
                     shown.contains("No space left on device"),
                 qPrintable(shown));
    }

    void savesAndLoadsSayHowManyRows()
    {
        Fixture f;
        for (int n = 1; n <= 3; ++n)
            f.reply(n);
        const QString path = dir.filePath("three.json");
        f.save(path);
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Saved 3 rows to %1.").arg(QDir::toNativeSeparators(path)));
        // A failed load, then a good one: the line says what is true now.
        f.load(dir.filePath("missing.json"));
        QVERIFY(f.window->statusBar()->currentMessage().contains("was not loaded"));
        f.load(path);
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Loaded 3 rows from %1.").arg(QDir::toNativeSeparators(path)));
        writeFile(path, R"([{"MAC": "02:00:00:00:00:09"}, 7])");
        f.load(path);
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Loaded 1 row from %1.").arg(QDir::toNativeSeparators(path)));
    }

    void clearLoadAfterDeviceAboveDroppedOut()
    {
        Fixture f;
        for (int n = 1; n <= 5; ++n)
            f.reply(n);
        const QString path = dir.filePath("three.json");
        {
            Fixture source;
            for (int n = 21; n <= 23; ++n)
                source.reply(n);
            source.save(path);
        }
        f.load(path);
        QCOMPARE(f.window->loadedRowPositions(), QList<int>({5, 6, 7}));
        f.dropSilent({1, 3, 4, 5}); // device 2, above the loaded block, falls silent
        QCOMPARE(f.table->rowCount(), 7);
        f.click("clearLoadBotton");
        QCOMPARE(f.column(7), QStringList({macOf(1), macOf(3), macOf(4), macOf(5)}));
        QCOMPARE(f.column(0), QStringList({"1", "2", "3", "4"}));
        QVERIFY(f.window->loadedRowPositions().isEmpty());
    }

    void clearLoadAfterDeviceArrivedBetweenLoads()
    {
        const QString path = dir.filePath("two.json");
        {
            Fixture source;
            source.reply(31);
            source.reply(32);
            source.save(path);
        }
        Fixture f;
        f.reply(1);
        f.load(path);
        f.reply(2); // a new device lands between the two loads
        f.load(path);
        QCOMPARE(f.table->rowCount(), 6);
        f.click("clearLoadBotton");
        QCOMPARE(f.column(7), QStringList({macOf(1), macOf(2)}));
        // The device's row is still its own: it is rewritten, not a loaded copy.
        f.reply(2);
        QCOMPARE(f.table->item(1, 7)->text(), macOf(2));
        QVERIFY(f.table->item(1, 7)->flags() & Qt::ItemIsSelectable);
    }

    void loadedRowWithLiveMacStaysApart()
    {
        Fixture f;
        f.reply(1);
        const QString path = dir.filePath("same.json");
        f.save(path);
        f.load(path); // a loaded copy of device 1's row sits below it
        f.reply(1);
        QCOMPARE(f.table->rowCount(), 2);
        f.dropSilent({});
        // Device 1 fell silent: its row went, the loaded copy stays until cleared.
        QCOMPARE(f.table->rowCount(), 1);
        QCOMPARE(f.window->loadedRowPositions(), QList<int>({0}));
    }

    void sortRefusedWhileLoadedRowsPresent()
    {
        Fixture f;
        f.reply(2);
        f.reply(1);
        const QString path = dir.filePath("sort.json");
        f.save(path);
        f.load(path);
        ModalAnswerer answerer;
        QHeaderView* header = f.table->horizontalHeader();
        emit header->sectionClicked(7);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("warning"));
        QCOMPARE(answerer.boxes().at(0).text, QStringLiteral("Please clear the load before sorting!"));
        QCOMPARE(answerer.boxes().at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        QCOMPARE(f.column(7).mid(0, 2), QStringList({macOf(2), macOf(1)}));
        f.click("clearLoadBotton");
        emit header->sectionClicked(7); // the first sort that runs is ascending
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(f.column(7), QStringList({macOf(1), macOf(2)}));
    }

private:
    static QString loadedMac(int n)
    {
        return macOf(n).replace(QLatin1String("02:00:00:00"), QLatin1String("02:00:00:01"));
    }
    // A device-list file of `rows` rows, large enough to be read in the background.
    QString largeFile(const QString& name, int rows)
    {
        QJsonArray array;
        for (int n = 0; n < rows; ++n)
            array.append(QJsonObject{{"Index", QString::number(n + 1)},
                                     {"Device_name", QStringLiteral("site-%1").arg(n)},
                                     {"Model_number", "QS100"},
                                     {"IP Address", QStringLiteral("198.51.100.%1").arg(n % 250 + 1)},
                                     {"Version", "V1.2 b7"},
                                     {"Netmask", "255.255.255.0"},
                                     {"Gateway", "198.51.100.254"},
                                     {"MAC", loadedMac(n)}});
        const QString path = dir.filePath(name);
        writeFile(path, QJsonDocument(array).toJson());
        return path;
    }

    QTemporaryDir dir;
};

QTEST_MAIN(TestDeviceFiles)
#include "test_devicefiles.moc"
