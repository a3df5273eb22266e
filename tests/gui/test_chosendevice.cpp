// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration flow acts on the device the user chose, wherever its row moves between the
// request and the sign-in, and never on a loaded row or a device without a MAC of its own.
#include "commandframes.h"
#include "commandsender.h"
#include "configflow.h"
#include "deviceregistry.h"
#include "form.h"
#include "guisupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "mainwindow.h"
#include "password.h"
#include "replies.h"
#include "startup.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Holds one shown window and feeds it records directly, without the engine's queue, so a row is
// there as soon as reply() returns. Tests choose a row, make the request, move the rows and then
// sign in, each as a separate call.
class Fixture {
public:
    Fixture()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        table = window->findChild<QTableWidget*>("tableWidget");
        agg = window->aggregator();
        agg->setClock([this] { return clockMs; });
        form = agg->configurationDialog();
    }
    // The dialog is closed in the destructor's body, while the window through which it was reached
    // still exists.
    ~Fixture() { form->close(); }

    void reply(int n, const QByteArray& name = QByteArray(), int lastOctet = -1)
    {
        cmd_info info = makeInfo(n, name);
        // The default of -1 keeps the address from makeInfo(); 0 is a valid octet, so the test is
        // for negative values and not for zero.
        if (lastOctet >= 0)
            info.ip[3] = quint8(lastOctet);
        replyInfo(info);
    }
    void replyInfo(const cmd_info& info)
    {
        agg->dealdatalists(info, QByteArray(59, '\x05'), CaptureHandle(), MacAddress{});
    }
    // Finds the row by the MAC column and returns the topmost match, or -1 when there is none. If
    // a loaded copy shares a live device's MAC, only the upper of the two rows is found.
    int rowOf(const QString& mac) const
    {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 7) && table->item(row, 7)->text() == mac)
                return row;
        }
        return -1;
    }
    // Everything but the listed devices falls silent, and the watch drops them.
    void silenceAllBut(const QList<int>& keep)
    {
        // The kept devices must answer after the clock has moved and before the watch runs; in any
        // other order they would be dropped with the rest.
        clockMs += 7000;
        for (int n : keep)
            reply(n);
        agg->watchTick();
    }
    void click(int row)
    {
        // The slot is called by its name as text, so a renamed slot or a changed argument list has
        // to be followed here by hand. The column is fixed, as the tests vary only the row.
        QMetaObject::invokeMethod(window.get(), "on_tableWidget_cellClicked", Q_ARG(int, row), Q_ARG(int, 1));
    }
    // Returns while the sign-in is still open, which is what lets a test move rows between the
    // request and the sign-in.
    void request() { QMetaObject::invokeMethod(window.get(), "actionClick"); }
    // Signs in on the open dialog with the fixture's credentials.
    bool signIn()
    {
        password* dialog = window->configFlow()->signInDialog();
        // False means no sign-in is open, so callers check the result before they look at the
        // form.
        if (!dialog || !dialog->isVisible())
            return false;
        dialog->findChild<QLineEdit*>("NameEdit")->setText("admin");
        dialog->findChild<QLineEdit*>("passWordEdit")->setText("pw");
        dialog->findChild<QPushButton*>("login")->click();
        return true;
    }
    QString field(const char* name) const { return form->findChild<QLineEdit*>(name)->text(); }

    // Advanced by hand only, so no device ages while a slow test is running.
    qint64 clockMs = 1'000'000;
    std::unique_ptr<MainWindow> window;
    QTableWidget* table = nullptr;
    listdata* agg = nullptr;
    Form* form = nullptr;
};

} // namespace

// Each test builds its own Fixture, so no choice, row or open dialog carries over to the next one;
// only the temporary folder is shared.
class TestChosenDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installEnglishCatalogue(*QCoreApplication::instance());
        QVERIFY(dir.isValid());
    }

    void rowsMoveBetweenRequestAndSignIn_data()
    {
        // "movement" picks the branch taken after the request, and "ip" is the address the form
        // must show at the end. The device's MAC and name are expected to be the same in every row
        // that is not refused.
        QTest::addColumn<QString>("movement");
        QTest::addColumn<QString>("ip"); // what reaches the dialog; empty: refused
        QTest::newRow("nothing moves") << "none"
                                       << "192.0.2.2";
        QTest::newRow("device above falls silent") << "above silent"
                                                   << "192.0.2.2";
        QTest::newRow("chosen device falls silent") << "chosen silent" << QString();
        QTest::newRow("sort") << "sort"
                              << "192.0.2.2";
        QTest::newRow("new device sorted above") << "new above"
                                                 << "192.0.2.2";
        QTest::newRow("clear load") << "clear load"
                                    << "192.0.2.2";
        QTest::newRow("chosen device answers with a new address") << "new address"
                                                                  << "192.0.2.99";
    }
    void rowsMoveBetweenRequestAndSignIn()
    {
        QFETCH(QString, movement);
        QFETCH(QString, ip);
        const QString path = dir.filePath("two.json");
        if (movement == "clear load") {
            // This first window exists only to write the file and is gone at the end of the block.
            // Devices 21 and 22 appear nowhere else, so the loaded rows share no MAC with live
            // ones.
            Fixture source;
            source.reply(21);
            source.reply(22);
            jsonfile::setNextFileName(path);
            source.window->findChild<QPushButton*>("reserveBotton")->click();
        }
        Fixture f;
        f.reply(1);
        if (movement == "clear load") {
            // Two loaded rows stand above device 2 until they are cleared.
            jsonfile::setNextFileName(path);
            f.window->findChild<QPushButton*>("loadBotton")->click();
        }
        f.reply(2);
        f.reply(3);
        f.reply(4);
        // Kept to prove later that the row really moved; otherwise a sort that changed nothing
        // would pass as a test of movement.
        const int chosenAt = f.rowOf(macOf(2));
        f.click(chosenAt);
        // Collects the message boxes that come up, so that their number and text can be checked
        // afterwards.
        ModalAnswerer answerer;
        f.request();
        // The request was accepted without a message; whatever is refused later is refused at the
        // sign-in.
        QCOMPARE(answerer.count(), 0);

        if (movement == "above silent") {
            // Device 1 goes, so device 2 moves up from row 1 to row 0, and the old row number now
            // belongs to device 3.
            f.silenceAllBut({2, 3, 4});
        } else if (movement == "chosen silent") {
            f.silenceAllBut({1, 3, 4});
        } else if (movement == "sort") {
            emit f.table->horizontalHeader()->sectionClicked(7); // ascending by MAC
            // Device 2 goes from row 1 to row 2, while row 1 now holds device 3.
            emit f.table->horizontalHeader()->sectionClicked(4); // descending by address: 4, 3, 2, 1
        } else if (movement == "new above") {
            // With 5 in front the order is 5, 1, 2, 3, 4, so device 2 moves from row 1 to row 2.
            f.reply(5, QByteArray(), 0); // 192.0.2.0 sorts first
            emit f.table->horizontalHeader()->sectionClicked(4);
        } else if (movement == "clear load") {
            f.window->findChild<QPushButton*>("clearLoadBotton")->click();
        } else if (movement == "new address") {
            // Same MAC, new address: the row stays where it is, but the dialog must open with .99
            // and not with the address held at the time of the request.
            f.reply(2, QByteArray(), 99);
        }
        // The chosen device's row did move (or go), except where nothing was to move.
        QVERIFY((f.rowOf(macOf(2)) != chosenAt) == (movement != "none" && movement != "new address"));
        QVERIFY(f.signIn());
        if (ip.isEmpty()) {
            QCOMPARE(answerer.count(), 1);
            // A device that went after the request is refused by name of its state, and the form
            // stays closed even though the sign-in itself was completed.
            QCOMPARE(answerer.boxes().at(0).text,
                     QStringLiteral("This device is not answering; it cannot be configured now."));
            QVERIFY(!f.form->isVisible());
            return;
        }
        QCOMPARE(answerer.count(), 0);
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.field("MACEdit"), macOf(2));
        QCOMPARE(f.field("ipEdit"), ip);
        QCOMPARE(f.field("name"), QStringLiteral("dev-2"));
        // The form's text and the address the aggregator will act on are kept separately, so both
        // are checked.
        QCOMPARE(f.agg->targetIp, ipToInt(ip));
        QCOMPARE(f.agg->findEntry(parseMac(macOf(2)))->target.mac, parseMac(macOf(2)));
    }

    void rightClickChoosesTheRowUnderThePointer()
    {
        Fixture f;
        f.reply(1);
        f.reply(2);
        // Row positions and popups need a window that is on screen, so the test waits for that
        // before it works out coordinates.
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.click(0); // device 1 chosen by a left click
        QWidget* viewport = f.table->viewport();
        const QPoint onTwo = f.table->visualRect(f.table->model()->index(1, 1)).center();
        // A simulated right click does not bring a context menu event with it, so the event is
        // sent separately below.
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, onTwo);
        // The menu's one action, as the user would pick it.
        QTimer::singleShot(100, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->actions().constFirst()->trigger();
                menu->close();
            }
        });
        // The event goes to the window and not to the table, so the pointer's position is mapped
        // from the viewport into window and screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, viewport->mapTo(f.window.get(), onTwo),
                                viewport->mapToGlobal(onTwo));
        QApplication::sendEvent(f.window.get(), &event);
        QTRY_VERIFY(f.window->configFlow()->signInDialog() != nullptr);
        QVERIFY(f.signIn());
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.field("MACEdit"), macOf(2));
    }

    void menuFromOutsideTheRowsActsOnTheHighlightedRow()
    {
        Fixture f;
        f.reply(1);
        f.reply(2);
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // Device 1 is chosen by a click first, so the test can tell a remembered click from the
        // highlight; the highlight has to win.
        f.click(0);
        // The keyboard moves the highlight to device 2; no click chooses it.
        f.table->setCurrentCell(1, 1);
        f.table->selectRow(1);
        QTimer::singleShot(100, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->actions().constFirst()->trigger();
                menu->close();
            }
        });
        // A label stands for any place outside the table, where no row lies under the pointer.
        QWidget* label = f.window->findChild<QWidget*>("label_3");
        QContextMenuEvent event(QContextMenuEvent::Mouse, label->mapTo(f.window.get(), QPoint(2, 2)),
                                label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(f.window.get(), &event);
        QTRY_VERIFY(f.window->configFlow()->signInDialog() != nullptr);
        QVERIFY(f.signIn());
        QCOMPARE(f.field("MACEdit"), macOf(2));
    }

    void loadedCopyOfALiveDeviceIsNotConfigured()
    {
        const QString path = dir.filePath("copy.json");
        Fixture f;
        f.reply(1);
        jsonfile::setNextFileName(path);
        f.window->findChild<QPushButton*>("reserveBotton")->click();
        // The name is set again because it serves only the next save or load, and the save above
        // has used it.
        jsonfile::setNextFileName(path);
        f.window->findChild<QPushButton*>("loadBotton")->click();
        // The loaded copy is a row of its own and is not merged with the live device of the same
        // MAC.
        QCOMPARE(f.table->rowCount(), 2);
        f.click(1); // the loaded copy, whose MAC is live
        ModalAnswerer answerer;
        f.request();
        QCOMPARE(answerer.count(), 1);
        QVERIFY2(answerer.boxes().at(0).text.contains("loaded from a file"), qPrintable(answerer.boxes().at(0).text));
        // The refusal comes at the request, so no credentials are ever asked for.
        QCOMPARE(f.window->configFlow()->signInDialog(), nullptr);
        QVERIFY(!f.form->isVisible());
    }

    void deviceWithoutAMacOfItsOwnIsNotConfigured_data()
    {
        // An odd first octet marks a group address, which covers both FF and 01; all zeros has no
        // such bit and needs a row of its own.
        QTest::addColumn<QString>("mac");
        QTest::newRow("broadcast") << "FF:FF:FF:FF:FF:FF";
        QTest::newRow("all zeros") << "00:00:00:00:00:00";
        QTest::newRow("multicast") << "01:00:5E:00:00:01";
    }
    void deviceWithoutAMacOfItsOwnIsNotConfigured()
    {
        QFETCH(QString, mac);
        Fixture f;
        cmd_info info = makeInfo(1);
        const MacAddress group = parseMac(mac);
        std::copy(group.begin(), group.end(), info.mac);
        f.replyInfo(info);
        QCOMPARE(f.table->rowCount(), 1); // listed like any device
        f.click(0);
        ModalAnswerer answerer;
        f.request();
        QCOMPARE(answerer.count(), 1);
        QVERIFY2(answerer.boxes().at(0).text.contains("does not name a single device"),
                 qPrintable(answerer.boxes().at(0).text));
        QCOMPARE(f.window->configFlow()->signInDialog(), nullptr);

        // And should a frame for it reach the senders all the same, nothing goes out.
        QByteArray frame = buildShortCommand(QByteArray(59, '\0'), wire::kOpReboot, group, true);
        QString error;
        // The frame goes straight to the sender, past the window's check, to show that the sender
        // refuses by itself. The error must name the MAC.
        QCOMPARE(sendCommand(f.agg->registry(), frame, wire::kShortFrame, CaptureHandle(), 0, &error),
                 SendResult::Refused);
        QVERIFY(error.contains(mac));
    }

    void removedRowLeavesNothingChosen()
    {
        Fixture f;
        f.reply(1);
        f.reply(2);
        f.click(1);
        // Only device 1 answers, so the chosen row is removed before any request is made.
        f.silenceAllBut({1});
        // Device 2 comes back as a new row; the choice went with its old one.
        f.reply(2);
        ModalAnswerer answerer;
        f.request();
        QCOMPARE(answerer.count(), 1);
        // Although a device with the same MAC is listed again, the choice is not restored from the
        // MAC; the user has to select the row anew.
        QCOMPARE(answerer.boxes().at(0).text, QStringLiteral("Please select a row first"));
    }

private:
    // Returns the address by value for use inside expressions. The leading :: in the call reaches
    // the global function; without it the name would find this member.
    static MacAddress parseMac(const QString& text)
    {
        MacAddress mac{};
        ::parseMac(text, mac);
        return mac;
    }

    // Shared by all tests of the class, so each test that saves uses a file name of its own.
    QTemporaryDir dir;
};

QTEST_MAIN(TestChosenDevice)
#include "test_chosendevice.moc"
