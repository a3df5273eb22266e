// SPDX-License-Identifier: GPL-3.0-or-later
// Every file the program writes is a plan it reads: each writer (list in CSV, JSON and JSON lines,
// the reports of sets, reboots and restores in JSON and CSV, the window's device list in both
// languages, the batch dialog's plan and report) against the reader and the planning that apply
// runs, over devices that try them: a DHCP device whose lease moves, a name that fills its field, a
// name that is not UTF-8, Chinese names, and a file of a single row. What a file describes as it is
// plans nothing; what did not confirm plans exactly that again.
#include "batchdialog.h"
#include "changerun.h"
#include "devicetable.h"
#include "guisupport.h"
#include "listdata.h"
#include "mainwindow.h"
#include "planfile.h"
#include "planschema.h"
#include "replies.h"
#include "startup.h"
#include "windowfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cstring>

namespace {

const QByteArray kFullName(64, 'F');
const QByteArray kGbkName("\xbd\xbb\xbb\xbb\xbb\xfa");
const QByteArray kChineseName = QStringLiteral("核心交换机").toUtf8();

// The devices of every test: n=1 DHCP, 2 a name that fills its field, 3 a name in GBK, 4 and 5
// Chinese names.
cmd_info device(int n)
{
    QByteArray name;
    switch (n) {
    case 1:
        name = "lease";
        break;
    case 2:
        name = kFullName;
        break;
    case 3:
        name = kGbkName;
        break;
    case 4:
        name = kChineseName;
        break;
    default:
        name = QStringLiteral("机柜-%1").arg(n).toUtf8();
        break;
    }
    cmd_info info = makeInfo(n, name, n == 1 ? 1 : 0);
    info.ip[3] = quint8(20 + n);
    return info;
}

MacAddress deviceMac(int n)
{
    return MacAddress{0x02, 0, 0, 0, 0, quint8(n)};
}

class Fixture : public WindowFixture {
public:
    Fixture()
    {
        for (int n = 1; n <= 5; ++n)
            reply(device(n));
    }
    // The list's rows, as list writes them, in table order.
    QVector<planschema::DeviceRow> listed() const
    {
        QVector<planschema::DeviceRow> rows;
        for (int i = 0; i < agg->registry().count(); ++i)
            rows << planschema::deviceRow(agg->registry(), agg->registry().at(i));
        return rows;
    }
    // What apply makes of a file now: each row's MAC and reason.
    QStringList plan(const QByteArray& file, QVector<RowPlan>* plans = nullptr) const
    {
        const planfile::ReadResult read = planfile::parse(file, QStringLiteral("file"));
        if (!read.ok())
            return {read.failure};
        if (!planfile::contradiction(read.rows).isEmpty())
            return {planfile::contradiction(read.rows)};
        const Credentials credentials{QStringLiteral("admin"), QStringLiteral("pw")};
        const QVector<RowPlan> made = planRows(agg->registry(), read.rows, &credentials);
        if (plans)
            *plans = made;
        QStringList out;
        for (const RowPlan& row : made)
            out << macText(row.row.mac).right(2) + QLatin1Char(' ') + actionCode(row.row.action) + QLatin1Char(' ') +
                       reasonCode(row.reason);
        return out;
    }
    // Runs rows to their end: the devices in `confirm` take the command, the others ignore it.
    QVector<RowPlan> run(const QVector<PlanRow>& rows, const QList<int>& confirm)
    {
        const Credentials credentials{QStringLiteral("admin"), QStringLiteral("pw")};
        ChangeRun change(agg->registry(), nullptr);
        change.setInjector([](const CaptureHandle&, const QByteArray&, int) { return true; });
        const QVector<RowPlan> plans = planRows(agg->registry(), rows, &credentials);
        change.start(plans, ChangeRun::Deadlines{10000, 60000});
        // Every device answers each request, with the values it has: a set that takes shows its new
        // ones at once; a reboot or restore that takes is 5.5 s of silence first.
        for (int step = 1; step <= 8; ++step) {
            clockMs += 1100;
            for (const RowPlan& plan : plans) {
                const int n = plan.row.mac[5];
                const bool takes = confirm.contains(n);
                cmd_info now = device(n);
                if (takes && plan.row.action == PlanRow::Action::Set) {
                    std::memcpy(now.ip, plan.wanted.ip.octets.data(), 4);
                    std::memset(now.device_name, 0, sizeof now.device_name);
                    std::memcpy(now.device_name, plan.nameBytes.constData(), size_t(plan.nameBytes.size()));
                } else if (takes && step <= 5) {
                    continue;
                }
                reply(now);
            }
        }
        clockMs += 60000;
        agg->registry().commands().expire(clockMs);
        return change.rows();
    }
};

QByteArray jsonOf(const QJsonObject& document)
{
    return QJsonDocument(document).toJson();
}

} // namespace

class TestRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installEnglishCatalogue(*QCoreApplication::instance());
        if (!dummyCapture())
            QSKIP("needs root in a private network namespace for a test link");
    }

    void listsPlanNothing_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("list --format csv") << "csv";
        QTest::newRow("list --format json") << "json";
        QTest::newRow("list --format jsonl") << "jsonl";
        QTest::newRow("list --format jsonl, one device") << "jsonl1";
        QTest::newRow("list --format csv, one device") << "csv1";
        QTest::newRow("the window's device list, English") << "window";
        QTest::newRow("the window's device list, Chinese") << "window-zh";
    }
    void listsPlanNothing()
    {
        // Faults: a full-length name made the whole list unreadable; a name in another encoding went
        // back as U+FFFD; one JSON line was no plan; a DHCP device got pinned to a lease it had left.
        QFETCH(QString, writer);
        QTranslator chinese;
        if (writer == QLatin1String("window-zh")) {
            QVERIFY(chinese.load(QStringLiteral(":/chinese.qm")));
            QCoreApplication::installTranslator(&chinese);
        }
        Fixture f;
        QVector<planschema::DeviceRow> rows = f.listed();
        QByteArray file;
        if (writer == QLatin1String("csv"))
            file = planschema::deviceCsv(rows);
        else if (writer == QLatin1String("csv1"))
            file = planschema::deviceCsv(rows.mid(2, 1));
        else if (writer == QLatin1String("json"))
            file = planschema::listJson(rows);
        else if (writer == QLatin1String("jsonl"))
            file = planschema::listJsonLines(rows);
        else if (writer == QLatin1String("jsonl1"))
            file = planschema::listJsonLines(rows.mid(2, 1));
        else
            file = QJsonDocument(f.window->deviceTable()->toJson()).toJson();
        QCoreApplication::removeTranslator(&chinese);
        if (writer.startsWith(QLatin1String("window")))
            QVERIFY(file.contains(writer.endsWith(QLatin1String("zh")) ? "\"IP地址\"" : "\"IP Address\""));
        // The lease moves between the writing and the reading.
        cmd_info moved = device(1);
        moved.ip[3] = 80;
        f.reply(moved);
        QVector<RowPlan> plans;
        const QStringList planned = f.plan(file, &plans);
        if (writer.endsWith('1')) {
            QCOMPARE(planned, QStringList{"03 set unchanged"});
            return;
        }
        QCOMPARE(planned, QStringList({"01 set unchanged", "02 set unchanged", "03 set unchanged", "04 set unchanged",
                                       "05 set unchanged"}));
        // Changing only the address of the devices with the awkward names sends their own bytes.
        for (int n : {2, 3, 4}) {
            const planfile::ReadResult read = planfile::parse(file, QStringLiteral("file"));
            PlanRow row = read.rows.at(n - 1);
            row.ip = QStringLiteral("192.0.2.%1").arg(100 + n);
            const Credentials credentials{QStringLiteral("admin"), QStringLiteral("pw")};
            const RowPlan plan = planRows(f.agg->registry(), {row}, &credentials).first();
            QCOMPARE(plan.reason, RowReason::Planned);
            QCOMPARE(plan.nameBytes, n == 2 ? kFullName.left(63) : n == 3 ? kGbkName : kChineseName);
        }
    }

    void reportsFinishWhatDidNotConfirm_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("format");
        for (const char* format : {"json", "csv"}) {
            QTest::addRow("set, %s", format) << int(PlanRow::Action::Set) << format;
            QTest::addRow("reboot, %s", format) << int(PlanRow::Action::Reboot) << format;
            QTest::addRow("restore, %s", format) << int(PlanRow::Action::Restore) << format;
        }
    }
    void reportsFinishWhatDidNotConfirm()
    {
        // Fault: a reboot report had empty rows and nothing that said "reboot": applied again it sent
        // nothing and said every row was unchanged.
        QFETCH(int, action);
        QFETCH(QString, format);
        Fixture f;
        QVector<PlanRow> rows;
        for (int n = 2; n <= 5; ++n) {
            PlanRow row;
            row.line = n - 1;
            row.mac = deviceMac(n);
            row.action = PlanRow::Action(action);
            if (row.action == PlanRow::Action::Set)
                row.ip = QStringLiteral("192.0.2.%1").arg(60 + n);
            rows << row;
        }
        // Devices 2 and 4 take it, 3 and 5 do not.
        const QVector<RowPlan> ran = f.run(rows, {2, 4});
        QStringList outcomes;
        for (const RowPlan& row : ran)
            outcomes << reasonCode(row.reason);
        const bool set = action == int(PlanRow::Action::Set);
        // A restore the device ignored answers as before all along.
        const QString ignored = action == int(PlanRow::Action::Restore) ? "as-before" : "not-confirmed";
        QCOMPARE(outcomes, QStringList({"applied", ignored, "applied", ignored}));
        const QByteArray file = format == QLatin1String("json")
                                    ? jsonOf(planschema::reportDocument(QStringLiteral("apply"), false, ran))
                                    : planschema::reportCsv(ran, true);
        const QString word = actionCode(PlanRow::Action(action));
        QVector<RowPlan> again;
        QCOMPARE(f.plan(file, &again), QStringList({"02 " + word + " unchanged", "03 " + word + " planned",
                                                    "04 " + word + " unchanged", "05 " + word + " planned"}));
        if (set) {
            // What did not confirm is planned exactly as before: the address, and the name as sent.
            QCOMPARE(again.at(1).wanted.ip, ran.at(1).wanted.ip);
            QCOMPARE(again.at(1).nameBytes, kGbkName);
            QCOMPARE(again.at(3).wanted.ip, ran.at(3).wanted.ip);
        }
    }

    void theBatchPlanAndReportReadBack()
    {
        Fixture f;
        QTemporaryDir dir;
        f.table->selectAll();
        QMetaObject::invokeMethod(f.window.get(), "openBatch", Q_ARG(bool, true));
        auto* dialog = f.window->findChild<BatchDialog*>();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("startEdit")->setText("192.0.2.100");
        dialog->findChild<QLineEdit*>("patternEdit")->setText("机柜-{n}");
        QTest::qWait(300);
        // Device 1 is DHCP: left out unless ticked. The other four are planned with their new names.
        const QString plan = dir.filePath("plan.csv");
        BatchDialog::setNextFileName(plan);
        dialog->findChild<QPushButton*>("savePlanButton")->click();
        QFile saved(plan);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVector<RowPlan> plans;
        QCOMPARE(f.plan(saved.readAll(), &plans),
                 QStringList({"02 set planned", "03 set planned", "04 set planned", "05 set planned"}));
        QCOMPARE(plans.at(0).wanted.ip.toString(), QStringLiteral("192.0.2.101"));
        QCOMPARE(plans.at(0).nameBytes, QStringLiteral("机柜-2").toUtf8());
        QCOMPARE(plans.at(3).nameBytes, QStringLiteral("机柜-5").toUtf8());
        dialog->close();
        QTRY_VERIFY(!f.window->findChild<BatchDialog*>());

        // A reboot of all five, of which device 3 restarts; the report finishes the other four.
        f.table->selectAll();
        QMetaObject::invokeMethod(f.window.get(), "openBatch", Q_ARG(bool, false));
        dialog = f.window->findChild<BatchDialog*>();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("userEdit")->setText("admin");
        dialog->findChild<QLineEdit*>("passwordEdit")->setText("pw");
        dialog->findChild<QPushButton*>("sendButton")->click();
        QTRY_COMPARE(f.agg->registry().commands().pendingCount(), 5);
        for (int step = 1; step <= 6; ++step) {
            f.clockMs += 1100;
            for (int n : {1, 2, 4, 5})
                f.reply(device(n));
        }
        f.reply(device(3)); // silent 6.6 s, then answering: it restarted
        f.clockMs += 1100;
        f.reply(device(3));
        f.clockMs += 60000;
        f.agg->registry().commands().expire(f.clockMs);
        QTRY_VERIFY(!dialog->running());
        const QString report = dir.filePath("report.csv");
        BatchDialog::setNextFileName(report);
        dialog->findChild<QPushButton*>("saveReportButton")->click();
        QFile written(report);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY2(text.startsWith("mac,action,ip,netmask,gateway,name,mode,reason,text\r\n"), text.constData());
        QCOMPARE(f.plan(text), QStringList({"01 reboot planned", "02 reboot planned", "03 reboot unchanged",
                                            "04 reboot planned", "05 reboot planned"}));
    }
};

QTEST_MAIN(TestRoundTrip)
#include "test_roundtrip.moc"
