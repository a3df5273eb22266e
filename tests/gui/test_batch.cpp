// SPDX-License-Identifier: GPL-3.0-or-later
// Many devices at once from the window: the menu for a selection, the plan shown before anything is
// sent, one sign-in for all, paced sending with each device's read-back, cancel, and the report.
// Replies and the clock are the test's; frames go out on a link of the test's own namespace.
#include "batchdialog.h"
#include "guisupport.h"
#include "listdata.h"
#include "mainwindow.h"
#include "replies.h"
#include "startup.h"
#include "windowfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>

namespace {

// A capture on a veth link of the test's own namespace, without addresses: sends succeed and
// nothing hears them.
// Device n answers at 192.0.2.n with the given name and credentials.
cmd_info device(int n, const char* name = nullptr, const char* user = "admin", quint32 mode = 0)
{
    cmd_info info = makeInfo(n, name ? QByteArray(name) : QByteArray(), mode);
    std::memset(info.user_name, 0, sizeof info.user_name);
    std::strncpy(info.user_name, user, sizeof info.user_name - 1);
    return info;
}

class Fixture : public WindowFixture {
public:
    ~Fixture()
    {
        if (dialog)
            dialog->close();
    }
    // Selects the rows and chooses an action from the table's menu, as the user would.
    QStringList menuFor(const QList<int>& rows, int pick = -1)
    {
        table->clearSelection();
        for (const int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QStringList texts;
        QTimer::singleShot(100, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) {
                    if (!action->isSeparator())
                        texts << action->text();
                }
                if (pick >= 0)
                    menu->actions().at(pick)->trigger();
                menu->close();
            }
        });
        const QPoint at = table->visualRect(table->model()->index(rows.first(), 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, table->viewport()->mapTo(window.get(), at),
                                table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(window.get(), &event);
        dialog = window->findChild<BatchDialog*>();
        return texts;
    }
    BatchDialog* open(const QList<int>& rows, bool assign = true)
    {
        menuFor(rows, assign ? 0 : 1);
        return dialog;
    }
    void set(const char* name, const QString& text)
    {
        dialog->findChild<QLineEdit*>(name)->setText(text);
        // The preview follows what is typed a moment later.
        QTest::qWait(200);
    }
    QTreeWidget* preview() const { return dialog->findChild<QTreeWidget*>("previewTree"); }
    QString cell(int row, int column) const { return preview()->topLevelItem(row)->text(column); }
    bool ticked(int row) const { return preview()->topLevelItem(row)->checkState(0) == Qt::Checked; }
    void signInAndSend(const QString& user = "admin", const QString& password = "pw")
    {
        dialog->findChild<QLineEdit*>("userEdit")->setText(user);
        dialog->findChild<QLineEdit*>("passwordEdit")->setText(password);
        dialog->findChild<QPushButton*>("sendButton")->click();
    }

    QPointer<BatchDialog> dialog;
};

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installEnglishCatalogue(*QCoreApplication::instance());
        if (!dummyCapture())
            QSKIP("needs root in a private network namespace for a test link");
        QVERIFY(dir.isValid());
    }

    void theMenuOffersActionsForSeveralDevices()
    {
        Fixture f;
        for (int n = 1; n <= 3; ++n)
            f.reply(device(n));
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QCOMPARE(f.menuFor({0}), QStringList({"modify allocation", "Open web page", "Adapters\u2026"}));
        QCOMPARE(f.menuFor({0, 2}), QStringList({"Assign addresses\u2026", "Reboot\u2026", "Adapters\u2026"}));
    }

    void groupMacsAreLeftOutAndSaidSo()
    {
        Fixture f;
        f.reply(device(1));
        cmd_info group = device(2);
        group.mac[0] = 0x01;
        f.reply(group);
        f.reply(device(3));
        BatchDialog* dialog = f.open({0, 1, 2});
        QVERIFY(dialog);
        QCOMPARE(f.preview()->topLevelItemCount(), 2);
        QCOMPARE(dialog->findChild<QLabel*>("leftOutLabel")->text(),
                 QStringLiteral("1 selected row left out: 1 with a MAC that names no single device."));
    }

    void thePlanBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("news");   // the New column, row by row
        QTest::addColumn<QStringList>("checks"); // the Check column, row by row (a part of it)
        QTest::addColumn<QList<bool>>("ticked");
        const QString tail = QStringLiteral(" / 255.255.255.0 / 192.0.2.254, name '%1'");
        QTest::newRow("in order, names kept")
            << "192.0.2.100"
            << ""
            << QStringList{"192.0.2.100" + tail.arg("dev-1"), "192.0.2.101" + tail.arg("dev-2"),
                           "192.0.2.102" + tail.arg("dev-3")}
            << QStringList{"\u2713", "\u2713", "DHCP mode"} << QList<bool>{true, true, false};
        QTest::newRow("names from a pattern")
            << "192.0.2.100"
            << "rack-{n} {mac}"
            << QStringList{"192.0.2.100" + tail.arg("rack-7 000001"), "192.0.2.101" + tail.arg("rack-8 000002"),
                           "192.0.2.102" + tail.arg("rack-9 000003")}
            << QStringList{"\u2713", "\u2713", "DHCP mode"} << QList<bool>{true, true, false};
        QTest::newRow("a clash with a device outside the plan")
            << "192.0.2.49"
            << ""
            << QStringList{"192.0.2.49" + tail.arg("dev-1"), "192.0.2.50" + tail.arg("dev-2"),
                           "192.0.2.51" + tail.arg("dev-3")}
            << QStringList{"\u2713", "192.0.2.50 would also be the address of 02:00:00:00:00:32", "DHCP mode"}
            << QList<bool>{true, false, false};
        QTest::newRow("past the subnet") << "192.0.2.253"
                                         << ""
                                         << QStringList{"192.0.2.253" + tail.arg("dev-1"),
                                                        "192.0.2.254" + tail.arg("dev-2"),
                                                        "192.0.2.255" + tail.arg("dev-3")}
                                         << QStringList{"\u2713", "is the device's own new address",
                                                        "run past the subnet"}
                                         << QList<bool>{true, false, false};
    }
    void thePlanBeforeAnythingIsSent()
    {
        QFETCH(QString, start);
        QFETCH(QString, pattern);
        QFETCH(QStringList, news);
        QFETCH(QStringList, checks);
        QFETCH(QList<bool>, ticked);
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        f.reply(device(3, nullptr, "admin", 1)); // a DHCP device
        f.reply(device(50));                     // not in the plan
        QVERIFY(f.open({0, 1, 2}));
        f.dialog->findChild<QSpinBox*>("startNumberBox")->setValue(7);
        f.set("patternEdit", pattern);
        f.set("startEdit", start);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(f.cell(row, 2), news.at(row));
            QVERIFY2(f.cell(row, 3).contains(checks.at(row)), qPrintable(f.cell(row, 3)));
            QCOMPARE(f.ticked(row), ticked.at(row));
        }
        QVERIFY(!f.agg->registry().commands().hasPending());
    }

    void reorderingMovesTheAddresses()
    {
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}));
        f.set("startEdit", "192.0.2.100");
        f.preview()->topLevelItem(1)->setSelected(true);
        f.dialog->findChild<QPushButton*>("upButton")->click();
        QCOMPARE(f.cell(0, 0), macOf(2));
        QVERIFY(f.cell(0, 2).startsWith("192.0.2.100 /"));
        QVERIFY(f.cell(1, 2).startsWith("192.0.2.101 /"));
    }

    void oneSignInForAllLeavesOutWhoDiffers()
    {
        Fixture f;
        f.reply(device(1));
        f.reply(device(2, nullptr, "other"));
        f.reply(device(3));
        QVERIFY(f.open({0, 1, 2}));
        f.set("startEdit", "192.0.2.100");
        f.signInAndSend();
        // Two sent; the one whose credentials differ is listed and sent nothing.
        QCOMPARE(f.agg->registry().commands().pendingCount(), 2);
        QCOMPARE(f.cell(0, 4), QStringLiteral("waiting"));
        QCOMPARE(f.cell(1, 4), QStringLiteral("wrong user name or password: not sent"));
        QCOMPARE(f.cell(2, 4), QStringLiteral("waiting"));
        // The typed texts go: the password at once, both when the dialog closes.
        QVERIFY(f.dialog->findChild<QLineEdit*>("passwordEdit")->text().isEmpty());
        QLineEdit* user = f.dialog->findChild<QLineEdit*>("userEdit");
        f.dialog->close();
        QVERIFY(user->text().isEmpty());
    }

    void cancelStopsWhatWasNotSent()
    {
        Fixture f;
        for (int n = 1; n <= 60; ++n)
            f.reply(device(n));
        QList<int> rows;
        for (int row = 0; row < 60; ++row)
            rows << row;
        QVERIFY(f.open(rows));
        f.set("startEdit", "192.0.2.100");
        f.set("patternEdit", "n{n}");
        f.signInAndSend();
        // The first twenty go at once; the rest would follow, twenty every 100 ms.
        QCOMPARE(f.agg->registry().commands().pendingCount(), 20);
        f.dialog->findChild<QPushButton*>("cancelButton")->click();
        QTest::qWait(300);
        QCOMPARE(f.agg->registry().commands().pendingCount(), 20);
        QCOMPARE(f.cell(19, 4), QStringLiteral("waiting"));
        QCOMPARE(f.cell(20, 4), QStringLiteral("not sent"));
        QCOMPARE(f.cell(59, 4), QStringLiteral("not sent"));
        QCOMPARE(f.dialog->findChild<QProgressBar*>("progressBar")->value(), 40);
    }

    void theReportSaysHowEachEnded()
    {
        Fixture f;
        for (int n = 1; n <= 3; ++n)
            f.reply(device(n));
        QVERIFY(f.open({0, 1, 2}));
        f.set("startEdit", "192.0.2.100");
        f.set("patternEdit", "lab-{n}");
        f.signInAndSend();
        // Device 1 takes its settings, device 2 takes others, device 3 answers as before.
        cmd_info one = device(1, "lab-1");
        one.ip[3] = 100;
        cmd_info two = device(2, "lab-2");
        two.ip[3] = 111;
        for (int i = 0; i < 3; ++i) {
            f.clockMs += 1100;
            f.reply(one);
            f.reply(two);
            f.reply(device(3));
        }
        f.clockMs += 10000;
        QTRY_VERIFY(!f.dialog->running());
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Assign addresses: 1 applied, 1 with other values, 1 did not confirm."));
        const QString path = dir.filePath("report.csv");
        BatchDialog::setNextFileName(path);
        f.dialog->findChild<QPushButton*>("saveReportButton")->click();
        QFile report(path);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(report.readAll()),
                 QStringLiteral(
                     "mac,ip,netmask,gateway,name,outcome,detail\r\n"
                     "02:00:00:00:00:01,192.0.2.100,255.255.255.0,192.0.2.254,lab-1,applied,now answers with the new "
                     "settings\r\n"
                     "02:00:00:00:00:02,192.0.2.101,255.255.255.0,192.0.2.254,lab-2,other-values,\"answered, but "
                     "with other values (sent \u2192 answered): IP address 192.0.2.101 \u2192 192.0.2.111\"\r\n"
                     "02:00:00:00:00:03,192.0.2.102,255.255.255.0,192.0.2.254,lab-3,not-confirmed,did not confirm "
                     "within 10 s\r\n"));
        // The plan, as the command line's apply takes it, too.
        const QString plan = dir.filePath("plan.csv");
        BatchDialog::setNextFileName(plan);
        QVERIFY(!f.dialog->findChild<QPushButton*>("savePlanButton")->isEnabled());
    }

    void thePlanIsSavedForTheCommandLine()
    {
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}));
        f.set("startEdit", "192.0.2.100");
        const QString path = dir.filePath("saved-plan.csv");
        BatchDialog::setNextFileName(path);
        f.dialog->findChild<QPushButton*>("savePlanButton")->click();
        QFile plan(path);
        QVERIFY(plan.open(QIODevice::ReadOnly));
        QCOMPARE(plan.readAll(), QByteArray("mac,ip,netmask,gateway,name\r\n"
                                            "02:00:00:00:00:01,192.0.2.100,255.255.255.0,192.0.2.254,\r\n"
                                            "02:00:00:00:00:02,192.0.2.101,255.255.255.0,192.0.2.254,\r\n"));
    }

    void rebootSeveral()
    {
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}, false));
        QCOMPARE(f.cell(0, 2), QStringLiteral("reboot"));
        f.signInAndSend();
        QCOMPARE(f.agg->registry().commands().pendingCount(), 2);
        // Device 1 falls silent and comes back; device 2 answers all along.
        f.clockMs += 5000;
        f.reply(device(1));
        QCOMPARE(f.cell(0, 4), QStringLiteral("applied"));
        QCOMPARE(f.cell(1, 4), QStringLiteral("waiting"));
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestBatch)
#include "test_batch.moc"
