// SPDX-License-Identifier: GPL-3.0-or-later
// The window for daily use: the user's choice of adapters (kept between runs), a device's web page,
// where and since when a device answers (row tooltips), and all of it from the keyboard. Replies and
// the clock are the test's; the test runs in a network namespace of its own.
#include "adapterdialog.h"
#include "devicetable.h"
#include "listdata.h"
#include "mainwindow.h"
#include "outcometext.h"
#include "replies.h"
#include "rowtooltip.h"
#include "startup.h"
#include "udppacket.h"
#include "windowfixture.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <functional>

namespace {

// Drives the main window through a fixture and checks what it shows, what its engine leaves out
// and what its menu offers. A test that needs a window builds a Fixture, can feed it replies made
// by makeInfo(n), and moves clockMs by hand, so rows, ages and outcomes follow from the numbers in
// the test. Keys reach the adapter dialog through openAdapters() and the popup menu through
// withMenu(). The settings file under m_config is shared between the tests: initTestCase() must
// redirect it before the first window is made, and the adapters chosen in one Fixture are read
// back by the next.
AdapterInfo adapter(const QString& name, const QString& address)
{
    AdapterInfo info;
    info.name = name;
    info.address = address;
    return info;
}

// Runs `action`, which opens a popup menu and waits in it, and hands the menu to `inspect` while it
// is open; the menu is closed afterwards.
void withMenu(const std::function<void()>& action, const std::function<void(QMenu*)>& inspect)
{
    // Both locals are captured by reference in the timer's lambda. That holds because the timer is
    // a local too and stops with this function, so the lambda cannot run after they are gone.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    // The popup runs its own event loop inside action(), so code after that call cannot see the
    // menu open. The timer still fires in that inner loop, every 20 ms, which is what lets the
    // menu be found and inspected.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Too early: no popup yet, or one that is not on screen. The timer keeps running and looks
        // again 20 ms later.
        if (!menu || !menu->isVisible())
            return;
        // Stopped before inspect runs, so that an inspect which processes events cannot be entered
        // a second time.
        poll.stop();
        seen = true;
        inspect(menu);
        menu->close();
    });
    poll.start();
    // Returns once the lambda has closed the menu. If the menu opens without blocking, the wait
    // below gives the timer up to 3 s to find it.
    action();
    QTRY_VERIFY_WITH_TIMEOUT(seen, 3000);
}

// Matches the whole text exactly and returns null when no entry has it, so a caller must check the
// result before using it.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Gives one string per row, in list order: the adapter's name with "+" if its box is checked and
// "-" otherwise, for example "usb0-". One comparison then covers names, order and check marks.
QStringList states(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        out << item->text(AdapterDialog::NameColumn) + (item->checkState(0) == Qt::Checked ? "+" : "-");
    }
    return out;
}

// Extends the shared fixture with a window that is really exposed and can be made active, which
// the keyboard tests depend on.
class Fixture : public WindowFixture {
public:
    Fixture() : WindowFixture(100000)
    {
        // A fixed size, set before the window is waited for, keeps the geometry that the tests map
        // positions from independent of the window's default size.
        window->resize(900, 560);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        activate(window.get());
    }
    // Shortcuts answer in the active window only.
    static void activate(QWidget* widget)
    {
        QApplication::setActiveWindow(widget);
        QVERIFY(QTest::qWaitForWindowActive(widget));
    }
    // Opens the dialog with Ctrl+Shift+A, as a user would, and returns while it is still open, or
    // null if none appeared. The dialog is found by type among the window's children, so an
    // earlier one must be gone before this is called again.
    AdapterDialog* openAdapters()
    {
        activate(window.get());
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        auto* dialog = window->findChild<AdapterDialog*>();
        // The modifiers' releases went to the window behind the modal dialog, which does not take
        // them: let go of them where they are heard, or Shift stays held for the next test.
        if (dialog) {
            QTest::keyRelease(dialog, Qt::Key_Control);
            QTest::keyRelease(dialog, Qt::Key_Shift);
        }
        return dialog;
    }
    // Reads the label that names the adapters in use. The text is empty while no adapter on offer
    // is left out.
    QString scope() const { return window->findChild<QLabel*>("discoveryScope")->text(); }
};

} // namespace

// The slots run in the order they are declared and use one settings file. The first test leaves
// usb0 excluded in it, which does not disturb the later ones: the only other adapter lister offers
// qscf0 and qscg0.
class TestDailyUse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The expected texts below are the English ones, so the catalogue has to be in place
        // before a window is built.
        installEnglishCatalogue(*QCoreApplication::instance());
        // The adapter choice is kept in a settings file of this test's own.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // Proves that the redirection took effect. Without this check, the tests could read and
        // overwrite the adapter choice of the user who runs them.
        QVERIFY(QSettings("Quillscope", "quillscope").fileName().startsWith(m_config.path()));
    }

    void adapterChoiceIsKeptAndNewAdaptersTakePart()
    {
        {
            Fixture f;
            // This one reply arrives on the first adapter, which is why the dialog later counts 1
            // device on qscf0 and "none" on usb0.
            f.reply(makeInfo(1));
            f.agg->setAdapterLister([] {
                return QVector<AdapterInfo>{adapter("qscf0", "192.0.2.1"), adapter("usb0", "198.51.100.1"),
                                            adapter("eth9", QString())};
            });
            QCOMPARE(f.scope(), QString());
            // A QPointer turns null when the dialog is deleted, so the test can wait for the
            // closed dialog to disappear without touching freed memory.
            QPointer<AdapterDialog> dialog = f.openAdapters();
            QVERIFY(dialog && dialog->isVisible());
            QTreeWidget* list = dialog->list();
            // By default every adapter takes part; each shows its address and the devices on it.
            QCOMPARE(states(list), QStringList({"qscf0+", "usb0+", "eth9+"}));
            QCOMPARE(list->topLevelItem(0)->text(AdapterDialog::AddressColumn), QStringLiteral("192.0.2.1"));
            QCOMPARE(list->topLevelItem(0)->text(AdapterDialog::DevicesColumn), QStringLiteral("1"));
            QCOMPARE(list->topLevelItem(1)->text(AdapterDialog::DevicesColumn), QStringLiteral("none"));
            QCOMPARE(list->topLevelItem(2)->text(AdapterDialog::AddressColumn), QStringLiteral("none"));
            // Fault: the dialog opened too narrow for its header ("Devices answering" cut, a scroll bar).
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(!list->horizontalScrollBar()->isVisible());
            for (int column = 0; column < list->columnCount(); ++column) {
                // The right edge of the column in viewport coordinates: where it starts plus its
                // width. It must not pass the viewport's width, or the header would be cut.
                const int right = list->header()->sectionViewportPosition(column) + list->header()->sectionSize(column);
                QVERIFY2(right <= list->viewport()->width(), qPrintable(list->headerItem()->text(column)));
                // Strictly wider than the text, since a section that only just equals the text's
                // width leaves no room for the header's margins.
                QVERIFY(list->header()->sectionSize(column) >
                        list->header()->fontMetrics().horizontalAdvance(list->headerItem()->text(column)));
            }
            list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            // Return is the dialog's OK.
            QTest::keyClick(list, Qt::Key_Return);
            QTRY_VERIFY(!dialog);
            QCOMPARE(f.agg->engine()->excludedAdapters(), QStringList{"usb0"});
            // eth9 has no address and is still named: what counts here is the user's choice, not
            // whether the adapter has an address.
            QCOMPARE(f.scope(), QStringLiteral("Discovery on qscf0, eth9 only"));
            QVERIFY(f.window->findChild<QLabel*>("discoveryScope")->isVisible());
        }
        {
            // The next run: the engine leaves usb0 out from its first pass, and a new adapter takes part.
            Fixture f;
            // Read before a lister is set, so the exclusion can only have come from the settings
            // file.
            QCOMPARE(f.agg->engine()->excludedAdapters(), QStringList{"usb0"});
            f.agg->setAdapterLister([] {
                return QVector<AdapterInfo>{adapter("qscf0", "192.0.2.1"), adapter("usb0", "198.51.100.1"),
                                            adapter("usb1", "203.0.113.1")};
            });
            // What is kept is the names left out, not the names chosen. That is why usb1, unknown
            // to the earlier run, takes part without being asked about.
            QCOMPARE(f.scope(), QStringLiteral("Discovery on qscf0, usb1 only"));
            QPointer<AdapterDialog> dialog = f.openAdapters();
            QVERIFY(dialog);
            QCOMPARE(states(dialog->list()), QStringList({"qscf0+", "usb0-", "usb1+"}));
            // Escape changes nothing.
            dialog->list()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            QTest::keyClick(dialog->list(), Qt::Key_Escape);
            // Besides proving that Escape closes the dialog, this wait is needed for the next
            // openAdapters(), which could otherwise find the old dialog.
            QTRY_VERIFY(!dialog);
            QCOMPARE(f.agg->engine()->excludedAdapters(), QStringList{"usb0"});

            // usb0 unplugged: a choice made without it keeps it left out.
            f.agg->setAdapterLister([] { return QVector<AdapterInfo>{adapter("qscf0", "192.0.2.1")}; });
            dialog = f.openAdapters();
            QVERIFY(dialog);
            QCOMPARE(states(dialog->list()), QStringList({"qscf0+"}));
            dialog->accept();
            // The dialog could not show usb0, so accepting it says nothing about usb0, and the
            // earlier exclusion has to survive.
            QCOMPARE(f.agg->engine()->excludedAdapters(), QStringList{"usb0"});
            // usb0 is still excluded but not on offer. The label compares the choice with the
            // adapters present, and none of those is left out.
            QCOMPARE(f.scope(), QString());
            QVERIFY(!f.window->findChild<QLabel*>("discoveryScope")->isVisible());
        }
    }

    void devicesOfAnAdapterLeftOutLeaveAtOnce()
    {
        // Fault: the devices of an adapter just left out stayed listed 12-14 s, until they counted as
        // silent, and a command pending on one waited for a read-back that could not come.
        Fixture f;
        f.agg->setAdapterLister([] {
            return QVector<AdapterInfo>{adapter("qscf0", "192.0.2.1"), adapter("qscg0", "198.51.100.1")};
        });
        // The second argument picks the adapter: 0 is qscf0 and 1 is qscg0. Devices 2 and 3
        // therefore sit on the adapter about to be left out, with 1 and 4 around them in the list.
        f.reply(makeInfo(1), 0);
        f.reply(makeInfo(2), 1);
        f.reply(makeInfo(3), 1);
        f.reply(makeInfo(4), 0);
        QCOMPARE(f.table->rowCount(), 4);
        QList<CommandOutcome> outcomes;
        QObject::connect(&f.agg->registry().commands(), &CommandTracker::settled,
                         [&](const CommandOutcome& outcome) { outcomes << outcome; });
        const cmd_info two = makeInfo(2);
        MacAddress mac{};
        std::copy(std::begin(two.mac), std::end(two.mac), mac.begin());
        // A command is put straight into the tracker for device 2. The test's clock does not move
        // afterwards, so the outcome checked below comes from the adapter choice and not from a
        // time limit.
        f.agg->registry().commands().track(CommandKind::Reboot, mac, settingsOf(two), DeviceSettings(), f.clockMs,
                                           60000, f.clockMs);
        // The first list holds the adapters on offer, the second those to leave out. Rows, status
        // text and outcome are checked straight afterwards, with no event loop run in between, so
        // all of it must happen within this call.
        f.agg->chooseAdapters({"qscf0", "qscg0"}, {"qscg0"});
        QCOMPARE(f.table->rowCount(), 2);
        QCOMPARE(f.window->deviceTable()->macAt(0), macOf(1));
        QCOMPARE(f.window->deviceTable()->macAt(1), macOf(4));
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Discovery stopped on qscg0: 2 devices left the list."));
        // Device 3 left the list as well, but no command was pending on it, so there is one
        // outcome and not two.
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, CommandResult::LeftOut);
        QCOMPARE(CommandText::result(outcomes.first()),
                 QStringLiteral("not confirmed: discovery stopped on that adapter"));
        QVERIFY(!f.agg->registry().commands().hasPending());
        // Lets qscg0 take part again. The choice is saved, and the fixtures of the tests that
        // follow would otherwise start with that adapter left out.
        f.agg->chooseAdapters({"qscf0", "qscg0"}, {});
    }

    void openWebPage_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("netmask");
        QTest::addColumn<QString>("url");
        // The length 4 is given because the addresses contain zero bytes: built from the literal
        // alone, the array would end at the first one and hold a single byte.
        QTest::newRow("host") << QByteArray("\xC0\x00\x02\x0A", 4) << QByteArray("\xFF\xFF\xFF\x00", 4)
                              << "http://192.0.2.10/";
        // With the mask FF FF FF 00 the last byte is the host part. 00 there names the network and
        // FF, in the next row, is the broadcast address, so neither is a page to open.
        QTest::newRow("network address") << QByteArray("\xC0\x00\x02\x00", 4) << QByteArray("\xFF\xFF\xFF\x00", 4)
                                         << QString();
        QTest::newRow("broadcast address")
            << QByteArray("\xC0\x00\x02\xFF", 4) << QByteArray("\xFF\xFF\xFF\x00", 4) << QString();
        // Four zero bytes, not an empty array: this device did answer, so it takes the menu path
        // of the test. Only the row "loaded row" is empty and takes the other branch.
        QTest::newRow("no address") << QByteArray(4, '\0') << QByteArray(4, '\0') << QString();
        QTest::newRow("multicast") << QByteArray("\xE0\x00\x00\x05", 4) << QByteArray("\xFF\xFF\xFF\x00", 4)
                                   << QString();
        QTest::newRow("loaded row") << QByteArray() << QByteArray() << QString();
    }

    void openWebPage()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, netmask);
        QFETCH(QString, url);
        Fixture f;
        QList<QUrl> opened;
        // Replaces the real opener, so that no browser starts and each requested page is recorded
        // instead.
        f.window->setUrlOpener([&](const QUrl& page) {
            opened << page;
            return true;
        });
        if (address.isEmpty()) {
            // A loaded row cannot be chosen, so it has no menu; its page is none either.
            const QJsonObject loaded{{"MAC", "02:00:00:00:09:09"}};
            QCOMPARE(f.window->deviceTable()->appendLoaded(QJsonArray{loaded}), 1);
            QCOMPARE(f.window->devicePage(0), QUrl());
            return;
        }
        cmd_info info = makeInfo(5);
        std::memcpy(info.ip, address.constData(), 4);
        std::memcpy(info.netmask, netmask.constData(), 4);
        f.reply(info);
        const int row = f.window->deviceTable()->rowOf(macOf(5));
        QCOMPARE(f.window->devicePage(row), QUrl(url));
        f.table->setFocus();
        f.table->setCurrentCell(row, 1);
        f.table->selectRow(row);
        QAction* open = nullptr;
        bool enabled = false;
        withMenu([&] { QTest::keyClick(f.table, Qt::Key_F10, Qt::ShiftModifier); },
                 [&](QMenu* menu) {
                     open = actionNamed(menu, QStringLiteral("Open web page"));
                     // Read while the menu is up, because this is the state the user would see.
                     enabled = open && open->isEnabled();
                 });
        QVERIFY(open);
        QCOMPARE(enabled, !url.isEmpty());
        // Triggered only after withMenu() has closed the menu, so the action must outlive the
        // popup it was shown in.
        if (enabled)
            open->trigger();
        // Checks both directions: exactly one page opened where there is an address to open, and
        // none where the entry was disabled.
        QCOMPARE(opened, url.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(url)});
    }

    void menuFromTheKeyboardOpensOnTheCurrentRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    }

    void menuFromTheKeyboardOpensOnTheCurrentRow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        for (int n = 1; n <= 3; ++n)
            f.reply(makeInfo(n));
        f.table->setFocus();
        // The keyboard moved to the third row without choosing it.
        f.table->selectionModel()->setCurrentIndex(f.table->model()->index(2, 1), QItemSelectionModel::NoUpdate);
        // Makes sure the row is only current, not selected. Otherwise the selection check at the
        // end would pass without the menu having done anything.
        QVERIFY(f.table->selectedItems().isEmpty());
        QStringList texts;
        QRect menuAt;
        withMenu([&] { QTest::keyClick(f.table, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); },
                 [&](QMenu* menu) {
                     for (QAction* action : menu->actions())
                         texts << action->text();
                     // Taken while the menu is open and compared later, when it has been closed.
                     menuAt = menu->geometry();
                 });
        // The empty string stands for the separator, whose action has no text. It divides the
        // entries for the row from those for the whole window.
        QCOMPARE(texts, QStringList({"modify allocation", "Open web page", "History\u2026", QString(), "Adapters\u2026",
                                     "Changes\u2026", "Keep history"}));
        QVERIFY(f.table->selectionModel()->isRowSelected(2, QModelIndex()));
        // Opened at the row it acts on.
        const QRect rowRect = f.table->visualRect(f.table->model()->index(2, 0));
        // The expected corner is the middle of the row's first cell. visualRect() is relative to
        // the viewport, while the menu's geometry is in screen coordinates, hence the mapping.
        QCOMPARE(menuAt.topLeft(), f.table->viewport()->mapToGlobal(rowRect.center()));
    }

    void rowToolTipSaysWhereAndSinceWhen()
    {
        Fixture f;
        // The first reply comes at 10000, the last at 99000, and the tooltip is read at 100000. So
        // the device was first seen 90 s ago, shown as 1 min 30 s, and last answered 1 s ago.
        f.clockMs = 10000;
        f.reply(makeInfo(7));
        f.clockMs = 99000;
        f.reply(makeInfo(7));
        f.clockMs = 100000;
        const int row = f.window->deviceTable()->rowOf(macOf(7));
        QStringList lines = f.window->rowToolTip()->textFor(row).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("Adapter: qscf0"));
        // Only the form of the date is checked, because it comes from the machine's real time. The
        // age comes from the test's clock and is checked exactly.
        QVERIFY2(QRegularExpression(R"(^First seen: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(1 min 30 s ago\)$)")
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith("Last answered: ") && lines.at(2).endsWith(" (1 s ago)"),
                 qPrintable(lines.at(2)));
        QCOMPARE(lines.at(3), QStringLiteral("Fell silent and came back: 0 times"));

        // Shown for a name cell; the IP cell keeps the tooltip of its address marks. Asked for again
        // while it is not shown: a tooltip hides when focus or activation changes, and on a busy
        // machine the window may still be taking them.
        const QRect nameCell = f.table->visualRect(f.table->model()->index(row, 1));
        // The help event is sent by hand, so the test depends neither on the mouse pointer nor on
        // the hover delay.
        QHelpEvent onName(QEvent::ToolTip, nameCell.center(), f.table->viewport()->mapToGlobal(nameCell.center()));
        QTRY_COMPARE((QApplication::sendEvent(f.table->viewport(), &onName), QToolTip::text()), lines.join('\n'));
        QToolTip::hideText();
        // The row tooltip must be gone first, or its leftover text would be taken for the answer
        // of the IP cell.
        QTRY_VERIFY(QToolTip::text().isEmpty());
        const QRect ipCell = f.table->visualRect(f.table->model()->index(row, DeviceTable::kIpColumn));
        QHelpEvent onIp(QEvent::ToolTip, ipCell.center(), f.table->viewport()->mapToGlobal(ipCell.center()));
        QApplication::sendEvent(f.table->viewport(), &onIp);
        QTest::qWait(50);
        QVERIFY(!QToolTip::text().startsWith("Adapter:"));

        // Silent long enough to leave the list, then back: the same device, first seen as before.
        f.clockMs = 107000;
        // Run by hand to look at the moved clock at once. The last answer was at 99000, so at
        // 107000 the device has been silent for 8 s and its row is removed.
        f.agg->watchTick();
        QCOMPARE(f.window->deviceTable()->rowOf(macOf(7)), -1);
        f.clockMs = 108000;
        f.reply(makeInfo(7));
        lines = f.window->rowToolTip()->textFor(f.window->deviceTable()->rowOf(macOf(7))).split('\n');
        // 108000 less the first reply at 10000 is 98 s, or 1 min 38 s. A first-seen time reset by
        // the return would give 0 s here.
        QVERIFY2(lines.at(1).endsWith("(1 min 38 s ago)"), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).endsWith("(0 s ago)"), qPrintable(lines.at(2)));
        QCOMPARE(lines.at(3), QStringLiteral("Fell silent and came back: 1 times"));
    }

    void ages_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("text");
        // One millisecond short of a minute still reads 59 s: ages are cut down, not rounded. In
        // the same way the hours row drops its 59 s and shows 2 h 5 min.
        QTest::newRow("seconds") << qint64(59999) << "(59 s ago)";
        QTest::newRow("minutes") << qint64(60000) << "(1 min 0 s ago)";
        QTest::newRow("hours") << qint64(2 * 3600000 + 5 * 60000 + 59000) << "(2 h 5 min ago)";
    }

    void ages()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, text);
        device_entry entry;
        entry.firstSeenMs = 1000000000 - ageMs;
        // Equal to the "now" passed below, so the last answer is 0 s old and its printed time must
        // be exactly the given wall time.
        entry.capturedMs = 1000000000;
        const QDateTime wall(QDate(2026, 12, 16), QTime(10, 0, 0));
        const QStringList lines = RowToolTip::describe(entry, "eth1", 1000000000, wall).split('\n');
        QVERIFY2(lines.at(1).endsWith(text), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("Last answered: 2026-12-16 10:00:00 (0 s ago)"));
    }

    void buttonsHaveNamesInBothCatalogues()
    {
        Fixture f;
        // Object names, in the same order as the expected texts further down; the two lists have
        // to be changed together.
        const QStringList names{"toolButton_2", "stop_startBotton", "firstBotton",
                                "upBotton",     "nextBotton",       "endBotton"};
        QStringList said;
        for (const QString& name : names) {
            auto* button = f.window->findChild<QAbstractButton*>(name);
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(name));
            QCOMPARE(button->toolTip(), button->accessibleName());
            said << button->accessibleName();
        }
        QCOMPARE(said, QStringList({"Refresh the list", "Stop discovery", "First page", "Previous page", "Next page",
                                    "Last page"}));
        // The run button says what a press does now.
        auto* run = f.window->findChild<QToolButton*>("stop_startBotton");
        // Discovery is running when the window opens, so the first click stops it and the second
        // starts it again. The name has to change with each click.
        run->click();
        QCOMPARE(run->accessibleName(), QStringLiteral("Start discovery"));
        run->click();
        QCOMPARE(run->accessibleName(), QStringLiteral("Stop discovery"));

        QTranslator chinese;
        QVERIFY(chinese.load(QStringLiteral(":/chinese.qm")));
        for (const QString& text : said + QStringList{"Start discovery", "Open web page", "Adapters\u2026"}) {
            // The translator is asked directly and not installed, so the window stays English. An
            // empty result means the entry is missing, and one equal to the source means it was
            // left untranslated.
            const QString translated = chinese.translate("MainWindow", text.toUtf8().constData());
            QVERIFY2(!translated.isEmpty() && translated != text, qPrintable(text));
        }
    }

private:
    // A member, so that the directory exists for the whole run and is removed when the test object
    // is destroyed.
    QTemporaryDir m_config;
};

QTEST_MAIN(TestDailyUse)
#include "test_dailyuse.moc"
