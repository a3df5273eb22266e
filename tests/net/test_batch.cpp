// SPDX-License-Identifier: GPL-3.0-or-later
// Commissioning twenty devices from the window against the device emulator: one plan, one sign-in,
// and each device's own read-back; two of them take no command.
#include "../gui/guisupport.h"
#include "batchdialog.h"
#include "mainwindow.h"
#include "netsupport.h"
#include "startup.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// One pass through the whole path: the emulator answers discovery, the table fills, the context
// menu opens the dialog, and the result is checked in the emulator's events, the status bar and
// the saved report.
class TestBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(netEnvironmentReady(), "run under tests/net/with-netns.sh");
        // The status bar text is compared in English below, so the catalogue goes in before any
        // window exists.
        installEnglishCatalogue(*QCoreApplication::instance());
        QVERIFY(dir.isValid());
    }

    void twentyDevicesTwoOfWhichIgnoreCommands()
    {
        // The last two of twenty take no command.
        QJsonArray config;
        // Indexes 18 and 19 get the flag; the other eighteen entries stay empty.
        for (int i = 0; i < 20; ++i)
            config.append(i >= 18 ? QJsonObject{{"ignore_commands", true}} : QJsonObject{});
        const QString configPath = dir.filePath("devices.json");
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        // Closing writes out what is buffered; the emulator reads the file by its path.
        file.close();
        Emulator emulator({"--count", "20", "--mac", "02:00:00:00:60:01", "--ip", "192.0.2.30", "--name", "Rack",
                           "--user", "admin", "--password", "pw", "--config", configPath});
        QVERIFY(emulator.waitReady());

        MainWindow window;
        window.show();
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 20, 8000);
        // Sorted by MAC, so the table's order is the devices' order; all selected; "Assign addresses…".
        emit table->horizontalHeader()->sectionClicked(7);
        table->selectAll();
        // Armed before the context menu event is sent, so it can still fire from the event loop if
        // the open menu holds up sendEvent(). With no popup open it does nothing, and the check
        // for the dialog fails.
        QTimer::singleShot(100, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->actions().constFirst()->trigger();
                menu->close();
            }
        });
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(10, 10), window.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&window, &menu);
        auto* dialog = window.findChild<BatchDialog*>();
        QVERIFY(dialog);
        // Addresses count up from here in table order: the first device gets .100 and the
        // eighteenth .117, while {n} counts from 1, giving rack-1 to rack-18.
        dialog->findChild<QLineEdit*>("startEdit")->setText("192.0.2.100");
        dialog->findChild<QLineEdit*>("patternEdit")->setText("rack-{n}");
        QTest::qWait(300);
        auto* preview = dialog->findChild<QTreeWidget*>("previewTree");
        QCOMPARE(preview->topLevelItemCount(), 20);
        dialog->findChild<QLineEdit*>("userEdit")->setText("admin");
        dialog->findChild<QLineEdit*>("passwordEdit")->setText("pw");
        dialog->findChild<QPushButton*>("sendButton")->click();

        // The wait has to outlast the two devices that never confirm, not just the eighteen that
        // do.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), 20000);
        // The emulator applied exactly eighteen, with consecutive addresses and their names.
        QVERIFY(emulator.waitFor("set", 18, 2000));
        // waitFor() returns as soon as the eighteenth event is in. The extra time lets a surplus
        // one arrive, which the exact count below would catch.
        QTest::qWait(300);
        const QList<QJsonObject> sets = emulator.events("set");
        QCOMPARE(sets.size(), 18);
        for (int i = 0; i < 18; ++i) {
            // The last MAC byte is i + 1 as two hexadecimal digits: i = 9 gives 0A and i = 17
            // gives 12. Comparing by position also checks that the commands went out in MAC order.
            QCOMPARE(sets.at(i).value("mac").toString().toUpper(),
                     QStringLiteral("02:00:00:00:60:%1").arg(i + 1, 2, 16, QLatin1Char('0')).toUpper());
            QCOMPARE(sets.at(i).value("ip").toString(), QStringLiteral("192.0.2.%1").arg(100 + i));
            QCOMPARE(sets.at(i).value("name").toString(), QStringLiteral("rack-%1").arg(i + 1));
        }
        // Commands that are ignored are logged as well, so sending one again to a silent device
        // would raise this above 2.
        QCOMPARE(emulator.count("ignored"), 2);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Assign addresses: 18 applied, 2 did not confirm."));
        const QString path = dir.filePath("report.csv");
        // Must be set before the click, as the report is then saved under this name.
        BatchDialog::setNextFileName(path);
        dialog->findChild<QPushButton*>("saveReportButton")->click();
        QFile report(path);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(report.readAll());
        // The commas on both sides match a whole CSV field, so the word inside a longer text is
        // not counted. 18 and 2 together account for all twenty rows.
        QCOMPARE(text.count(",applied,"), 18);
        QCOMPARE(text.count(",not-confirmed,"), 2);
        window.close();
    }

private:
    // Holds the emulator's configuration and the report, and is deleted along with the test
    // object.
    QTemporaryDir dir;
};

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestBatch)
#include "test_batch.moc"
