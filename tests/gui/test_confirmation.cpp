// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says after a command (its outcome, read back from the device's replies) and how
// it marks devices that answer with one address. Replies and the clock are the test's; commands go
// out on a link of the test's own network namespace, where nothing hears them.
#include "form.h"
#include "guisupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "mainwindow.h"
#include "replies.h"
#include "startup.h"
#include "windowfixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cstring>

namespace {

class Fixture : public WindowFixture {
public:
    Fixture()
    {
        form = agg->configurationDialog();
        // The engine finds no adapter with an address here, and says so once: let that pass first.
        QTRY_VERIFY_WITH_TIMEOUT(!window->statusBar()->currentMessage().isEmpty(), 5000);
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [this](const QString& text) {
            if (!text.isEmpty())
                messages << text;
        });
    }
    ~Fixture() { form->close(); }

    // Opens the configuration dialog for device n as the flow would after sign-in.
    void open(const cmd_info& info)
    {
        const device_entry* entry = agg->findEntry(macOfInfo(info));
        cmd_sure sure;
        sure.mac = macText(entry->target.mac);
        sure.ip = dottedText(info.ip);
        sure.netmask = dottedText(info.netmask);
        sure.gateway = dottedText(info.gateway);
        sure.device_name = QString::fromUtf8(info.device_name);
        agg->showConfiguration(sure, ipToInt(sure.ip), entry->target);
    }
    void set(const char* name, const QString& text) { form->findChild<QLineEdit*>(name)->setText(text); }
    void press(const char* name) { form->findChild<QPushButton*>(name)->click(); }
    // Lets the outcome timer look at the clock.
    void tick() { QTest::qWait(400); }
    static MacAddress macOfInfo(const cmd_info& info)
    {
        MacAddress mac{};
        std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
        return mac;
    }

    Form* form = nullptr;
    QStringList messages;
};

cmd_info lab(int n, quint8 lastOctet, const char* name)
{
    cmd_info info = makeInfo(n);
    info.ip[3] = lastOctet;
    std::memset(info.device_name, 0, sizeof info.device_name);
    std::strncpy(info.device_name, name, sizeof info.device_name - 1);
    return info;
}

} // namespace

class TestConfirmation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installEnglishCatalogue(*QCoreApplication::instance());
        if (!dummyCapture())
            QSKIP("needs root in a private network namespace for a test link");
    }

    void setOutcomes_data()
    {
        QTest::addColumn<int>("answer"); // 1: the values sent; 2: other values; 0: keeps the old ones
        QTest::addColumn<QString>("outcome");
        QTest::newRow("applied") << 1 << "now answers with the new settings";
        QTest::newRow("other values")
            << 2
            << "answered, but with other values (sent \u2192 answered): IP address 192.0.2.77 \u2192 192.0.2.78, "
               "name 'Lab A' \u2192 'Lab'";
        QTest::newRow("not confirmed") << 0 << "did not confirm within 10 s";
    }
    void setOutcomes()
    {
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        Fixture f;
        const cmd_info old = lab(16 * 256 + 1, 10, "Old");
        f.reply(old);
        f.open(old);
        f.set("ipEdit", "192.0.2.77");
        f.set("GateWayEdit", "192.0.2.1");
        f.set("name", "Lab A");
        f.press("bottonSure");
        const QString sent =
            QStringLiteral("Set 192.0.2.77 / 255.255.255.0 / 192.0.2.1, name 'Lab A' on 02:00:00:00:10:01");
        QCOMPARE(f.window->statusBar()->currentMessage(), sent + QStringLiteral(": waiting for the device\u2026"));

        // The device answers once more as it was, then three times in a row as the row says.
        f.clockMs += 500;
        f.reply(old);
        cmd_info now = old;
        if (answer == 1)
            now = lab(16 * 256 + 1, 77, "Lab A");
        else if (answer == 2)
            now = lab(16 * 256 + 1, 78, "Lab");
        if (answer != 0)
            now.gateway[3] = 1;
        for (int i = 0; i < 3; ++i) {
            f.clockMs += 1100;
            f.reply(now);
        }
        f.clockMs += 10000;
        f.tick();
        QCOMPARE(f.window->statusBar()->currentMessage(), sent + QStringLiteral(": ") + outcome);
        // One outcome per command, whatever comes later.
        f.clockMs += 10000;
        f.reply(old);
        f.tick();
        QCOMPARE(f.messages.count(), 2);
    }

    void rebootSilentAndBack()
    {
        Fixture f;
        const cmd_info device = lab(16 * 256 + 2, 20, "Rack");
        f.reply(device);
        f.open(device);
        f.press("rebootbotton");
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Reboot 02:00:00:00:10:02: waiting for the device\u2026"));
        f.clockMs += 300;
        f.reply(device); // a reply already on its way
        f.clockMs += 4000;
        f.tick();
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Reboot 02:00:00:00:10:02: waiting for the device\u2026"));
        f.reply(device);
        // Back, it must answer the next request too: one word after a silence is no restart yet.
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Reboot 02:00:00:00:10:02: waiting for the device\u2026"));
        f.clockMs += 1100;
        f.tick();
        f.reply(device);
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Reboot 02:00:00:00:10:02: went silent and answers again"));
    }

    void twoPendingCommandsOnTwoDevices()
    {
        Fixture f;
        const cmd_info one = lab(16 * 256 + 3, 30, "One");
        const cmd_info two = lab(16 * 256 + 4, 40, "Two");
        f.reply(one);
        f.reply(two);
        f.open(one);
        f.set("name", "Uno");
        f.press("bottonSure");
        f.open(two);
        f.press("restorebotton");
        f.press("bottonCancel");
        QCOMPARE(f.messages.count(), 2);
        for (int i = 0; i < 3; ++i) {
            f.clockMs += 1100;
            f.reply(lab(16 * 256 + 4, 41, "Factory"));
            f.reply(lab(16 * 256 + 3, 30, "Uno"));
        }
        QCOMPARE(f.messages.mid(2),
                 QStringList({"Restore the factory settings of 02:00:00:00:10:04: now answers with 192.0.2.41 / "
                              "255.255.255.0 / 192.0.2.254, name 'Factory'",
                              "Set 192.0.2.30 / 255.255.255.0 / 192.0.2.254, name 'Uno' on 02:00:00:00:10:03: now "
                              "answers with the new settings"}));
    }

    void statusTextsAreInBothCatalogues_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << ":/english.qm"
                                 << "now answers with the new settings";
        QTest::newRow("Chinese") << ":/chinese.qm"
                                 << "现在以新设置应答";
    }
    void statusTextsAreInBothCatalogues()
    {
        QFETCH(QString, catalogue);
        QFETCH(QString, expected);
        QTranslator translator;
        QVERIFY(translator.load(catalogue));
        QCOMPARE(translator.translate("CommandText", "now answers with the new settings"), expected);
        for (const char* text :
             {"did not confirm within %1 s", "went silent and answers again", "%1: waiting for the device\u2026"})
            QVERIFY2(!translator.translate("CommandText", text).isEmpty(), text);
        QVERIFY(!translator.translate("DeviceTable", "Address also used by %1").isEmpty());
        QVERIFY(!translator.translate("Form", "Check the new settings").isEmpty());
        QVERIFY(!translator
                     .translate("ConfigFlow", "This row was loaded from a file and is not a live device. A "
                                              "device is configured from its own row in the list of devices "
                                              "that answer.")
                     .isEmpty());
    }

    void unchangedSetSendsNothingAndSaysSo()
    {
        Fixture f;
        const cmd_info device = lab(16 * 256 + 5, 50, "Same");
        f.reply(device);
        f.open(device);
        f.press("bottonSure");
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Set 192.0.2.50 / 255.255.255.0 / 192.0.2.254, name 'Same' on 02:00:00:00:10:05: "
                                "nothing sent, the device already has these settings"));
        QVERIFY(!f.agg->registry().commands().hasPending());
        QVERIFY(!f.form->isVisible());
    }

    void twoDevicesAnsweringAsOneAreMarked()
    {
        Fixture f;
        const cmd_info mine = lab(16 * 256 + 6, 60, "Mine");
        f.reply(mine);
        f.open(mine);
        f.set("name", "Renamed");
        f.press("bottonSure");
        // The device takes the name; something else keeps answering as it did.
        cmd_info renamed = lab(16 * 256 + 6, 60, "Renamed");
        for (int i = 0; i < 2; ++i) {
            f.clockMs += 1100;
            f.reply(renamed);
            f.clockMs += 2;
            f.reply(mine);
        }
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Set 192.0.2.60 / 255.255.255.0 / 192.0.2.254, name 'Renamed' on 02:00:00:00:10:06: "
                                "not confirmed: two devices answer as 02:00:00:00:10:06"));
        QTableWidgetItem* ip = f.table->item(0, 4);
        QVERIFY(!ip->data(Qt::DecorationRole).isNull());
        QCOMPARE(ip->data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Two devices answer as 02:00:00:00:10:06: their replies alternate between two sets of "
                                "values."));
    }

    void devicesBehindTwoAdaptersDoNotConflict()
    {
        Fixture f;
        // Two segments, each with a device on the factory address.
        f.reply(lab(1, 10, "A"), 0);
        f.reply(lab(2, 10, "B"), 1);
        auto mark = [&](int row) { return f.table->item(row, 4)->data(Qt::ToolTipRole).toString(); };
        QVERIFY(mark(0).isEmpty() && mark(1).isEmpty());
        QVERIFY(!f.window->statusBar()->currentMessage().contains("conflict"));
        // A second device on the first segment does conflict, with A alone, and the mark says where.
        f.reply(lab(3, 10, "C"), 0);
        QCOMPARE(mark(0), QStringLiteral("Address also used by 02:00:00:00:00:03 on qscf0"));
        QVERIFY(mark(1).isEmpty());
        QCOMPARE(mark(2), QStringLiteral("Address also used by 02:00:00:00:00:01 on qscf0"));
        // Devices without an address are no conflict either.
        for (int n : {4, 5}) {
            cmd_info none = lab(n, 0, "none");
            std::memset(none.ip, 0, sizeof none.ip);
            f.reply(none, 0);
        }
        QVERIFY(mark(3).isEmpty() && mark(4).isEmpty());
    }

    void aDeviceOnThisComputersAddressIsMarked()
    {
        // Fault: a device answering with the address of the adapter it answers on (this computer's
        // own) showed no mark, though the pre-send check already knew the case.
        Fixture f;
        f.reply(lab(1, 1, "Mine"));
        f.reply(lab(2, 20, "Other"));
        auto mark = [&](int row) { return f.table->item(row, 4)->data(Qt::ToolTipRole).toString(); };
        QCOMPARE(mark(0), QStringLiteral("Address of this computer on qscf0: the device and this computer answer "
                                         "with the same address"));
        QVERIFY(!f.table->item(0, 4)->data(Qt::DecorationRole).isNull());
        QVERIFY(mark(1).isEmpty());
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral(
                     "1 address conflict: several devices answer with the same IP address (marked in the IP column)."));
        // It moves away: the mark goes.
        f.reply(lab(1, 21, "Mine"));
        QVERIFY(mark(0).isEmpty());
    }

    void addressConflictsAreMarked()
    {
        Fixture f;
        QTemporaryDir dir;
        const cmd_info a = lab(1, 10, "A");
        const cmd_info b = lab(2, 11, "B");
        f.reply(a);
        f.reply(b);
        f.reply(lab(3, 12, "C"));
        const QString path = dir.filePath("plain.json");
        jsonfile::setNextFileName(path);
        f.window->findChild<QPushButton*>("reserveBotton")->click();
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        const QByteArray savedBefore = plain.readAll();
        auto mark = [&](int row) { return f.table->item(row, 4)->data(Qt::ToolTipRole).toString(); };
        auto icon = [&](int row) { return !f.table->item(row, 4)->data(Qt::DecorationRole).isNull(); };

        // B takes A's address: both are marked, once, and the status bar counts it.
        f.reply(lab(2, 10, "B"));
        QCOMPARE(mark(0), QStringLiteral("Address also used by 02:00:00:00:00:02"));
        QCOMPARE(mark(1), QStringLiteral("Address also used by 02:00:00:00:00:01"));
        QVERIFY(icon(0) && icon(1) && !icon(2));
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral(
                     "1 address conflict: several devices answer with the same IP address (marked in the IP column)."));
        // The mark is no part of the cell's text, of the order or of the file.
        QCOMPARE(f.table->item(0, 4)->text(), QStringLiteral("192.0.2.10  (Static IP)"));
        emit f.table->horizontalHeader()->sectionClicked(4); // ascending: A and B (equal), then C
        emit f.table->horizontalHeader()->sectionClicked(4); // descending: C, then A and B as they stood
        QCOMPARE(f.table->item(0, 7)->text(), macOf(3));
        QCOMPARE(f.table->item(1, 7)->text(), macOf(1));
        QCOMPARE(mark(1), QStringLiteral("Address also used by 02:00:00:00:00:02"));
        QVERIFY(icon(1) && icon(2) && !icon(0));
        jsonfile::setNextFileName(path);
        f.window->findChild<QPushButton*>("reserveBotton")->click();
        QFile marked(path);
        QVERIFY(marked.open(QIODevice::ReadOnly));
        const QByteArray saved = marked.readAll();
        QVERIFY(!saved.contains("also used"));
        QCOMPARE(saved.count("\"IP Address\": \"192.0.2.10  (Static IP)\""), 2);
        QCOMPARE(saved.size(), savedBefore.size());

        // B moves away: both marks go, and the status line says the conflict is over.
        f.reply(lab(2, 20, "B"));
        for (int row = 0; row < 3; ++row)
            QVERIFY(!icon(row) && mark(row).isEmpty());
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Address conflicts resolved: no two devices answer with the same IP address."));

        // A loaded row with A's address is not compared.
        jsonfile::setNextFileName(path);
        f.window->findChild<QPushButton*>("loadBotton")->click();
        QCOMPARE(f.table->rowCount(), 6);
        for (int row = 0; row < f.table->rowCount(); ++row)
            QVERIFY2(!icon(row), qPrintable(QString::number(row)));
    }
};

QTEST_MAIN(TestConfirmation)
#include "test_confirmation.moc"
