// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli against the device emulator on a veth pair: what it lists, what it sends, and
// what it reports, checked against the emulator's own account of every frame it took.
#include "netsupport.h"

#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

const QString kCli = QStringLiteral(QS_BINARY_DIR "/src/quillscope-cli");

QProcessEnvironment cliEnvironment(const QString& password, const QHash<QString, QString>& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.remove("QUILLSCOPE_PASSWORD");
    if (!password.isNull())
        env.insert("QUILLSCOPE_PASSWORD", password);
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Runs the command line; `wrapper` (such as unshare --net) runs it in front.
Run cli(const QStringList& args, const QString& password = QStringLiteral("pw"),
        const QHash<QString, QString>& environment = {}, const QStringList& wrapper = {})
{
    QProcess process;
    process.setProcessEnvironment(cliEnvironment(password, environment));
    if (wrapper.isEmpty())
        process.start(kCli, args);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{kCli} + args);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QStringList kDevices{"--count",
                           "3",
                           "--mac",
                           "02:00:00:00:50:01",
                           "--ip",
                           "192.0.2.50",
                           "--name",
                           "Lab",
                           "--model",
                           "QS-9",
                           "--device-version",
                           "V3",
                           "--version-extra",
                           "b12",
                           "--user",
                           "admin",
                           "--password",
                           "pw"};

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(netEnvironmentReady(), "run under tests/net/with-netns.sh"); }

    void listInEveryFormat()
    {
        Emulator emulator(QStringList(kDevices) << "--dhcp");
        QVERIFY(emulator.waitReady());
        const Run json = cli({"list", "--format", "JSON", "--seconds", "2"});
        QCOMPARE(json.status, 0);
        const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(document.value("schema").toInt(), 2);
        QVERIFY(!document.value("host").toString().isEmpty());
        QVERIFY(QRegularExpression("[+-]\\d\\d:\\d\\d$").match(document.value("time").toString()).hasMatch());
        const QJsonArray devices = document.value("devices").toArray();
        QCOMPARE(devices.size(), 3);
        QJsonObject first = devices.at(0).toObject();
        QVERIFY(QRegularExpression("^2\\d{3}-\\d\\d-\\d\\dT.*[+-]\\d\\d:\\d\\d$")
                    .match(first.take("first_seen").toString())
                    .hasMatch());
        QVERIFY(!first.take("last_seen").toString().isEmpty());
        QJsonObject expected{{"name", "Lab-1"},          {"model", "QS-9"},
                             {"version", "V3 b12"},      {"ip", "192.0.2.50"},
                             {"mode", "DHCP"},           {"netmask", "255.255.255.0"},
                             {"gateway", "192.0.2.254"}, {"mac", "02:00:00:00:50:01"},
                             {"adapter", "qsa0"},        {"conflict", false},
                             {"this_computer", false}};
        QCOMPARE(first, expected);
        QCOMPARE(devices.at(2).toObject().value("ip").toString(), QStringLiteral("192.0.2.52"));
        QVERIFY(!json.out.contains("pw"));

        const Run csv = cli({"list", "--format", "csv", "--seconds", "2"});
        QCOMPARE(csv.status, 0);
        const QStringList lines = csv.out.trimmed().split("\r\n");
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("name,model,version,ip,mode,netmask,gateway,mac,adapter,conflict,"
                                             "first_seen,last_seen"));
        QVERIFY2(lines.at(2).startsWith("Lab-2,QS-9,V3 b12,192.0.2.51,DHCP,255.255.255.0,192.0.2.254,"
                                        "02:00:00:00:50:02,qsa0,,"),
                 qPrintable(lines.at(2)));

        const Run jsonl = cli({"list", "--format", "jsonl", "--seconds", "2"});
        QCOMPARE(jsonl.status, 0);
        const QStringList objects = jsonl.out.trimmed().split('\n');
        QCOMPARE(objects.size(), 3);
        QCOMPARE(QJsonDocument::fromJson(objects.at(1).toUtf8()).object().value("mac").toString(),
                 QStringLiteral("02:00:00:00:50:02"));

        const Run table = cli({"list", "--seconds", "2", "--interface", "qsa0"});
        QCOMPARE(table.status, 0);
        const QStringList rows = table.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows.at(0).startsWith("NAME") && rows.at(0).endsWith("CONFLICT"));
        QVERIFY(rows.at(3).startsWith("Lab-3 ") && rows.at(3).contains("192.0.2.52") && rows.at(3).endsWith("qsa0"));
        // An adapter that is not there is said to be so, rather than quietly finding nothing.
        const Run elsewhere = cli({"list", "--seconds", "1", "--interface", "qsnone0"});
        QCOMPARE(elsewhere.status, 2);
        QVERIFY2(elsewhere.err.contains("there is no adapter named \"qsnone0\""), qPrintable(elsewhere.err));
    }

    void outputThatCannotBeWrittenIsAFailure_data()
    {
        // Fault: list exited 0, saying nothing, when its output went nowhere (a full disk cut a CSV list
        // short), and watch ran on writing into the void.
        QTest::addColumn<QString>("shell"); // run by bash; $CLI is the command line, $DIR a scratch folder
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        for (const char* format : {"json", "csv", "table"})
            QTest::addRow("list --format %s to /dev/full", format)
                << QStringLiteral("\"$CLI\" list --seconds 2 --format %1 > /dev/full").arg(format) << 13
                << "cannot write the output: No space left on device";
        QTest::newRow("list onto a full file system")
            << "unshare --mount bash -c 'mount -t tmpfs -o size=16k qs-full \"$DIR\" && "
               "\"$CLI\" list --seconds 2 --format csv > \"$DIR/list.csv\"'"
            << 13 << "cannot write the output: No space left on device";
        QTest::newRow("watch to /dev/full")
            << "timeout 30 \"$CLI\" watch > /dev/full" << 13 << "cannot write the output: No space left on device";
        // A reader that goes away ends the command quietly, as it ends other tools.
        QTest::newRow("list into a reader that stops")
            << "\"$CLI\" list --seconds 2 --format jsonl | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}" << 141 << "";
    }
    void outputThatCannotBeWrittenIsAFailure()
    {
        QFETCH(QString, shell);
        QFETCH(int, status);
        QFETCH(QString, error);
        Emulator emulator({"--count", "600", "--mac", "02:00:00:00:70:01", "--ip", "192.0.2.100", "--netmask",
                           "255.255.0.0", "--name", "a rather long device name to fill the output"});
        QVERIFY(emulator.waitReady());
        QTemporaryDir scratch;
        QProcess bash;
        QProcessEnvironment env = cliEnvironment(QString());
        env.insert("CLI", kCli);
        env.insert("DIR", scratch.path());
        bash.setProcessEnvironment(env);
        bash.start("bash", {"-c", shell});
        QVERIFY(bash.waitForFinished(60000));
        const QString err = QString::fromUtf8(bash.readAllStandardError());
        QCOMPARE(bash.exitCode(), status);
        if (error.isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(err));
        else
            QVERIFY2(err.contains(error), qPrintable(err));
    }

    void listMarksDevicesThatShareAnAddress()
    {
        Emulator one({"--count", "1", "--mac", "02:00:00:00:58:01", "--ip", "192.0.2.58"});
        QVERIFY(one.waitReady());
        Emulator two({"--count", "1", "--mac", "02:00:00:00:58:02", "--ip", "192.0.2.58"}, "qsb0");
        QVERIFY(two.waitReady());
        Emulator three({"--count", "1", "--mac", "02:00:00:00:58:03", "--ip", "192.0.2.59"}, "qsb0");
        QVERIFY(three.waitReady());
        const Run table = cli({"list", "--seconds", "2"});
        QCOMPARE(table.status, 0);
        const QStringList rows = table.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 4);
        QVERIFY2(rows.at(1).endsWith("yes") && rows.at(2).endsWith("yes") && rows.at(3).endsWith("qsa0"),
                 qPrintable(table.out));
    }

    void listMarksADeviceOnThisComputersAddress()
    {
        // Fault: a device answering with the very address of the adapter it answers on showed no
        // conflict, though nothing on the segment can reach either of them reliably.
        Emulator own({"--count", "1", "--mac", "02:00:00:00:58:11", "--ip", qEnvironmentVariable("QS_IP_HOST")});
        QVERIFY(own.waitReady());
        Emulator other({"--count", "1", "--mac", "02:00:00:00:58:12", "--ip", "192.0.2.60"}, "qsb0");
        QVERIFY(other.waitReady());
        const Run csv = cli({"list", "--seconds", "2", "--format", "csv"});
        QCOMPARE(csv.status, 0);
        const QStringList lines = csv.out.trimmed().split("\r\n");
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(1).contains(",02:00:00:00:58:11,qsa0,this-computer,"), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).contains(",02:00:00:00:58:12,qsa0,,"), qPrintable(lines.at(2)));
        const Run json = cli({"list", "--seconds", "2", "--format", "json"});
        const QJsonArray devices = QJsonDocument::fromJson(json.out.toUtf8()).object().value("devices").toArray();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0).toObject().value("conflict"), QJsonValue(true));
        QCOMPARE(devices.at(0).toObject().value("this_computer"), QJsonValue(true));
        QCOMPARE(devices.at(1).toObject().value("this_computer"), QJsonValue(false));
    }

    void nothingToDiscoverOnIsOneStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list", "--seconds", "2"};
        QTest::newRow("watch") << QStringList{"watch"};
        QTest::newRow("set") << QStringList{"set", "02:00:00:00:50:01", "--name", "x", "--user", "admin"};
        QTest::newRow("apply") << QStringList{"apply", planOf("mac,name\n02:00:00:00:50:01,x\n"), "--user", "admin"};
    }
    void nothingToDiscoverOnIsOneStatus()
    {
        // A namespace of its own with no adapter at all: every command says so with one status.
        QFETCH(QStringList, args);
        const Run run = cli(args, "pw", {}, {"unshare", "--net", "--"});
        QCOMPARE(run.status, 12);
        QVERIFY2(run.err.contains("No network adapter has an IPv4 address"), qPrintable(run.err));
    }

    void setIsConfirmedByReadBack()
    {
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        const Run run = cli({"set", "02:00:00:00:50:02", "--ip", "192.0.2.77", "--name", "Lab A", "--user", "admin"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("02:00:00:00:50:02: applied: now answers with the new settings"));
        QVERIFY(run.err.isEmpty());
        QVERIFY(emulator.waitFor("set", 1, 2000));
        QTest::qWait(300);
        const QList<QJsonObject> sets = emulator.events("set");
        QCOMPARE(sets.size(), 1);
        QCOMPARE(sets.first().value("mac").toString(), QStringLiteral("02:00:00:00:50:02"));
        QCOMPARE(sets.first().value("ip").toString(), QStringLiteral("192.0.2.77"));
        QCOMPARE(sets.first().value("netmask").toString(), QStringLiteral("255.255.255.0")); // kept
        QCOMPARE(sets.first().value("gateway").toString(), QStringLiteral("192.0.2.254"));   // kept
        QCOMPARE(sets.first().value("name").toString(), QStringLiteral("Lab A"));
        QCOMPARE(sets.first().value("ip_dst").toString(), QStringLiteral("192.0.2.51"));
    }

    void setWithTheCurrentValuesSendsNothing()
    {
        Emulator emulator(QStringList(kDevices) << "--verbose");
        QVERIFY(emulator.waitReady());
        const Run run = cli({"set", "02:00:00:00:50:01", "--ip", "192.0.2.50", "--name", "Lab-1", "--user", "admin"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains("02:00:00:00:50:01: unchanged: it already has these settings"), qPrintable(run.out));
        QTest::qWait(300);
        QCOMPARE(emulator.count("set") + emulator.count("ignored"), 0);
    }

    void commandsThatDoNotTake_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("set") << QStringList{"set", "02:00:00:00:50:01", "--ip", "192.0.2.78", "--confirm-seconds", "3"}
                             << 3 << "02:00:00:00:50:01: not-confirmed: did not confirm within 3 s";
        QTest::newRow("restore") << QStringList{"restore", "02:00:00:00:50:01", "--confirm-seconds", "3"} << 11
                                 << "02:00:00:00:50:01: as-before: answers as before";
    }
    void commandsThatDoNotTake()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, text);
        Emulator emulator(QStringList(kDevices) << "--ignore-commands");
        QVERIFY(emulator.waitReady());
        const Run run = cli(args << "--user"
                                 << "admin");
        QCOMPARE(run.status, status);
        // Not confirmed is a failure: said on standard error, nothing on standard output.
        QVERIFY2(run.err.contains(text), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY(emulator.waitFor("ignored", 1, 2000));
        QTest::qWait(300);
        QCOMPARE(emulator.count("ignored"), 1);
    }

    void outcomesOfDevicesThatBehave_data()
    {
        // How the device behaves (emulator options), the command, and what the command line says.
        QTest::addColumn<QStringList>("behaviour");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const QStringList set{"set", "02:00:00:00:50:02", "--ip", "192.0.2.77", "--name", "Lab B"};
        QTest::newRow("set, the name first and the address 1.5 s later")
            << QStringList{"--name-first-ms", "1500"} << set << 0 << "applied";
        QTest::newRow("set, applied 3 s late") << QStringList{"--apply-delay-ms", "3000"} << set << 0 << "applied";
        QTest::newRow("set, applied and gone back")
            << QStringList{"--revert-after-ms", "1500"} << set << 3 << "took the new settings, then went back to";
        QTest::newRow("set, two devices answer as one MAC")
            << QStringList{"--twin"} << set << 3 << "two devices answer as 02:00:00:00:50:02";
        QTest::newRow("restore that restarts the device")
            << QStringList{"--restore-restarts", "--reboot-silence-ms", "5000"}
            << QStringList{"restore", "02:00:00:00:50:02", "--confirm-seconds", "20"} << 0 << "applied";
        // Fault: a device that answers no request, only unasked every 5 s, is silent over three requests
        // again and again; a reboot it ignored was called "applied: went silent and answers again".
        QTest::newRow("reboot ignored by a device that only answers unasked, every 5 s")
            << QStringList{"--count", "5", "--push-rate", "1", "--answer-requests", "1", "--ignore-commands"}
            << QStringList{"reboot", "02:00:00:00:50:02", "--confirm-seconds", "15"} << 3
            << "did not confirm within 15 s";
        QTest::newRow("reboot, silent for 2 s only")
            << QStringList{"--reboot-silence-ms", "2000"}
            << QStringList{"reboot", "02:00:00:00:50:02", "--confirm-seconds", "8"} << 3
            << "did not confirm within 8 s";
    }
    void outcomesOfDevicesThatBehave()
    {
        QFETCH(QStringList, behaviour);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, text);
        Emulator emulator(QStringList(kDevices) << behaviour);
        QVERIFY(emulator.waitReady());
        const Run run = cli(args << "--user"
                                 << "admin");
        QCOMPARE(run.status, status);
        const QString said = run.out + run.err;
        QVERIFY2(said.contains(text), qPrintable(said));
    }

    void aStoppedProgramSeesNoSilence_data()
    {
        // Fault: the program stopped for 6 s (Ctrl+Z, a debugger, a suspended machine) asked nothing
        // meanwhile, and took the device's silence for a restart: "applied: went silent and answers
        // again" for a device that ignored the reboot; a restore "now answers with" its old values.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("reboot") << "reboot" << 3 << "not-confirmed: did not confirm within 14 s";
        QTest::newRow("restore") << "restore" << 11 << "as-before: answers as before";
    }
    void aStoppedProgramSeesNoSilence()
    {
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QString, text);
        Emulator emulator(QStringList(kDevices) << "--ignore-commands");
        QVERIFY(emulator.waitReady());
        QProcess process;
        process.setProcessEnvironment(cliEnvironment(QStringLiteral("pw")));
        process.start(kCli, {command, "02:00:00:00:50:01", "--user", "admin", "--confirm-seconds", "14"});
        QVERIFY(process.waitForStarted());
        QVERIFY(emulator.waitFor("ignored", 1, 10000));
        QTest::qWait(300);
        QCOMPARE(::kill(pid_t(process.processId()), SIGSTOP), 0);
        QTest::qWait(6000);
        QCOMPARE(::kill(pid_t(process.processId()), SIGCONT), 0);
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), status);
        QVERIFY2(err.contains(text), qPrintable(err));
    }

    void aDeviceSilentBeforeTheCommandIsNotRestarted_data()
    {
        // Fault: the part after the send of a silence that began before it counted as the command's: a
        // device that stopped answering seconds before a reboot or restore it ignored, and was back
        // seconds after, was called "applied: went silent and answers again".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::newRow("reboot") << "reboot"
                                << "not-confirmed";
        QTest::newRow("restore") << "restore"
                                 << "as-before";
    }
    void aDeviceSilentBeforeTheCommandIsNotRestarted()
    {
        QFETCH(QString, action);
        QFETCH(QString, reason);
        Emulator emulator(QStringList(kDevices) << "--ignore-commands");
        QVERIFY(emulator.waitReady());
        // A MAC that never answers keeps apply looking for the whole 6 s before it sends: the device stops
        // answering 2.5 s or more before its command goes out, and is back 5 s or more after it.
        const QString plan =
            planOf(QStringLiteral("mac,action\n02:00:00:00:50:01,%1\n02:00:00:00:99:01,%1\n").arg(action).toUtf8());
        QProcess process;
        process.setProcessEnvironment(cliEnvironment(QStringLiteral("pw")));
        process.start(
            kCli, {"apply", plan, "--user", "admin", "--seconds", "6", "--confirm-seconds", "9", "--format", "json"});
        QVERIFY(process.waitForStarted());
        QTest::qWait(3500);
        const pid_t device = pid_t(emulator.process().processId());
        QCOMPARE(::kill(device, SIGSTOP), 0);
        QTest::qWait(8500);
        QCOMPARE(::kill(device, SIGCONT), 0);
        QVERIFY(process.waitForFinished(40000));
        const QJsonObject report = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QCOMPARE(reasons(report), QStringList({"02:00:00:00:50:01 " + reason, "02:00:00:00:99:01 not-found"}));
        QVERIFY(emulator.waitFor("ignored", 1, 2000));
    }

    void rebootIsConfirmedWhenTheDeviceIsBack()
    {
        Emulator emulator(QStringList(kDevices) << "--reboot-silence-ms"
                                                << "4000");
        QVERIFY(emulator.waitReady());
        const Run run =
            cli({"reboot", "02:00:00:00:50:03", "--user", "admin", "--password-file", passwordFile()}, QString());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("02:00:00:00:50:03: applied: went silent and answers again"));
        QVERIFY(emulator.waitFor("online", 1, 2000));
        QCOMPARE(emulator.count("reboot"), 1);
    }

    void refusalsSendNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << QStringList{"set",  "02:00:00:00:50:01", "--ip", "192.0.2.90", "--user",
                                                       "admin"}
                                        << "PW" << 6 << "user name or password";
        QTest::newRow("wrong user") << QStringList{"reboot", "02:00:00:00:50:01", "--user", "Admin"} << "pw" << 6
                                    << "user name or password";
        QTest::newRow("unknown MAC") << QStringList{"set",   "02:00:00:00:99:99", "--ip", "192.0.2.90", "--user",
                                                    "admin", "--seconds",         "2"}
                                     << "pw" << 5 << "02:00:00:00:99:99: not-found: no device with this MAC answered";
        QTest::newRow("address of another device")
            << QStringList{"set", "02:00:00:00:50:01", "--ip", "192.0.2.52", "--user", "admin"} << "pw" << 9
            << "clash: 192.0.2.52 would also be the address of 02:00:00:00:50:03";
        QTest::newRow("gateway outside the subnet")
            << QStringList{"set", "02:00:00:00:50:01", "--gateway", "198.51.100.1", "--user", "admin"} << "pw" << 9
            << "outside the subnet";
    }
    void refusalsSendNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        Emulator emulator(QStringList(kDevices) << "--verbose");
        QVERIFY(emulator.waitReady());
        const Run run = cli(args, password);
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!run.err.contains("pw") && !run.err.contains("PW"));
        QTest::qWait(300);
        QCOMPARE(emulator.count("set") + emulator.count("reboot") + emulator.count("ignored"), 0);
    }

    void applyConfiguresManyDevices()
    {
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        // A device list saved by the window: two changes, one row already as it is, one stranger. The
        // third device's row says DHCP: its address is left alone, its name changed.
        const QString path = dir.filePath("plan.json");
        writeJson(path, QJsonArray{
                            row("02:00:00:00:50:01", "192.0.2.61  (Static IP)", "Rack 1"),
                            row("02:00:00:00:50:02", "192.0.2.51  (Static IP)", "Lab-2"),
                            row("02:00:00:00:50:03", "192.0.2.63  (DHCP)", "Rack 3"),
                            row("02:00:00:00:99:01", "192.0.2.64  (Static IP)", "Elsewhere"),
                        });
        const Run run = cli({"apply", path, "--user", "admin", "--format", "json", "--seconds", "2"});
        QCOMPARE(run.status, 10);
        const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(report.value("command").toString(), QStringLiteral("apply"));
        QCOMPARE(report.value("dry_run").toBool(true), false);
        QCOMPARE(reasons(report), QStringList({"02:00:00:00:50:01 applied", "02:00:00:00:50:02 unchanged",
                                               "02:00:00:00:50:03 applied", "02:00:00:00:99:01 not-found"}));
        const QJsonObject third = report.value("rows").toArray().at(2).toObject();
        QVERIFY2(third.value("notes").toArray().at(0).toString().contains("DHCP"), qPrintable(run.out));
        QCOMPARE(third.value("was").toObject().value("ip").toString(), QStringLiteral("192.0.2.52"));
        QVERIFY(emulator.waitFor("set", 2, 2000));
        QTest::qWait(300);
        const QList<QJsonObject> sets = emulator.events("set");
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets.at(0).value("name").toString(), QStringLiteral("Rack 1"));
        QCOMPARE(sets.at(1).value("ip").toString(), QStringLiteral("192.0.2.52"));
        QCOMPARE(sets.at(1).value("name").toString(), QStringLiteral("Rack 3"));
    }

    void aRebootReportFinishesWhatDidNotConfirm()
    {
        // Fault: a reboot report carried nothing that said "reboot": applied again it sent nothing and
        // called every row unchanged. Now each row says its action, and what was applied is not done
        // again.
        Emulator emulator(QStringList(kDevices) << "--reboot-silence-ms"
                                                << "4500"
                                                << "--restore-restarts");
        QVERIFY(emulator.waitReady());
        const QString report = planOf("mac,action,ip,netmask,gateway,name,mode,reason,text\r\n"
                                      "02:00:00:00:50:01,reboot,,,,,Static IP,applied,went silent and answers again\r\n"
                                      "02:00:00:00:50:02,reboot,,,,,Static IP,not-confirmed,did not confirm\r\n"
                                      "02:00:00:00:50:03,restore,,,,,Static IP,not-confirmed,did not confirm\r\n");
        const Run run = cli({"apply", report, "--user", "admin", "--format", "json", "--seconds", "2"});
        QCOMPARE(run.status, 0);
        const QJsonObject written = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(written.value("schema").toInt(), 2);
        QCOMPARE(reasons(written), QStringList({"02:00:00:00:50:01 unchanged", "02:00:00:00:50:02 applied",
                                                "02:00:00:00:50:03 applied"}));
        const QJsonArray rows = written.value("rows").toArray();
        QCOMPARE(rows.at(1).toObject().value("action").toString(), QStringLiteral("reboot"));
        QCOMPARE(rows.at(2).toObject().value("action").toString(), QStringLiteral("restore"));
        QVERIFY(emulator.waitFor("restore", 1, 3000));
        QCOMPARE(emulator.count("reboot"), 1);
        QCOMPARE(emulator.events("reboot").first().value("mac").toString().toUpper(),
                 QStringLiteral("02:00:00:00:50:02"));
        QCOMPARE(emulator.count("restore"), 1);
    }

    void historyKeepsWhatWasSeenAndDoneAndPutsItBack()
    {
        // A device's credentials go out in every reply: they must reach neither the events nor the file.
        QStringList devices = kDevices;
        devices.replace(devices.indexOf("admin"), "qsadmin7");
        devices.replace(devices.indexOf("pw"), "Pw-4711-secret");
        Emulator emulator(devices);
        QVERIFY(emulator.waitReady());
        QTemporaryDir home;
        const QString file = home.filePath("history.sqlite");
        const QHash<QString, QString> env{{"QUILLSCOPE_HISTORY", file}};
        QCOMPARE(cli({"list", "--seconds", "2"}, QString(), env).status, 0);
        const Run set = cli({"set", "02:00:00:00:50:02", "--ip", "192.0.2.77", "--name", "Moved", "--user", "qsadmin7"},
                            "Pw-4711-secret", env);
        QCOMPARE(set.status, 0);
        QVERIFY(set.err.isEmpty());
        // --history names the file, before the variable.
        QCOMPARE(cli({"list", "--seconds", "2", "--history", home.filePath("other.sqlite")}, QString(), env).status, 0);
        QVERIFY(QFileInfo::exists(home.filePath("other.sqlite")));
        QCOMPARE(
            cli({"list", "--seconds", "1", "--no-history"}, QString(), {{"QUILLSCOPE_HISTORY", home.filePath("none")}})
                .status,
            0);
        QVERIFY(!QFileInfo::exists(home.filePath("none")));

        const Run json = cli({"history", "--format", "json"}, QString(), env);
        QCOMPARE(json.status, 0);
        const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(document.value("schema").toInt(), 1);
        QVERIFY(!document.value("host").toString().isEmpty());
        QStringList kinds;
        QJsonObject command;
        QJsonObject changed;
        for (const QJsonValue& value : document.value("events").toArray()) {
            const QJsonObject e = value.toObject();
            QVERIFY2(QDateTime::fromString(e.value("time").toString(), Qt::ISODateWithMs).isValid(),
                     qPrintable(e.value("time").toString()));
            kinds << e.value("mac").toString().right(2) + " " + e.value("kind").toString();
            if (e.value("kind") == "command")
                command = e;
            if (e.value("kind") == "changed")
                changed = e;
        }
        // The second run knew the devices it saw: nothing new to say of them but the command and the
        // change it made, in the order they happened (the command first). The third wrote to the other
        // file, the fourth nowhere. Fault: every run wrote a "back" for each device it saw.
        // Devices heard in one burst appear in the order their replies were captured.
        QStringList appeared = kinds.mid(0, 3);
        appeared.sort();
        QCOMPARE(appeared, QStringList({"01 appeared", "02 appeared", "03 appeared"}));
        QCOMPARE(kinds.mid(3), QStringList({"02 command", "02 changed"}));
        QCOMPARE(changed.value("before").toObject(), QJsonObject({{"ip", "192.0.2.51"}, {"name", "Lab-2"}}));
        QCOMPARE(changed.value("after").toObject().value("ip").toString(), QStringLiteral("192.0.2.77"));
        QCOMPARE(command.value("reason").toString(), QStringLiteral("applied"));
        QCOMPARE(command.value("before").toObject().value("ip").toString(), QStringLiteral("192.0.2.51"));
        QCOMPARE(command.value("sent").toObject().value("ip").toString(), QStringLiteral("192.0.2.77"));
        QCOMPARE(command.value("sent").toObject().value("name").toString(), QStringLiteral("Moved"));
        QCOMPARE(command.value("by").toObject().value("face").toString(), QStringLiteral("cli"));
        QVERIFY(!command.value("by").toObject().value("user").toString().isEmpty());

        // One device, one kind, and every format with the same events.
        const Run one =
            cli({"history", "02:00:00:00:50:02", "--kind", "command,changed", "--format", "jsonl"}, QString(), env);
        QCOMPARE(one.status, 0);
        QCOMPARE(one.out.trimmed().split('\n').size(), 2);
        const Run csv = cli({"history", "--format", "csv", "--since", "1h"}, QString(), env);
        QCOMPARE(csv.status, 0);
        QCOMPARE(csv.out.trimmed().split("\r\n").size(), kinds.size() + 1);
        QVERIFY(csv.out.startsWith("id,time,mac,adapter,kind,"));
        const Run table = cli({"history", "--until", "2000-01-01"}, QString(), env);
        QCOMPARE(table.status, 0);
        QCOMPARE(table.out.trimmed().split('\n').size(), 1); // the header alone
        QCOMPARE(cli({"history", "--kind", "vanished"}, QString(), env).status, 2);
        QCOMPARE(cli({"history", "--since", "soon"}, QString(), env).status, 2);

        // Nothing of the device's credentials anywhere in the folder.
        for (const QFileInfo& info : QDir(home.path()).entryInfoList(QDir::Files)) {
            QFile f(info.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains("Pw-4711-secret") && !bytes.contains("qsadmin7"), qPrintable(info.fileName()));
        }

        // The command's plan puts back what the device had, through apply's usual checks.
        const QString id = QString::number(qint64(command.value("id").toDouble()));
        const Run plan = cli({"history", id, "--as-plan"}, QString(), env);
        QCOMPARE(plan.status, 0);
        QVERIFY2(plan.out.contains("02:00:00:00:50:02") && plan.out.contains("192.0.2.51"), qPrintable(plan.out));
        const QString planPath = dir.filePath("put-back.csv");
        writeText(planPath, plan.out.toUtf8());
        const Run back =
            cli({"apply", planPath, "--user", "qsadmin7", "--format", "json", "--seconds", "2"}, "Pw-4711-secret", env);
        QCOMPARE(back.status, 0);
        QCOMPARE(reasons(QJsonDocument::fromJson(back.out.toUtf8()).object()),
                 QStringList({"02:00:00:00:50:02 applied"}));
        QVERIFY(emulator.waitFor("set", 2, 3000));
        QCOMPARE(emulator.events("set").last().value("ip").toString(), QStringLiteral("192.0.2.51"));
        QCOMPARE(emulator.events("set").last().value("name").toString(), QStringLiteral("Lab-2"));
        // A seen event is no command to put back.
        const Run refused =
            cli({"history", QString::number(qint64(changed.value("id").toDouble())), "--as-plan"}, QString(), env);
        QCOMPARE(refused.status, 9);
        QVERIFY(refused.err.contains("no command"));
    }

    void everyCommandSentIsRecordedWhateverEndsTheProgram_data()
    {
        // Fault: commands sent but not yet settled were never recorded: after SIGTERM during a set, SIGINT
        // during an apply or a kill -9 during one, who changed the devices was lost. The command, the
        // number of rows, the signal and how many sets the emulator must have taken first.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("sets");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SIGTERM during a set")
            << QStringList{"set", "02:00:00:00:50:02", "--ip", "192.0.2.88"} << int(SIGTERM) << 1 << "interrupted";
        QTest::newRow("SIGINT during an apply") << QStringList{"apply"} << int(SIGINT) << 3 << "interrupted";
        QTest::newRow("kill -9 during an apply") << QStringList{"apply"} << int(SIGKILL) << 2 << "waiting";
    }
    void everyCommandSentIsRecordedWhateverEndsTheProgram()
    {
        QFETCH(QStringList, command);
        QFETCH(int, signal);
        QFETCH(int, sets);
        QFETCH(QString, reason);
        // Sets take effect 20 s after they arrive: every command still waits when the program ends.
        Emulator emulator(kDevices + QStringList{"--apply-delay-ms", "20000"});
        QVERIFY(emulator.waitReady());
        QTemporaryDir home;
        const QString file = home.filePath("history.sqlite");
        if (command.first() == "apply")
            command << planOf("mac,ip\n02:00:00:00:50:01,192.0.2.81\n02:00:00:00:50:02,192.0.2.82\n"
                              "02:00:00:00:50:03,192.0.2.83\n");
        QProcess process;
        process.setProcessEnvironment(cliEnvironment("pw", {{"QUILLSCOPE_HISTORY", file}}));
        process.start(kCli, command + QStringList{"--user", "admin"});
        QVERIFY(emulator.waitFor("set", sets, 30000));
        QVERIFY(process.processId() > 0); // kill(0) would end this test
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(30000));
        QTest::qWait(300); // the emulator's last lines on their way
        QSet<QString> sent;
        for (const QJsonObject& set : emulator.events("set"))
            sent << set.value("mac").toString();
        const Run history =
            cli({"history", "--kind", "command", "--format", "jsonl"}, QString(), {{"QUILLSCOPE_HISTORY", file}});
        QCOMPARE(history.status, 0);
        QSet<QString> recorded;
        for (const QString& line : history.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject e = QJsonDocument::fromJson(line.toUtf8()).object();
            recorded << e.value("mac").toString();
            QVERIFY2(e.value("reason").toString() == reason, qPrintable(line));
            QVERIFY(!e.value("adapter").toString().isEmpty());
            QCOMPARE(e.value("sent").toObject().value("ip").toString().left(9), QStringLiteral("192.0.2.8"));
        }
        // Every frame the emulator took has its record, the one a kill -9 interrupted too.
        QVERIFY2(recorded.contains(sent), qPrintable(history.out));
        QVERIFY(!sent.isEmpty());
    }

    void aCommandSentWhileHistoryIsPausedLeavesItsRecord()
    {
        // Fault: with the disk full, a command's record could not be written before its frame went
        // out; the frame went all the same, and a kill -9 left no trace of who changed the device:
        // the file later shows its change and no command.
        if (geteuid() != 0)
            QSKIP("needs root for a small file system in a private mount namespace");
        Emulator emulator(kDevices + QStringList{"--apply-delay-ms", "20000"});
        QVERIFY(emulator.waitReady());
        QTemporaryDir home;
        QVERIFY(unshare(CLONE_NEWNS) == 0);
        QVERIFY(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        const QByteArray where = QFile::encodeName(home.path());
        QVERIFY(mount("tmpfs", where.constData(), "tmpfs", 0, "size=4m") == 0);
        const auto unmount = qScopeGuard([&] { umount2(where.constData(), MNT_DETACH); });
        const QHash<QString, QString> env{{"QUILLSCOPE_HISTORY", home.filePath("history.sqlite")}};
        QCOMPARE(cli({"list", "--seconds", "2"}, QString(), env).status, 0);
        QFile filler(home.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
        }
        filler.close();
        QProcess process;
        process.setProcessEnvironment(cliEnvironment("pw", env));
        process.start(kCli, {"set", "02:00:00:00:50:02", "--ip", "192.0.2.88", "--user", "admin"});
        const bool sent = emulator.waitFor("set", 1, 30000);
        // Only while it runs: a process that has ended has no id, and kill(0) would end this test.
        if (process.state() == QProcess::Running && process.processId() > 0)
            ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        QVERIFY(filler.remove());
        if (!sent) {
            // Refused to send what could not be recorded first (what an audit trail needs), and said so.
            QVERIFY(process.readAllStandardError().contains("istory"));
            return;
        }
        const Run commands = cli({"history", "--kind", "command", "--format", "jsonl"}, QString(), env);
        QCOMPARE(commands.status, 0);
        QVERIFY2(commands.out.contains("02:00:00:00:50:02"), "a frame went out and history has no record of it");
    }

    void oneFileSeveralWritersEachChangeOnce()
    {
        // Fault: each run judged what it saw against itself: a list beside a watch wrote a "back" for
        // every device the watch saw all along, and each of several writers wrote the same change.
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        QTemporaryDir home;
        const QHash<QString, QString> env{{"QUILLSCOPE_HISTORY", home.filePath("history.sqlite")}};
        QProcess watch;
        watch.setProcessEnvironment(cliEnvironment(QString(), env));
        watch.start(kCli, {"watch", "--format", "jsonl"});
        QVERIFY(watch.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            watch.readAllStandardOutput().count('\n') >= 0 &&
                cli({"history", "--kind", "appeared", "--format", "jsonl"}, QString(), env).out.count('\n') == 3,
            15000);
        QProcess list;
        list.setProcessEnvironment(cliEnvironment(QString(), env));
        list.start(kCli, {"list", "--seconds", "4"});
        const Run apply =
            cli({"apply", planOf("mac,ip\n02:00:00:00:50:02,192.0.2.77\n"), "--user", "admin"}, "pw", env);
        QCOMPARE(apply.status, 0);
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(list.exitCode(), 0);
        // The watch and the list both saw the change: the file has it once.
        QTest::qWait(3000);
        ::kill(pid_t(watch.processId()), SIGTERM);
        QVERIFY(watch.waitForFinished(30000));
        const Run json = cli({"history", "--format", "jsonl"}, QString(), env);
        QStringList kinds;
        for (const QString& line : json.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject e = QJsonDocument::fromJson(line.toUtf8()).object();
            kinds << e.value("mac").toString().right(2) + " " + e.value("kind").toString();
        }
        // Devices heard in one burst appear in the order their replies were captured.
        QStringList appeared = kinds.mid(0, 3);
        appeared.sort();
        QCOMPARE(appeared, QStringList({"01 appeared", "02 appeared", "03 appeared"}));
        QCOMPARE(kinds.mid(3), QStringList({"02 command", "02 changed"}));
    }

    void aRenameWhileNoProgramRunsIsOneChange()
    {
        // Fault: a device renamed between two runs was only a "back" carrying the new name, so
        // --kind changed never showed it.
        QTemporaryDir home;
        const QHash<QString, QString> env{{"QUILLSCOPE_HISTORY", home.filePath("history.sqlite")}};
        {
            Emulator before(kDevices);
            QVERIFY(before.waitReady());
            QCOMPARE(cli({"list", "--seconds", "2"}, QString(), env).status, 0);
        }
        QStringList renamed = kDevices;
        renamed.replace(renamed.indexOf("Lab"), "Hall");
        Emulator after(renamed);
        QVERIFY(after.waitReady());
        QCOMPARE(cli({"list", "--seconds", "2"}, QString(), env).status, 0);
        const Run changed = cli({"history", "--kind", "changed", "--format", "jsonl"}, QString(), env);
        const QStringList lines = changed.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString& line : lines) {
            const QJsonObject e = QJsonDocument::fromJson(line.toUtf8()).object();
            const QString n = e.value("mac").toString().right(1);
            QCOMPARE(e.value("before").toObject(), QJsonObject({{"name", QString("Lab-" + n)}}));
            QCOMPARE(e.value("after").toObject(), QJsonObject({{"name", QString("Hall-" + n)}}));
        }
        QCOMPARE(cli({"history", "--kind", "back", "--format", "jsonl"}, QString(), env).out, QString());
    }

    void aKeyGivenTwiceSendsNothing_data()
    {
        // Fault: QJsonDocument kept the last of two equal keys before the plan reader looked, so a row
        // that said "set" and then "restore" restored the device's factory settings.
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("key");
        const QByteArray mac = "\"mac\": \"02:00:00:00:50:01\"";
        QTest::newRow("action") << "[{" + mac + R"(, "action": "set", "ip": "192.0.2.60", "action": "restore"}])"
                                << "action";
        QTest::newRow("ip") << "[{" + mac + R"(, "ip": "192.0.2.60", "ip": "192.0.2.61"}])"
                            << "ip";
        QTest::newRow("name") << "{" + mac + R"(, "name": "A", "name": "B"})"
                              << "name";
        QTest::newRow("mac") << QByteArray(R"([{"mac": "02:00:00:00:50:09", "mac": "02:00:00:00:50:01",)"
                                           R"( "action": "reboot"}])")
                             << "mac";
        QTest::newRow("a window file's key in Chinese")
            << QByteArray(R"js([{"MAC": "02:00:00:00:50:01", "IP地址": "192.0.2.60  (Static IP)",)js"
                          R"js( "IP地址": "192.0.2.61  (Static IP)"}])js")
            << QString::fromUtf8("IP地址");
    }
    void aKeyGivenTwiceSendsNothing()
    {
        QFETCH(QByteArray, plan);
        QFETCH(QString, key);
        Emulator emulator(kDevices + QStringList{"--log-requests"});
        QVERIFY(emulator.waitReady());
        const Run run = cli({"apply", planOf(plan), "--user", "admin", "--seconds", "1"});
        QCOMPARE(run.status, 8);
        QVERIFY2(run.err.contains(QStringLiteral("the key \"%1\" is given twice").arg(key)), qPrintable(run.err));
        // Refused before discovery began: not even a request went out.
        QTest::qWait(300);
        QCOMPARE(emulator.count("discover"), 0);
        for (const char* command : {"set", "reboot", "restore"})
            QCOMPARE(emulator.count(command), 0);
    }

    void putBackBringsBackWhatWasThere_data()
    {
        // The device as the emulator starts it, the set whose event is put back, the status of
        // history --as-plan, and the name (its bytes in hexadecimal) and address the device has after
        // the plan is applied.
        QTest::addColumn<QJsonObject>("device");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<int>("planStatus");
        QTest::addColumn<QString>("nameHexAfter"); // or, for a plan refused, what its refusal says
        const QString lab = QString::fromLatin1(QByteArray("Lab").toHex());
        QTest::newRow("address and name") << QJsonObject{{"name", "Lab"}} << QStringList{"--name", "Moved"} << 0 << lab;
        // Faults: the name was kept as "Caf" and U+FFFD, so the plan sent those bytes and said applied;
        // and the device's U+FFFD bytes compared equal to the true name, which then read "unchanged".
        QTest::newRow("a name that is not UTF-8")
            << QJsonObject{{"name_hex", "436166e9"}} << QStringList{"--name", QString::fromUtf8("Caf\xEF\xBF\xBD")} << 0
            << QStringLiteral("436166e9");
        // Fault: the plan carried all 64 bytes, which apply refused (status 8): the address could not go
        // back. The name stays as the set left it, the first 63 bytes.
        const QByteArray name64(64, 'N');
        QTest::newRow("a 64-byte name") << QJsonObject{{"name", QString::fromLatin1(name64)}} << QStringList{} << 0
                                        << QString::fromLatin1(name64.left(63).toHex());
        // Fault: the plan's row kept mode DHCP, so apply left the address and said "unchanged", status 0.
        QTest::newRow("a DHCP device") << QJsonObject{{"name", "Lab"}, {"dhcp", true}} << QStringList{} << 9
                                       << QStringLiteral("DHCP");
        // Fault: a name beginning with a byte order mark counted as UTF-8 text, but reading it as text
        // drops the mark: history kept "Lab", and the plan sent three bytes of six and said applied.
        QTest::newRow("a name beginning with a byte order mark")
            << QJsonObject{{"name_hex", "efbbbf4c6162"}} << QStringList{"--name", "Moved"} << 0
            << QStringLiteral("efbbbf4c6162");
        // Fault: a 64-byte name renamed was "left as the device has it", the new name: apply put the
        // address back and said applied (or, with the address unchanged, "unchanged"), the old name gone.
        QTest::newRow("a 64-byte name renamed")
            << QJsonObject{{"name", QString::fromLatin1(name64)}} << QStringList{"--name", "Short"} << 9
            << QStringLiteral("cannot be put back");
        // Fault: a full name in another encoding was cut to nothing by the set (its bytes read as UTF-8
        // continuations), erasing it; it goes back as its first 63 bytes, as a frame holds.
        const QByteArray gbk64 = QByteArray("\xbd\xbb").repeated(32);
        QTest::newRow("a 64-byte name in another encoding")
            << QJsonObject{{"name_hex", QString::fromLatin1(gbk64.toHex())}} << QStringList{} << 0
            << QString::fromLatin1(gbk64.left(63).toHex());
        // A full UTF-8 name whose last character straddles the 63rd byte goes back as whole characters.
        const QByteArray cutUtf8 = QByteArray(62, 'N') + QStringLiteral("\u00e9").toUtf8();
        QTest::newRow("a 64-byte name cut at a character")
            << QJsonObject{{"name", QString::fromUtf8(cutUtf8)}} << QStringList{} << 0
            << QString::fromLatin1(QByteArray(62, 'N').toHex());
    }
    void putBackBringsBackWhatWasThere()
    {
        QFETCH(QJsonObject, device);
        QFETCH(QStringList, set);
        QFETCH(int, planStatus);
        QFETCH(QString, nameHexAfter);
        device.insert("mac", "02:00:00:00:60:01");
        device.insert("ip", "192.0.2.60");
        device.insert("user", "admin");
        device.insert("password", "pw");
        const QString config = dir.filePath("putback.json");
        writeJson(config, QJsonArray{device});
        Emulator emulator({"--config", config});
        QVERIFY(emulator.waitReady());
        QTemporaryDir home;
        const QHash<QString, QString> env{{"QUILLSCOPE_HISTORY", home.filePath("history.sqlite")}};
        const Run changed =
            cli(QStringList{"set", "02:00:00:00:60:01", "--ip", "192.0.2.61", "--user", "admin", "--force"} + set, "pw",
                env);
        QVERIFY2(changed.status == 0, qPrintable(changed.err));
        const Run commands = cli({"history", "--kind", "command", "--format", "json"}, QString(), env);
        const QJsonArray events = QJsonDocument::fromJson(commands.out.toUtf8()).object().value("events").toArray();
        QCOMPARE(events.size(), 1);
        const QString id = QString::number(qint64(events.first().toObject().value("id").toDouble()));

        const Run plan = cli({"history", id, "--as-plan"}, QString(), env);
        QCOMPARE(plan.status, planStatus);
        if (planStatus != 0) {
            QVERIFY2(plan.out.isEmpty() && plan.err.contains(nameHexAfter), qPrintable(plan.err));
            return;
        }
        const Run back = cli({"apply", planOf(plan.out.toUtf8()), "--user", "admin", "--format", "json"}, "pw", env);
        QVERIFY2(back.status == 0, qPrintable(back.out + back.err));
        QCOMPARE(reasons(QJsonDocument::fromJson(back.out.toUtf8()).object()),
                 QStringList({"02:00:00:00:60:01 applied"}));
        QVERIFY(emulator.waitFor("set", 2, 3000));
        const QJsonObject sent = emulator.events("set").last();
        QCOMPARE(sent.value("ip").toString(), QStringLiteral("192.0.2.60"));
        QCOMPARE(sent.value("name_hex").toString(), nameHexAfter);
        // Now the device holds the plan's bytes: the same plan again changes nothing, and says so.
        const Run again = cli({"apply", planOf(plan.out.toUtf8()), "--user", "admin", "--format", "json"}, "pw", env);
        QCOMPARE(again.status, 0);
        QCOMPARE(reasons(QJsonDocument::fromJson(again.out.toUtf8()).object()),
                 QStringList({"02:00:00:00:60:01 unchanged"}));
        QCOMPARE(emulator.count("set"), 2);
    }

    void listOutputIsAPlan_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("json") << "json";
        QTest::newRow("jsonl") << "jsonl";
    }
    void listOutputIsAPlan()
    {
        // List, edit one address, apply: exactly that device changes.
        QFETCH(QString, format);
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        const Run listed = cli({"list", "--format", format, "--seconds", "2"});
        QCOMPARE(listed.status, 0);
        QString plan = listed.out;
        QVERIFY(plan.contains("192.0.2.51"));
        plan.replace("192.0.2.51", "192.0.2.91");
        const QString path = dir.filePath("edited." + format);
        writeText(path, plan.toUtf8());
        const Run run = cli({"apply", path, "--user", "admin", "--format", "json", "--seconds", "2"});
        QCOMPARE(run.status, 0);
        QCOMPARE(
            reasons(QJsonDocument::fromJson(run.out.toUtf8()).object()),
            QStringList({"02:00:00:00:50:01 unchanged", "02:00:00:00:50:02 applied", "02:00:00:00:50:03 unchanged"}));
        QTest::qWait(300);
        const QList<QJsonObject> sets = emulator.events("set");
        QCOMPARE(sets.size(), 1);
        QCOMPARE(sets.first().value("ip").toString(), QStringLiteral("192.0.2.91"));
        QCOMPARE(sets.first().value("name").toString(), QStringLiteral("Lab-2"));
    }

    void chineseWindowFileSendsItsAddresses()
    {
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        const QString path = dir.filePath("chinese.json");
        writeJson(path, QJsonArray{QJsonObject{{"Device_name", "Lab-1"},
                                               {"MAC", "02:00:00:00:50:01"},
                                               {QStringLiteral("IP地址"), "192.0.2.81  (Static IP)"},
                                               {QStringLiteral("子网掩码"), "255.255.0.0"},
                                               {QStringLiteral("网关"), "192.0.0.1"},
                                               {QStringLiteral("索引"), "1"},
                                               {QStringLiteral("版本号"), "V3 b12"},
                                               {"Model_number", "QS-9"}}});
        const Run run = cli({"apply", path, "--user", "admin", "--seconds", "2"});
        QCOMPARE(run.status, 0);
        QVERIFY(emulator.waitFor("set", 1, 2000));
        const QJsonObject set = emulator.events("set").first();
        QCOMPARE(set.value("ip").toString(), QStringLiteral("192.0.2.81"));
        QCOMPARE(set.value("netmask").toString(), QStringLiteral("255.255.0.0"));
        QCOMPARE(set.value("gateway").toString(), QStringLiteral("192.0.0.1"));
    }

    void aPlanThatSwapsTwoAddresses()
    {
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        const QString path = planOf("mac,ip\n02:00:00:00:50:01,192.0.2.51\n02:00:00:00:50:02,192.0.2.50\n");
        const Run run = cli({"apply", path, "--user", "admin", "--format", "json", "--seconds", "2"});
        QCOMPARE(run.status, 0);
        QCOMPARE(reasons(QJsonDocument::fromJson(run.out.toUtf8()).object()),
                 QStringList({"02:00:00:00:50:01 applied", "02:00:00:00:50:02 applied"}));
        QVERIFY(emulator.waitFor("set", 2, 2000));
        // Taking a third device's address is still a clash, judged on the final state.
        const QString clash = planOf("mac,ip\n02:00:00:00:50:01,192.0.2.52\n");
        const Run refused = cli({"apply", clash, "--user", "admin", "--seconds", "2"});
        QCOMPARE(refused.status, 10);
        QVERIFY2(refused.out.contains("clash") && refused.out.contains("02:00:00:00:50:03"), qPrintable(refused.out));
        QTest::qWait(300);
        QCOMPARE(emulator.count("set"), 2);
    }

    void dryRunSendsNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("plan");
        QTest::newRow("apply") << QStringList{"apply", planOf("mac,ip\n02:00:00:00:50:01,192.0.2.71\n")}
                               << "02:00:00:00:50:01: planned: 192.0.2.50 / 255.255.255.0 / 192.0.2.254, name "
                                  "'Lab-1' \u2192 192.0.2.71 / 255.255.255.0 / 192.0.2.254, name 'Lab-1'";
        QTest::newRow("set") << QStringList{"set", "02:00:00:00:50:01", "--name", "Dry"}
                             << "02:00:00:00:50:01: planned: 192.0.2.50 / 255.255.255.0 / 192.0.2.254, name 'Lab-1' "
                                "\u2192 192.0.2.50 / 255.255.255.0 / 192.0.2.254, name 'Dry'";
        QTest::newRow("reboot") << QStringList{"reboot", "02:00:00:00:50:01"} << "02:00:00:00:50:01: planned";
        QTest::newRow("restore") << QStringList{"restore", "02:00:00:00:50:01"} << "02:00:00:00:50:01: planned";
    }
    void dryRunSendsNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, plan);
        Emulator emulator(QStringList(kDevices) << "--verbose");
        QVERIFY(emulator.waitReady());
        const bool apply = args.first() == QLatin1String("apply");
        const Run run = cli(args << "--user"
                                 << "admin"
                                 << "--dry-run"
                                 << "--seconds"
                                 << "2"
                                 << "--format" << (apply ? "table" : "text"));
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains(apply ? QString(plan).section(": planned: ", 1) : plan), qPrintable(run.out));
        QTest::qWait(500);
        QCOMPARE(emulator.count("set") + emulator.count("reboot") + emulator.count("restore") +
                     emulator.count("ignored"),
                 0);
    }

    void interruptedApplyTellsWhatWasSent()
    {
        // The devices take their changes only after a while: Ctrl+C comes while the run waits.
        Emulator emulator(QStringList(kDevices) << "--apply-delay-ms"
                                                << "20000");
        QVERIFY(emulator.waitReady());
        const QString path = planOf("mac,name\n02:00:00:00:50:01,A\n02:00:00:00:50:02,B\n02:00:00:00:50:03,C\n");
        QProcess apply;
        apply.setProcessEnvironment(cliEnvironment("pw"));
        apply.start(kCli, {"apply", path, "--user", "admin", "--format", "json", "--seconds", "2"});
        QVERIFY(emulator.waitFor("set", 3, 8000));
        QTest::qWait(300);
        ::kill(pid_t(apply.processId()), SIGINT);
        QVERIFY(apply.waitForFinished(5000));
        QCOMPARE(apply.exitCode(), 130);
        const QJsonObject report = QJsonDocument::fromJson(apply.readAllStandardOutput()).object();
        QCOMPARE(reasons(report), QStringList({"02:00:00:00:50:01 not-confirmed", "02:00:00:00:50:02 not-confirmed",
                                               "02:00:00:00:50:03 not-confirmed"}));
    }

    void utf8WhateverTheLocale()
    {
        // Run as cron or a service unit would: LANG=C, a name and a password beyond ASCII.
        Emulator emulator({"--count", "1", "--mac", "02:00:00:00:57:01", "--ip", "192.0.2.57", "--user", "admin",
                           "--password", QStringLiteral("pässwörd")});
        QVERIFY(emulator.waitReady());
        const Run run = cli({"set", "02:00:00:00:57:01", "--name", QStringLiteral("Lab Ä 中"), "--user", "admin"},
                            QStringLiteral("pässwörd"), {{"LANG", "C"}, {"LC_ALL", "C"}});
        QCOMPARE(run.status, 0);
        QVERIFY(emulator.waitFor("set", 1, 2000));
        QCOMPARE(emulator.events("set").first().value("name").toString(), QStringLiteral("Lab Ä 中"));
    }

    void applyRefusesADuplicateAddressBeforeAnyFrame()
    {
        Emulator emulator(QStringList(kDevices) << "--verbose");
        QVERIFY(emulator.waitReady());
        const QString path = dir.filePath("clash.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mac,ip,name\n02:00:00:00:50:01,192.0.2.70,a\n02:00:00:00:50:02,192.0.2.70,b\n");
        file.close();
        const Run run = cli({"apply", path, "--user", "admin"});
        QCOMPARE(run.status, 9);
        QVERIFY2(run.err.contains("192.0.2.70 is given to"), qPrintable(run.err));
        QTest::qWait(300);
        QCOMPARE(emulator.count("set") + emulator.count("ignored"), 0);
    }

    void watchReportsDevicesComingAndGoing()
    {
        auto emulator = std::make_unique<Emulator>(
            QStringList{"--count", "1", "--mac", "02:00:00:00:51:01", "--ip", "192.0.2.81", "--name", "Watched"});
        QVERIFY(emulator->waitReady());
        QProcess watch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        watch.setProcessEnvironment(env);
        // Without history: what the session itself tells, whatever earlier runs saw.
        watch.start(QStringLiteral(QS_BINARY_DIR "/src/quillscope-cli"),
                    {"watch", "--format", "jsonl", "--no-history"});
        QByteArray output;
        auto events = [&] {
            output += watch.readAllStandardOutput();
            QStringList seen;
            for (const QByteArray& line : output.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (!o.isEmpty())
                    seen << o.value("event").toString() + " " + o.value("mac").toString();
            }
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(events(), QStringList{"appeared 02:00:00:00:51:01"}, 5000);
        emulator.reset();
        QTRY_VERIFY_WITH_TIMEOUT(events().contains("silent 02:00:00:00:51:01"), 16000);
        emulator = std::make_unique<Emulator>(
            QStringList{"--count", "1", "--mac", "02:00:00:00:51:01", "--ip", "192.0.2.82", "--name", "Watched"});
        QVERIFY(emulator->waitReady());
        QTRY_VERIFY_WITH_TIMEOUT(events().contains("back 02:00:00:00:51:01"), 12000);
        QCOMPARE(events(),
                 QStringList({"appeared 02:00:00:00:51:01", "silent 02:00:00:00:51:01", "back 02:00:00:00:51:01"}));
        // Fault: first_seen is empty, or is when the event happened rather than when the device was
        // first heard: falling silent and coming back keep the time it appeared.
        QVector<QDateTime> first;
        for (const QByteArray& line : output.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            const QDateTime seen =
                QDateTime::fromString(o.value("device").toObject().value("first_seen").toString(), Qt::ISODateWithMs);
            QVERIFY2(seen.isValid(), line.constData());
            QVERIFY2(seen <= QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs), line.constData());
            first << seen;
        }
        QCOMPARE(first.size(), 3);
        QVERIFY2(qAbs(first.at(1).msecsTo(first.at(0))) < 100 && qAbs(first.at(2).msecsTo(first.at(0))) < 100,
                 qPrintable(output));
        ::kill(pid_t(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(5000));
        QCOMPARE(watch.exitCode(), 130);
    }

    void chineseLocaleGetsChineseMessages()
    {
        const Run english =
            cli({"reboot", "02:00:00:00:50:01", "--user", "admin", "--password-file", "/nonexistent/pw"}, QString(),
                {{"LANG", "C"}});
        QCOMPARE(english.status, 8);
        QVERIFY2(english.err.contains("cannot read the password file"), qPrintable(english.err));
        const Run chinese =
            cli({"reboot", "02:00:00:00:50:01", "--user", "admin", "--password-file", "/nonexistent/pw"}, QString(),
                {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}});
        QCOMPARE(chinese.status, 8);
        QVERIFY2(chinese.err.contains(QStringLiteral("无法读取密码文件")), qPrintable(chinese.err));
    }

    void watchForgetsLongSilentDevices_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("again");
        QTest::newRow("without history") << false << "appeared";
        QTest::newRow("history knows it") << true << "back";
    }
    void watchForgetsLongSilentDevices()
    {
        // Forgotten after a second of silence: when the device answers again it has appeared anew,
        // unless history knows it.
        QFETCH(bool, history);
        QFETCH(QString, again);
        QTemporaryDir home;
        const QStringList keep =
            history ? QStringList{"--history", home.filePath("history.sqlite")} : QStringList{"--no-history"};
        const QStringList device{"--count", "1", "--mac", "02:00:00:00:52:01", "--ip", "192.0.2.84"};
        auto emulator = std::make_unique<Emulator>(device);
        QVERIFY(emulator->waitReady());
        QProcess watch;
        watch.setProcessEnvironment(cliEnvironment(QString()));
        watch.start(kCli, QStringList{"watch", "--format", "jsonl", "--forget-after", "1"} + keep);
        QByteArray output;
        auto events = [&] {
            output += watch.readAllStandardOutput();
            QStringList seen;
            for (const QByteArray& line : output.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                // Every line tells its schema and host.
                if (!o.isEmpty() && o.value("schema").toInt() == 2 && !o.value("host").toString().isEmpty())
                    seen << o.value("event").toString();
            }
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(events(), QStringList{"appeared"}, 5000);
        emulator.reset();
        QTRY_VERIFY_WITH_TIMEOUT(events().contains("silent"), 16000);
        QTest::qWait(1500);
        emulator = std::make_unique<Emulator>(device);
        QVERIFY(emulator->waitReady());
        QTRY_COMPARE_WITH_TIMEOUT(events(), QStringList({"appeared", "silent", again}), 12000);
        ::kill(pid_t(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(5000));
        QCOMPARE(watch.exitCode(), 130);
    }

private:
    static QStringList reasons(const QJsonObject& report)
    {
        QStringList outcome;
        for (const QJsonValue& r : report.value("rows").toArray())
            outcome << r.toObject().value("mac").toString() + " " + r.toObject().value("reason").toString();
        return outcome;
    }

    static void writeText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    static void writeJson(const QString& path, const QJsonArray& rows)
    {
        writeText(path, QJsonDocument(rows).toJson());
    }

    // A plan file of its own for each call, alive as long as the test program.
    static QString planOf(const QByteArray& text)
    {
        static QTemporaryDir plans;
        static int count = 0;
        const QString path = plans.filePath(QStringLiteral("plan-%1.csv").arg(++count));
        writeText(path, text);
        return path;
    }

    static QJsonObject row(const QString& mac, const QString& ip, const QString& name)
    {
        return QJsonObject{
            {"Device_name", name}, {"Gateway", "192.0.2.254"}, {"IP Address", ip},           {"Index", "1"},
            {"MAC", mac},          {"Model_number", "QS-9"},   {"Netmask", "255.255.255.0"}, {"Version", "V3 b12"}};
    }

    QString passwordFile()
    {
        const QString path = dir.filePath("password");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("pw\n");
        return path;
    }

    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
