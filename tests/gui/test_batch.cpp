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

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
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

// The preview's columns.
enum { Mac, Address, Netmask, Gateway, Name, Check, Status };

class Fixture : public WindowFixture {
public:
    ~Fixture()
    {
        // A dialog closed during a run asks first: it stays, and goes with the window.
        ModalAnswerer keepOpen;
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
        QCOMPARE(f.menuFor({0}), QStringList({"modify allocation", "Open web page", "History\u2026", "Adapters\u2026",
                                              "Changes\u2026", "Keep history"}));
        QCOMPARE(f.menuFor({0, 2}), QStringList({"Assign addresses\u2026", "Reboot\u2026", "Adapters\u2026",
                                                 "Changes\u2026", "Keep history"}));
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
        // What changes reads "old → new", one column per field; what stays is the value alone.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("addresses"); // the Address column, row by row
        QTest::addColumn<QStringList>("names");     // the Name column, row by row
        QTest::addColumn<QStringList>("checks");    // the Check column, row by row (a part of it)
        QTest::addColumn<QList<bool>>("ticked");
        const QString to = QStringLiteral(" \u2192 ");
        QTest::newRow("in order, names kept")
            << "192.0.2.100"
            << ""
            << QStringList{"192.0.2.1" + to + "192.0.2.100", "192.0.2.2" + to + "192.0.2.101",
                           "192.0.2.3" + to + "192.0.2.102"}
            << QStringList{"dev-1", "dev-2", "dev-3"} << QStringList{"\u2713", "\u2713", "DHCP mode"}
            << QList<bool>{true, true, false};
        QTest::newRow("names from a pattern")
            << "192.0.2.100"
            << "rack-{n} {mac}"
            << QStringList{"192.0.2.1" + to + "192.0.2.100", "192.0.2.2" + to + "192.0.2.101",
                           "192.0.2.3" + to + "192.0.2.102"}
            << QStringList{"dev-1" + to + "rack-7 000001", "dev-2" + to + "rack-8 000002",
                           "dev-3" + to + "rack-9 000003"}
            << QStringList{"\u2713", "\u2713", "DHCP mode"} << QList<bool>{true, true, false};
        QTest::newRow("a clash with a device outside the plan")
            << "192.0.2.49"
            << ""
            << QStringList{"192.0.2.1" + to + "192.0.2.49", "192.0.2.2" + to + "192.0.2.50",
                           "192.0.2.3" + to + "192.0.2.51"}
            << QStringList{"dev-1", "dev-2", "dev-3"}
            << QStringList{"\u2713", "192.0.2.50 would also be the address of 02:00:00:00:00:32", "DHCP mode"}
            << QList<bool>{true, false, false};
        QTest::newRow("past the subnet") << "192.0.2.253"
                                         << ""
                                         << QStringList{"192.0.2.1" + to + "192.0.2.253",
                                                        "192.0.2.2" + to + "192.0.2.254",
                                                        "192.0.2.3" + to + "192.0.2.255"}
                                         << QStringList{"dev-1", "dev-2", "dev-3"}
                                         << QStringList{"\u2713", "is the device's own new address",
                                                        "run past the subnet"}
                                         << QList<bool>{true, false, false};
    }
    void thePlanBeforeAnythingIsSent()
    {
        QFETCH(QString, start);
        QFETCH(QString, pattern);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, names);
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
            QCOMPARE(f.cell(row, Address), addresses.at(row));
            QCOMPARE(f.cell(row, Name), names.at(row));
            // The netmask and gateway stay as they are, and say so quietly.
            QCOMPARE(f.cell(row, Netmask), QStringLiteral("255.255.255.0"));
            QCOMPARE(f.cell(row, Gateway), QStringLiteral("192.0.2.254"));
            QVERIFY2(f.cell(row, Check).contains(checks.at(row)), qPrintable(f.cell(row, Check)));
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
        QCOMPARE(f.cell(0, Mac), macOf(2));
        QVERIFY(f.cell(0, Address).endsWith("\u2192 192.0.2.100"));
        QVERIFY(f.cell(1, Address).endsWith("\u2192 192.0.2.101"));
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
        QCOMPARE(f.cell(0, Status), QStringLiteral("waiting"));
        QCOMPARE(f.cell(1, Status), QStringLiteral("wrong credentials: not sent"));
        QCOMPARE(f.cell(2, Status), QStringLiteral("waiting"));
        // The typed texts go: the password at once, both when the dialog closes.
        QVERIFY(f.dialog->findChild<QLineEdit*>("passwordEdit")->text().isEmpty());
        QLineEdit* user = f.dialog->findChild<QLineEdit*>("userEdit");
        ModalAnswerer background(QStringLiteral("Go on in the background"));
        f.dialog->close();
        QCOMPARE(background.count(), 1);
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
        QCOMPARE(f.cell(19, Status), QStringLiteral("waiting"));
        QCOMPARE(f.cell(20, Status), QStringLiteral("not sent"));
        QCOMPARE(f.cell(59, Status), QStringLiteral("not sent"));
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
        QCOMPARE(
            QString::fromUtf8(report.readAll()),
            QStringLiteral("mac,action,ip,netmask,gateway,name,mode,reason,text\r\n"
                           "02:00:00:00:00:01,set,192.0.2.100,255.255.255.0,192.0.2.254,lab-1,Static IP,applied,now "
                           "answers with the new settings\r\n"
                           "02:00:00:00:00:02,set,192.0.2.101,255.255.255.0,192.0.2.254,lab-2,Static "
                           "IP,other-values,\"answered, but with other values (sent \u2192 answered): IP address "
                           "192.0.2.101 \u2192 192.0.2.111\"\r\n"
                           "02:00:00:00:00:03,set,192.0.2.102,255.255.255.0,192.0.2.254,lab-3,Static "
                           "IP,not-confirmed,did not confirm within 10 s\r\n"));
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
        QCOMPARE(plan.readAll(),
                 QByteArray("mac,action,ip,netmask,gateway,name,mode\r\n"
                            "02:00:00:00:00:01,set,192.0.2.100,255.255.255.0,192.0.2.254,dev-1,Static IP\r\n"
                            "02:00:00:00:00:02,set,192.0.2.101,255.255.255.0,192.0.2.254,dev-2,Static IP\r\n"));
    }

    void rebootSeveral()
    {
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}, false));
        QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Reboot devices"));
        QCOMPARE(f.cell(0, Address), QStringLiteral("192.0.2.1"));
        f.signInAndSend();
        QCOMPARE(f.agg->registry().commands().pendingCount(), 2);
        // Device 1 falls silent and comes back; device 2 answers all along.
        f.clockMs += 5000;
        f.reply(device(1));
        f.clockMs += 1100;
        f.reply(device(1));
        QCOMPARE(f.cell(0, Status), QStringLiteral("applied"));
        QCOMPARE(f.cell(1, Status), QStringLiteral("waiting"));
    }

    void namesOverTheFieldAreMarkedNotCut()
    {
        // Fault: a pattern that made 71-byte names was cut to the field without a word, counter and
        // all, so both devices got the same name; plan and report listed names the devices never held.
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}));
        f.set("startEdit", "192.0.2.100");
        f.set("patternEdit", QStringLiteral("ééééé") + QString(20, QChar(0x8BBE)) + QStringLiteral("{n}"));
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(f.cell(row, Check), QStringLiteral("name too long: 71 bytes, a device takes 63"));
            QVERIFY(!f.ticked(row));
        }
        QVERIFY(!f.dialog->findChild<QPushButton*>("sendButton")->isEnabled());
        QVERIFY(!f.dialog->findChild<QPushButton*>("savePlanButton")->isEnabled());
    }

    void returnInAFieldPressesNoButton()
    {
        // Fault: "Move up" was the dialog's default button, so Return in the names field swapped the
        // row the user had clicked with the one above it, and the addresses with them.
        Fixture f;
        for (int n = 1; n <= 5; ++n)
            f.reply(device(n));
        QVERIFY(f.open({0, 1, 2, 3, 4}));
        f.set("startEdit", "192.0.2.100");
        f.preview()->topLevelItem(3)->setSelected(true);
        for (QPushButton* button : f.dialog->findChildren<QPushButton*>())
            QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
        auto* names = f.dialog->findChild<QLineEdit*>("patternEdit");
        QTest::keyClicks(names, "lab-{n}");
        QTest::keyClick(names, Qt::Key_Return);
        QTest::keyClick(f.dialog->findChild<QLineEdit*>("passwordEdit"), Qt::Key_Enter);
        QTest::qWait(200);
        QVERIFY(f.dialog->isVisible());
        for (int row = 0; row < 5; ++row)
            QCOMPARE(f.cell(row, Mac), macOf(row + 1));
        QVERIFY(f.cell(3, Address).endsWith("192.0.2.103"));
        QVERIFY(!f.agg->registry().commands().hasPending());
    }

    void ctrlReturnSendsAndTypesNothing()
    {
        // Fault: the source claimed Alt+S for Send, but the button had no shortcut, and Alt+S in the
        // password field added an "s" to the password.
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}));
        f.set("startEdit", "192.0.2.100");
        QApplication::setActiveWindow(f.dialog);
        QVERIFY(QTest::qWaitForWindowActive(f.dialog));
        f.dialog->findChild<QLineEdit*>("userEdit")->setText("admin");
        auto* password = f.dialog->findChild<QLineEdit*>("passwordEdit");
        password->setFocus();
        QTest::keyClicks(password, "pw");
        QTest::keyClick(password, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(f.agg->registry().commands().pendingCount(), 2);
        QCOMPARE(f.cell(0, Status), QStringLiteral("waiting"));
    }

    void aTickHoldsOnlyForTheWarningsSeen()
    {
        // Fault: a tick was kept per MAC and forced its row through whatever warnings it had when
        // sent, so a row ticked for the DHCP note went out through a clash that appeared later.
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        f.reply(device(3, nullptr, "admin", 1)); // a DHCP device
        QVERIFY(f.open({0, 1, 2}));
        f.set("startEdit", "192.0.2.100");
        QVERIFY(f.cell(2, Check).contains("DHCP mode"));
        f.preview()->topLevelItem(2)->setCheckState(0, Qt::Checked);
        QVERIFY(f.ticked(2));
        // A device outside the plan now answers with the address row 3 is to get.
        cmd_info later = device(60);
        later.ip[3] = 102;
        f.reply(later);
        ModalAnswerer answerer;
        f.signInAndSend();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.boxes().first().title, QStringLiteral("Check the plan again"));
        QVERIFY(!f.agg->registry().commands().hasPending());
        QVERIFY(!f.ticked(2));
        QVERIFY2(f.cell(2, Check).contains("would also be the address of 02:00:00:00:00:3C"),
                 qPrintable(f.cell(2, Check)));
        // Sent again as it now shows: the clashing row stays out.
        f.signInAndSend();
        QCOMPARE(f.agg->registry().commands().pendingCount(), 2);
        QCOMPARE(f.cell(2, Status), QStringLiteral("left out"));
        // A tick given for the warnings the row shows now holds.
        QVERIFY(f.agg->registry().commands().watching(macKey(macOfInfo(device(1)))));
    }

    void outcomesAreInViewAtTheOpeningSize()
    {
        // Fault: at the dialog's size, Now and New were whole sentences and pushed Check and Status
        // behind a horizontal scroll bar: after a run the user saw no device's outcome.
        Fixture f;
        for (int n = 1; n <= 6; ++n)
            f.reply(device(n, QByteArray("holdout-").append(QByteArray::number(n)).constData()));
        QVERIFY(f.open({0, 1, 2, 3, 4, 5}));
        QVERIFY(QTest::qWaitForWindowExposed(f.dialog));
        f.set("startEdit", "198.51.100.50");
        f.set("netmaskEdit", "255.255.255.128");
        f.set("gatewayEdit", "198.51.100.1");
        f.set("patternEdit", "commissioned-rack-unit-{n}-{mac}");
        f.signInAndSend();
        for (int n = 1; n <= 6; ++n) {
            const QByteArray name = QStringLiteral("commissioned-rack-unit-%1-00000%1").arg(n).toUtf8();
            cmd_info applied = device(n, name.constData());
            applied.ip[0] = 198, applied.ip[1] = 51, applied.ip[2] = 100, applied.ip[3] = quint8(49 + n);
            applied.netmask[3] = 128;
            applied.gateway[0] = 198, applied.gateway[1] = 51, applied.gateway[2] = 100, applied.gateway[3] = 1;
            if (n == 6)
                applied = device(6, "holdout-6");
            for (int i = 0; i < 3; ++i) {
                f.clockMs += 1100;
                f.reply(applied);
            }
        }
        f.clockMs += 10000;
        QTRY_VERIFY(!f.dialog->running());
        QTreeWidget* tree = f.preview();
        QHeaderView* header = tree->header();
        for (int column : {Check, Status}) {
            QVERIFY(!header->isSectionHidden(column));
            QVERIFY2(header->sectionViewportPosition(column) >= 0 &&
                         header->sectionViewportPosition(column) + header->sectionSize(column) <=
                             tree->viewport()->width(),
                     qPrintable(QString::number(column)));
        }
        QVERIFY(!tree->horizontalScrollBar()->isVisible());
        QCOMPARE(f.cell(0, Status), QStringLiteral("applied"));
        QCOMPARE(f.cell(5, Status), QStringLiteral("did not confirm"));
        // The word fits whole, and an icon stands beside it.
        for (int row = 0; row < 6; ++row) {
            QVERIFY(!tree->topLevelItem(row)->icon(Status).isNull());
            QVERIFY(tree->fontMetrics().horizontalAdvance(f.cell(row, Status)) < header->sectionSize(Status));
        }
    }

    void closingDuringARunGoesOnInTheBackground()
    {
        // Fault: closing the dialog during a run hid it; the run went on unseen for up to a minute,
        // the menu then raised the hidden dialog, and the batch's report could never be saved.
        Fixture f;
        f.reply(device(1));
        f.reply(device(2));
        QVERIFY(f.open({0, 1}));
        f.set("startEdit", "192.0.2.100");
        f.signInAndSend();
        {
            ModalAnswerer keepOpen;
            f.dialog->close();
            QCOMPARE(keepOpen.count(), 1);
            QCOMPARE(keepOpen.boxes().first().pressedText, QStringLiteral("Keep this dialog open"));
        }
        QVERIFY(f.dialog->isVisible());
        {
            ModalAnswerer background(QStringLiteral("Go on in the background"));
            QTest::keyClick(f.dialog, Qt::Key_Escape);
            QCOMPARE(background.count(), 1);
        }
        QVERIFY(f.dialog && !f.dialog->isVisible());
        QVERIFY(f.dialog->running());
        auto* button = f.window->findChild<QPushButton*>("batchButton");
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Assign addresses: 0 of 2 settled\u2026"));
        cmd_info one = device(1);
        one.ip[3] = 100;
        for (int i = 0; i < 3; ++i) {
            f.clockMs += 1100;
            f.reply(one);
        }
        QTRY_COMPARE(button->text(), QStringLiteral("Assign addresses: 1 of 2 settled\u2026"));
        f.clockMs += 10000;
        QTRY_VERIFY(!f.dialog->running());
        QCOMPARE(button->text(), QStringLiteral("Assign addresses: 1 applied, 1 did not confirm."));
        // The report is still there, a click away.
        button->click();
        QVERIFY(f.dialog->isVisible());
        QVERIFY(!button->isVisible());
        QVERIFY(f.dialog->findChild<QPushButton*>("saveReportButton")->isEnabled());
    }

private:
    static MacAddress macOfInfo(const cmd_info& info)
    {
        MacAddress mac{};
        std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
        return mac;
    }

    QTemporaryDir dir;
};

QTEST_MAIN(TestBatch)
#include "test_batch.moc"
