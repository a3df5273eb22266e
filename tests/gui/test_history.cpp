// SPDX-License-Identifier: GPL-3.0-or-later
// What the window keeps in history and shows of it: "Changes…" with its filter and export,
// "History…" of one device with "Put back…", the first sighting that survives a restart, and
// the switch that turns history off.
#include "configflow.h"
#include "devicetable.h"
#include "form.h"
#include "guisupport.h"
#include "history.h"
#include "historydialog.h"
#include "historystore.h"
#include "password.h"
#include "replies.h"
#include "rowtooltip.h"
#include "startup.h"
#include "windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

class Fixture : public WindowFixture {
public:
    QString file() const { return historyDir.filePath(QStringLiteral("history.sqlite")); }
    History* history() const { return agg->history(); }

    // Events in the file, as another process reads them.
    QVector<HistoryEvent> stored(const HistoryFilter& filter = {}) const
    {
        HistoryStore store;
        return store.openToRead(file(), nullptr) ? store.query(filter) : QVector<HistoryEvent>();
    }
    // The kinds of the events in the file, once it has at least `events` of them (or a while passed).
    QStringList storedKinds(int events)
    {
        (void)QTest::qWaitFor([&] { return stored().size() >= events; }, 5000);
        QStringList kinds;
        for (const HistoryEvent& e : stored())
            kinds << e.kind;
        return kinds;
    }

    QAction* action(const QString& text) const
    {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    HistoryDialog* openDialog(const QString& mac)
    {
        for (HistoryDialog* old : window->findChildren<HistoryDialog*>())
            delete old;
        window->openHistory(mac);
        auto* dialog = window->findChild<HistoryDialog*>();
        if (dialog)
            QSignalSpy(dialog, &HistoryDialog::shown).wait(5000);
        return dialog;
    }
    bool signIn()
    {
        password* dialog = window->configFlow()->signInDialog();
        if (!dialog || !dialog->isVisible())
            return false;
        dialog->findChild<QLineEdit*>("NameEdit")->setText("admin");
        dialog->findChild<QLineEdit*>("passWordEdit")->setText("pw");
        dialog->findChild<QPushButton*>("login")->click();
        return true;
    }
};

QStringList kindsShown(HistoryDialog* dialog)
{
    QStringList kinds;
    auto* list = dialog->findChild<QTreeWidget*>("eventList");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        kinds << list->topLevelItem(i)->text(3);
    return kinds;
}

// A command that applied, as another face would have written it.
HistoryEvent appliedSet(int n, const QString& action = QStringLiteral("set"))
{
    HistoryEvent e;
    e.time = QDateTime::currentDateTimeUtc();
    e.mac = macOf(n);
    e.adapter = "qscf0";
    e.kind = "command";
    e.action = action;
    e.reason = "applied";
    e.text = "now answers with the new settings";
    e.face = "cli";
    e.user = "tester";
    e.host = "bench";
    e.before = QJsonObject{{"ip", "192.0.2.40"},
                           {"netmask", "255.255.0.0"},
                           {"gateway", "192.0.2.1"},
                           {"name", "old-name"},
                           {"mode", "Static IP"}};
    e.sent = QJsonObject{{"ip", QStringLiteral("192.0.2.%1").arg(n)}};
    return e;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installEnglishCatalogue(*QCoreApplication::instance());
        if (!dummyCapture())
            QSKIP("needs root in a private network namespace for a test link");
        QVERIFY(dir.isValid());
    }

    void changesShowWhatTheWindowSaw()
    {
        Fixture f;
        QVERIFY(f.history());
        f.reply(makeInfo(3));
        f.reply(makeInfo(4));
        // Repeats write nothing; a new address writes one change.
        for (int i = 0; i < 5; ++i) {
            f.clockMs += 1100;
            f.reply(makeInfo(3));
        }
        cmd_info moved = makeInfo(4);
        moved.ip[3] = 99;
        f.reply(moved);
        QCOMPARE(f.storedKinds(3), QStringList({"appeared", "appeared", "changed"}));

        HistoryDialog* dialog = f.openDialog(QString());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Changes"));
        QCOMPARE(kindsShown(dialog), QStringList({"changed", "appeared", "appeared"}));
        auto* list = dialog->findChild<QTreeWidget*>("eventList");
        QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("ip 192.0.2.4 \u2192 192.0.2.99"));
        QCOMPARE(dialog->findChild<QLabel*>("countLabel")->text(), QStringLiteral("3 events."));

        // Filters: by kind, then by MAC.
        auto* kind = dialog->findChild<QComboBox*>("kindBox");
        kind->setCurrentIndex(kind->findData("appeared"));
        QVERIFY(QSignalSpy(dialog, &HistoryDialog::shown).wait(3000));
        QCOMPARE(kindsShown(dialog), QStringList({"appeared", "appeared"}));
        dialog->findChild<QLineEdit*>("macFilter")->setText(macOf(4).toLower());
        QVERIFY(QSignalSpy(dialog, &HistoryDialog::shown).wait(3000));
        QCOMPARE(kindsShown(dialog), QStringList({"appeared"}));
        QCOMPARE(list->topLevelItem(0)->text(1), macOf(4));

        // Export: what is shown, as CSV.
        QSignalSpy said(dialog, &HistoryDialog::said);
        const QString csv = dir.filePath("changes.csv");
        HistoryDialog::setNextFileName(csv);
        dialog->findChild<QPushButton*>("exportButton")->click();
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().first().toString(), QStringLiteral("Exported 1 event to %1.").arg(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).contains(macOf(4).toLatin1()) && lines.at(1).contains(",appeared,"));
        // Never a credential, though every reply carries them.
        QVERIFY(!lines.at(1).contains("\"pw\""));
    }

    void putBackOpensTheDialogWithTheValuesBefore()
    {
        Fixture f;
        f.reply(makeInfo(3));
        f.reply(makeInfo(2));
        QCOMPARE(f.storedKinds(2), QStringList({"appeared", "appeared"}));
        {
            // What the command line did meanwhile, in the same file.
            HistoryStore store;
            QVERIFY(store.open(f.file(), nullptr));
            QVector<HistoryEvent> events{appliedSet(2, "reboot"), appliedSet(2)};
            QVERIFY(store.write(events, {}).ok);
        }
        HistoryDialog* dialog = f.openDialog(macOf(2));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("History of %1").arg(macOf(2)));
        QCOMPARE(kindsShown(dialog), QStringList({"command", "command", "appeared"}));
        auto* list = dialog->findChild<QTreeWidget*>("eventList");
        auto* putBack = dialog->findChild<QPushButton*>("putBackButton");
        // A reboot changed nothing to put back.
        list->setCurrentItem(list->topLevelItem(1));
        QVERIFY(!putBack->isEnabled());
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(putBack->isEnabled());
        putBack->click();
        QTRY_VERIFY(f.window->configFlow()->signInDialog() != nullptr);
        QVERIFY(f.signIn());
        Form* form = f.agg->configurationDialog();
        QTRY_VERIFY(form->isVisible());
        QCOMPARE(form->findChild<QLineEdit*>("MACEdit")->text(), macOf(2));
        QCOMPARE(form->findChild<QLineEdit*>("ipEdit")->text(), QStringLiteral("192.0.2.40"));
        QCOMPARE(form->findChild<QLineEdit*>("NetMaskEdit")->text(), QStringLiteral("255.255.0.0"));
        QCOMPARE(form->findChild<QLineEdit*>("GateWayEdit")->text(), QStringLiteral("192.0.2.1"));
        QCOMPARE(form->findChild<QLineEdit*>("name")->text(), QStringLiteral("old-name"));
        form->close();
    }

    void firstSeenSurvivesARestart()
    {
        Fixture f;
        {
            HistoryStore store;
            QVERIFY(store.open(f.file(), nullptr));
            const qint64 then = QDateTime::currentMSecsSinceEpoch() - (3 * 86400 + 5 * 3600 + 60) * 1000LL;
            QVector<HistoryEvent> none;
            QVERIFY(store.write(none, {Sighting{macOf(7), "qscf0", then, then + 1000}}).ok);
        }
        // The window opened before the file was written: a new one reads it.
        f.window.reset();
        f.window = std::make_unique<MainWindow>();
        f.agg = f.window->aggregator();
        f.agg->setClock([&f] { return f.clockMs; });
        f.reply(makeInfo(7));
        const int row = f.window->deviceTable()->rowOf(macOf(7));
        QTRY_VERIFY(f.window->rowToolTip()->textFor(row).contains("(3 d 5 h ago)"));
        f.reply(makeInfo(8));
        const QString fresh = f.window->rowToolTip()->textFor(f.window->deviceTable()->rowOf(macOf(8)));
        QVERIFY2(fresh.contains("(0 s ago)"), qPrintable(fresh));
    }

    void historyCanBeTurnedOff()
    {
        Fixture f;
        QAction* keep = f.action("Keep history");
        QVERIFY(keep);
        f.reply(makeInfo(3));
        QCOMPARE(f.storedKinds(1), QStringList({"appeared"}));
        keep->setChecked(false);
        QVERIFY(!f.history());
        QVERIFY(!f.action("Changes\u2026")->isEnabled());
        f.reply(makeInfo(2));
        QTest::qWait(300);
        QCOMPARE(f.stored().size(), 1);
        keep->setChecked(true);
        QVERIFY(f.history());
        f.reply(makeInfo(5));
        // Fault: what the window saw while history was off stayed a hole. Taken up again, the devices
        // that answer are judged against the file: the one it never knew appeared.
        QCOMPARE(f.storedKinds(3), QStringList({"appeared", "appeared", "appeared"}));
        QCOMPARE(f.stored().at(1).mac, macOf(2));
    }

    void aChangeWhileHistoryWasOffIsOneChangeFromWhatTheFileKnew()
    {
        // Fault: a device that changed its address while history was off was not written when it was
        // turned on, and its next change carried a "before" the file never had.
        Fixture f;
        QAction* keep = f.action("Keep history");
        f.reply(makeInfo(3));
        QCOMPARE(f.storedKinds(1), QStringList({"appeared"}));
        keep->setChecked(false);
        cmd_info moved = makeInfo(3);
        moved.ip[3] = 120;
        f.reply(moved);
        keep->setChecked(true);
        QCOMPARE(f.storedKinds(2), QStringList({"appeared", "changed"}));
        QCOMPARE(f.stored().at(1).before, QJsonObject({{"ip", "192.0.2.3"}}));
        QCOMPARE(f.stored().at(1).after, QJsonObject({{"ip", "192.0.2.120"}}));
        moved.ip[3] = 20;
        f.reply(moved);
        QCOMPARE(f.storedKinds(3), QStringList({"appeared", "changed", "changed"}));
        QCOMPARE(f.stored().at(2).before, QJsonObject({{"ip", "192.0.2.120"}}));
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestHistory)
#include "test_history.moc"
