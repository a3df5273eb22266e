// Device-list files: save, load and clear load from the window, and files that are not what they
// should be.
#include "guisupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "mainwindow.h"
#include "replies.h"
#include "startup.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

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
        QTest::newRow("elements not objects") << QByteArray(R"([1, "two", null])") << 3;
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

    void missingAndHugeFilesLoadAsNothing()
    {
        Fixture f;
        f.load(dir.filePath("does-not-exist.json"));
        QCOMPARE(f.table->rowCount(), 0);
        const QString huge = dir.filePath("huge.json");
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(jsonfile::kMaxFileBytes + 1));
        file.close();
        f.load(huge);
        QCOMPARE(f.table->rowCount(), 0);
    }

    void failedSaveLeavesExistingFileIntact()
    {
        Fixture f;
        f.reply(1);
        const QString path = dir.filePath("keep.json");
        writeFile(path, "precious");
        // A save into a folder that does not exist fails; one onto a directory name fails too.
        QVERIFY(!jsonfile::saveTo(dir.filePath("no/such/folder/x.json"), QJsonArray()));
        const QString asDir = dir.filePath("adir");
        QVERIFY(QDir().mkpath(asDir));
        QVERIFY(!jsonfile::saveTo(asDir, QJsonArray()));
        QCOMPARE(readAll(path), QByteArray("precious"));
        f.save(path);
        QVERIFY(readAll(path).startsWith("[\n"));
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
    QTemporaryDir dir;
};

QTEST_MAIN(TestDeviceFiles)
#include "test_devicefiles.moc"
