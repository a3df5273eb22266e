// SPDX-License-Identifier: GPL-3.0-or-later
// From a table row through sign-in to the configuration dialog and the device, with the real
// window, the real engine and the device emulator on a veth pair.
#include "../gui/guisupport.h"
#include "form.h"
#include "listdata.h"
#include "mainwindow.h"
#include "netsupport.h"
#include "password.h"
#include "startup.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QtTest>

namespace {

// Scans column 7, the MAC column, for an exact, case-sensitive match and gives -1 when the device
// isn't listed. Tests call it afresh before each use instead of keeping a number, because rows
// move when devices drop out or the table is sorted.
int rowOf(QTableWidget* table, const QString& mac)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        // The null check comes first because QTableWidget::item() returns a null pointer for a
        // cell that was never filled.
        if (table->item(row, 7) && table->item(row, 7)->text() == mac)
            return row;
    }
    return -1;
}

// Gives an empty string for a missing row or an unfilled cell, so a polling macro can keep calling
// it while the row is absent.
QString cellOf(QTableWidget* table, const QString& mac, int column)
{
    const int row = rowOf(table, mac);
    return row >= 0 && table->item(row, column) ? table->item(row, column)->text() : QString();
}

// Clicks the row, asks for "modify allocation" and signs in with the given credentials.
password* requestAndSignIn(MainWindow& window, QTableWidget* table, int row, const QString& user, const QString& pass)
{
    // The tests drive the slots by name instead of sending mouse events, so the selection a real
    // click would make has to be set by hand first.
    table->selectRow(row);
    QMetaObject::invokeMethod(&window, "on_tableWidget_cellClicked", Q_ARG(int, row), Q_ARG(int, 1));
    QMetaObject::invokeMethod(&window, "on_tableWidget_cellDoubleClicked", Q_ARG(int, row), Q_ARG(int, 1));
    // The slots run directly in this thread, so the dialog must already be up, and still open,
    // when the double click returns. Anything else in front gives a null pointer.
    auto* dialog = qobject_cast<password*>(QApplication::activeModalWidget());
    if (!dialog)
        return nullptr;
    dialog->findChild<QLineEdit*>("NameEdit")->setText(user);
    dialog->findChild<QLineEdit*>("passWordEdit")->setText(pass);
    dialog->findChild<QPushButton*>("login")->click();
    // A non-null result says that the dialog was there and login was clicked, not that the
    // credentials were accepted. Callers check acceptance by waiting for the configuration dialog.
    return dialog;
}

} // namespace

// Each test function builds its own window, and all but refusals() their own emulator, so no
// device state passes from one to the next. Windows are declared after the emulators and so are
// destroyed first. Steps that depend on network traffic are polled with a timeout, while effects
// of a click in the same thread are checked at once.
class TestConfigFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so a run outside the
        // prepared network stops here instead of timing out in each test.
        QVERIFY2(netEnvironmentReady(), "run under tests/net/with-netns.sh");
        // Later checks compare whole English sentences from message boxes and the status bar, so
        // the catalogue has to be in place before the first window is built.
        installEnglishCatalogue(*QCoreApplication::instance());
    }

    void refusals()
    {
        MainWindow window;
        window.show();
        // Has to exist before the action is triggered, since the message box is raised and
        // answered within that call.
        ModalAnswerer answerer;
        // No row clicked yet.
        QMetaObject::invokeMethod(&window, "actionClick");
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("information"));
        QCOMPARE(answerer.boxes().at(0).text, QStringLiteral("Please select a row first"));
        // A double click with nothing selected does nothing at all.
        QMetaObject::invokeMethod(&window, "on_tableWidget_cellDoubleClicked", Q_ARG(int, 0), Q_ARG(int, 0));
        // Still 1 from the first box, so the double click raised none of its own.
        QCOMPARE(answerer.count(), 1);
    }

    void signInConfigureRebootRestore()
    {
        const QString mac = QStringLiteral("02:00:00:00:70:01");
        const QString other = QStringLiteral("02:00:00:00:70:02");
        // The emulator numbers its devices from the given start values: the second gets the MAC
        // ending in 02 and the name Lab-2. The 14 s of silence after a reboot must outlast the
        // time the table keeps a quiet device, or the row would never be seen to vanish.
        Emulator emulator({"--count", "2", "--mac", mac, "--ip", "192.0.2.70", "--name", "Lab", "--user", "admin",
                           "--password", "s3cret", "--reboot-silence-ms", "14000"});
        QVERIFY(emulator.waitReady());
        MainWindow window;
        window.show();
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, mac) >= 0 && rowOf(table, other) >= 0, 4000);
        QCOMPARE(cellOf(table, mac, 4), QStringLiteral("192.0.2.70  (Static IP)"));
        // Capture works here: the status bar stays empty.
        QVERIFY(window.statusBar()->currentMessage().isEmpty());

        // A wrong password is refused with the warning, and the dialog stays.
        {
            // The answerer lives just for the refused sign-in; the block ends before the
            // successful one.
            ModalAnswerer answerer;
            password* dialog = requestAndSignIn(window, table, rowOf(table, mac), "admin", "wrong");
            QVERIFY(dialog);
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.boxes().at(0).text,
                     QStringLiteral("Your username or password is wrong,please try again!"));
            QVERIFY(dialog->isVisible());
            // The refused dialog is closed by hand so that it isn't still the active modal widget
            // when the next sign-in looks for one.
            dialog->findChild<QPushButton*>("cancel")->click();
            QVERIFY(!dialog->isVisible());
        }

        // The same Form object serves all three sign-ins below, being hidden and shown again, so
        // the pointer is fetched once.
        Form* form = window.aggregator()->configurationDialog();
        QVERIFY(!form->isVisible());
        QVERIFY(requestAndSignIn(window, table, rowOf(table, mac), "admin", "s3cret"));
        QTRY_VERIFY(form->isVisible());
        QCOMPARE(form->findChild<QLineEdit*>("MACEdit")->text(), mac);
        QCOMPARE(form->findChild<QLineEdit*>("ipEdit")->text(), QStringLiteral("192.0.2.70"));
        form->findChild<QLineEdit*>("ipEdit")->setText("192.0.2.170");
        form->findChild<QLineEdit*>("NetMaskEdit")->setText("255.255.0.0");
        form->findChild<QLineEdit*>("GateWayEdit")->setText("192.0.2.1");
        form->findChild<QLineEdit*>("name")->setText("Renamed");
        form->findChild<QPushButton*>("bottonSure")->click();
        QVERIFY(!form->isVisible());

        QVERIFY2(emulator.waitFor("set", 1, 3000), qPrintable(emulator.errors()));
        const QJsonObject set = emulator.events("set").first();
        // Upper-cased so that the comparison doesn't depend on how the emulator writes hex digits.
        QCOMPARE(set.value("mac").toString().toUpper(), mac);
        QCOMPARE(set.value("ip").toString(), QStringLiteral("192.0.2.170"));
        QCOMPARE(set.value("netmask").toString(), QStringLiteral("255.255.0.0"));
        QCOMPARE(set.value("gateway").toString(), QStringLiteral("192.0.2.1"));
        QCOMPARE(set.value("name").toString(), QStringLiteral("Renamed"));
        QCOMPARE(set.value("ip_dst").toString(), QStringLiteral("192.0.2.70"));
        // Polled because the table catches up some time after the command; the columns checked
        // next are expected to change together with the address.
        QTRY_COMPARE_WITH_TIMEOUT(cellOf(table, mac, 4), QStringLiteral("192.0.2.170  (Static IP)"), 4000);
        QCOMPARE(cellOf(table, mac, 1), QStringLiteral("Renamed"));
        QCOMPARE(cellOf(table, mac, 5), QStringLiteral("255.255.0.0"));
        // The other device was not touched.
        QCOMPARE(cellOf(table, other, 1), QStringLiteral("Lab-2"));

        // Restore: the dialog stays open and the factory values come back.
        QVERIFY(requestAndSignIn(window, table, rowOf(table, mac), "admin", "s3cret"));
        QTRY_VERIFY(form->isVisible());
        form->findChild<QPushButton*>("restorebotton")->click();
        QVERIFY(form->isVisible());
        QVERIFY(emulator.waitFor("restore", 1, 3000));
        QTRY_COMPARE_WITH_TIMEOUT(cellOf(table, mac, 4), QStringLiteral("192.0.2.70  (Static IP)"), 4000);
        QCOMPARE(cellOf(table, mac, 1), QStringLiteral("Lab-1"));
        form->findChild<QPushButton*>("bottonCancel")->click();
        QVERIFY(!form->isVisible());

        // Reboot: the row drops out while the device is silent, and comes back.
        QVERIFY(requestAndSignIn(window, table, rowOf(table, mac), "admin", "s3cret"));
        QTRY_VERIFY(form->isVisible());
        form->findChild<QPushButton*>("rebootbotton")->click();
        QVERIFY(!form->isVisible());
        QVERIFY(emulator.waitFor("reboot", 1, 3000));
        // Still the one set from the first step: neither restoring nor rebooting sent the form's
        // fields as a further change.
        QCOMPARE(emulator.count("set"), 1);
        // The drop must be seen within the 14 s of silence; 16 s leaves a margin. If the row went
        // after 10 s, say, the device would stay quiet for 4 s more, well inside the 12 s allowed
        // for its return.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, mac) < 0, 16000);
        // Both devices share one emulator, so this shows that the silence belongs to the rebooted
        // one alone.
        QVERIFY(rowOf(table, other) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, mac) >= 0, 12000);
        window.close();
    }

    // Checks that the sign-in stays tied to the device and not to its row number. With A, B, C in
    // rows 0, 1, 2, the loss of A moves B to row 0 and C to row 1, so a remembered row 1 would
    // configure C.
    void deviceAboveFallsSilentWhileSigningIn()
    {
        // Device A alone in one emulator, B and C in another: A can fall silent on its own.
        const QString a = QStringLiteral("02:00:00:00:71:01");
        const QString b = QStringLiteral("02:00:00:00:71:02");
        const QString c = QStringLiteral("02:00:00:00:71:03");
        // Held by pointer so that it can be destroyed in the middle of the test, which a plain
        // local could not.
        auto first = std::make_unique<Emulator>(
            QStringList{"--count", "1", "--mac", a, "--ip", "192.0.2.71", "--user", "admin", "--password", "pw"});
        QVERIFY(first->waitReady());
        Emulator rest({"--count", "2", "--mac", b, "--ip", "192.0.2.72", "--user", "admin", "--password", "pw"});
        QVERIFY(rest.waitReady());
        MainWindow window;
        window.show();
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, a) >= 0 && rowOf(table, b) >= 0 && rowOf(table, c) >= 0, 6000);
        // A above B, as the devices usually come.
        if (rowOf(table, a) > rowOf(table, b))
            emit table->horizontalHeader()->sectionClicked(7);
        // The test proves nothing unless A is above B, since only the loss of a row above shifts
        // B; it stops here if sorting didn't bring that about.
        QVERIFY(rowOf(table, a) < rowOf(table, b));

        table->selectRow(rowOf(table, b));
        QMetaObject::invokeMethod(&window, "on_tableWidget_cellClicked", Q_ARG(int, rowOf(table, b)), Q_ARG(int, 1));
        // Opens the dialog through the action instead of requestAndSignIn(), which would log in at
        // once and leave no time for A to vanish in between.
        QMetaObject::invokeMethod(&window, "actionClick");
        auto* dialog = qobject_cast<password*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        first.reset(); // A falls silent while the sign-in dialog is open
        // The polling runs the event loop, so the table goes on updating behind the open modal
        // dialog.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, a) < 0, 16000);
        dialog->findChild<QLineEdit*>("NameEdit")->setText("admin");
        dialog->findChild<QLineEdit*>("passWordEdit")->setText("pw");
        dialog->findChild<QPushButton*>("login")->click();

        Form* form = window.aggregator()->configurationDialog();
        QTRY_VERIFY(form->isVisible());
        QCOMPARE(form->findChild<QLineEdit*>("MACEdit")->text(), b);
        QCOMPARE(form->findChild<QLineEdit*>("ipEdit")->text(), QStringLiteral("192.0.2.72"));
        form->findChild<QLineEdit*>("name")->setText("B renamed"); // the address as it was
        form->findChild<QPushButton*>("bottonSure")->click();
        QVERIFY(rest.waitFor("set", 1, 3000));
        // Leaves time for a stray second command to arrive before the count. B and C share this
        // emulator, so a set sent to C would show up here too.
        QTest::qWait(500);
        const QList<QJsonObject> sets = rest.events("set");
        QCOMPARE(sets.size(), 1);
        QCOMPARE(sets.first().value("mac").toString().toUpper(), b);
        QCOMPARE(sets.first().value("ip_dst").toString(), QStringLiteral("192.0.2.72"));
        // Equal to ip_dst because only the name was edited; the address field was sent back as the
        // form had filled it.
        QCOMPARE(sets.first().value("ip").toString(), QStringLiteral("192.0.2.72"));
        QCOMPARE(sets.first().value("name").toString(), QStringLiteral("B renamed"));
        QCOMPARE(cellOf(table, c, 4), QStringLiteral("192.0.2.73  (Static IP)"));
        window.close();
    }

    void ignoredRebootIsNotTakenForOneAcrossAStop()
    {
        // The device ignores the reboot. The user stops capture, waits, and refreshes: the replies of
        // the refresh come after a gap of the program's own making, not after a restart.
        const QString mac = QStringLiteral("02:00:00:00:10:01");
        Emulator emulator({"--count", "1", "--mac", mac, "--ip", "192.0.2.76", "--user", "admin", "--password", "pw",
                           "--ignore-commands"});
        QVERIFY(emulator.waitReady());
        MainWindow window;
        window.show();
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, mac) >= 0, 6000);
        QVERIFY(requestAndSignIn(window, table, rowOf(table, mac), "admin", "pw"));
        Form* form = window.aggregator()->configurationDialog();
        QTRY_VERIFY(form->isVisible());
        form->findChild<QPushButton*>("rebootbotton")->click();
        // With --ignore-commands the emulator records the reboot as "ignored" and keeps answering,
        // so the device never really goes quiet.
        QVERIFY(emulator.waitFor("ignored", 1, 3000));
        const QString waiting = QStringLiteral("Reboot 02:00:00:00:10:01: waiting for the device\u2026");
        QCOMPARE(window.statusBar()->currentMessage(), waiting);
        auto* stopStart = window.findChild<QToolButton*>("stop_startBotton");
        auto* refresh = window.findChild<QToolButton*>("toolButton_2");
        // The first click stops capture. The 4 s that follow are a gap in what the program hears,
        // not in what the device sends.
        stopStart->click();
        QTest::qWait(4000);
        refresh->click();
        // The button being enabled again is taken as the end of the refresh.
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 8000);
        QVERIFY(rowOf(table, mac) >= 0); // it answered during the refresh
        QTest::qWait(500);
        // The unchanged text shows that the reboot is still pending and that the gap wasn't
        // counted as a restart.
        QCOMPARE(window.statusBar()->currentMessage(), waiting);
        window.close();
    }

    void ignoredRebootIsNotTakenForOneAcrossAStalledWindow()
    {
        // Fault: with the window's event loop blocked for 5 s, the device's replies of that time were
        // taken in late, together, as one reply after 5 s of silence, and an ignored reboot counted as
        // "went silent and answers again".
        const QString mac = QStringLiteral("02:00:00:00:10:01");
        Emulator emulator({"--count", "1", "--mac", mac, "--ip", "192.0.2.76", "--user", "admin", "--password", "pw",
                           "--ignore-commands"});
        QVERIFY(emulator.waitReady());
        MainWindow window;
        window.show();
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, mac) >= 0, 6000);
        QVERIFY(requestAndSignIn(window, table, rowOf(table, mac), "admin", "pw"));
        Form* form = window.aggregator()->configurationDialog();
        QTRY_VERIFY(form->isVisible());
        form->findChild<QPushButton*>("rebootbotton")->click();
        QVERIFY(emulator.waitFor("ignored", 1, 3000));
        const QString waiting = QStringLiteral("Reboot 02:00:00:00:10:01: waiting for the device…");
        QCOMPARE(window.statusBar()->currentMessage(), waiting);
        // Unlike QTest::qWait(), msleep() handles no events, so the window's thread is truly
        // blocked. The qWait() after it then lets the backlog be processed before the status is
        // checked.
        QThread::msleep(5000);
        QTest::qWait(3000);
        QCOMPARE(window.statusBar()->currentMessage(), waiting);
        window.close();
    }

    // Runs the test once per row: "ignore" picks the emulator's behaviour and "outcome" is the
    // expected end of the status message.
    void statusBarTellsWhetherTheChangeTook_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("applied") << false << "now answers with the new settings";
        QTest::newRow("ignored") << true << "did not confirm within 10 s";
    }
    void statusBarTellsWhetherTheChangeTook()
    {
        QFETCH(bool, ignore);
        QFETCH(QString, outcome);
        const QString mac = QStringLiteral("02:00:00:00:10:01");
        QStringList args{"--count", "1", "--mac", mac, "--ip", "192.0.2.76", "--user", "admin", "--password", "pw"};
        if (ignore)
            args << "--ignore-commands";
        Emulator emulator(args);
        QVERIFY(emulator.waitReady());
        MainWindow window;
        window.show();
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(table, mac) >= 0, 6000);
        QVERIFY(requestAndSignIn(window, table, rowOf(table, mac), "admin", "pw"));
        Form* form = window.aggregator()->configurationDialog();
        QTRY_VERIFY(form->isVisible());
        form->findChild<QLineEdit*>("ipEdit")->setText("192.0.2.77");
        form->findChild<QLineEdit*>("GateWayEdit")->setText("192.0.2.1");
        form->findChild<QLineEdit*>("name")->setText("Lab A");
        form->findChild<QPushButton*>("bottonSure")->click();
        const QString sent =
            QStringLiteral("Set 192.0.2.77 / 255.255.255.0 / 192.0.2.1, name 'Lab A' on 02:00:00:00:10:01");
        // Compared straight after the click, before the event loop runs again, so no reply can
        // have replaced the waiting text yet.
        QCOMPARE(window.statusBar()->currentMessage(), sent + QStringLiteral(": waiting for the device\u2026"));
        // The message keeps its first part and swaps the ending, as in "... on 02:00:00:00:10:01:
        // now answers with the new settings". The 14 s cover the 10 s after which an ignored
        // change is reported, plus 4 s of margin.
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), sent + QStringLiteral(": ") + outcome, 14000);
        window.close();
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConfigFlow)
#include "test_configflow.moc"
