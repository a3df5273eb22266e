// quillscope-cli against the device emulator on a veth pair: what it lists, what it sends, and
// what it reports, checked against the emulator's own account of every frame it took.
#include "netsupport.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run cli(const QStringList& args, const QString& password = QStringLiteral("pw"))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.remove("QUILLSCOPE_PASSWORD");
    if (!password.isNull())
        env.insert("QUILLSCOPE_PASSWORD", password);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QS_BINARY_DIR "/src/quillscope-cli"), args);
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

const QStringList kDevices{
    "--count", "3",         "--mac", "02:00:00:00:50:01", "--ip", "192.0.2.50", "--name", "Lab",        "--model",
    "QS-9",    "--version", "V3",    "--version-extra",   "b12",  "--user",     "admin",  "--password", "pw"};

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(netEnvironmentReady(), "run under tests/net/with-netns.sh"); }

    void listInEveryFormat()
    {
        Emulator emulator(QStringList(kDevices) << "--dhcp");
        QVERIFY(emulator.waitReady());
        const Run json = cli({"list", "--format", "json", "--seconds", "2"});
        QCOMPARE(json.status, 0);
        const QJsonArray devices = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(devices.size(), 3);
        QJsonObject expected{{"name", "Lab-1"},          {"model", "QS-9"},
                             {"version", "V3 b12"},      {"ip", "192.0.2.50"},
                             {"mode", "DHCP"},           {"netmask", "255.255.255.0"},
                             {"gateway", "192.0.2.254"}, {"mac", "02:00:00:00:50:01"},
                             {"adapter", "qsa0"}};
        QCOMPARE(devices.at(0).toObject(), expected);
        QCOMPARE(devices.at(2).toObject().value("ip").toString(), QStringLiteral("192.0.2.52"));
        QVERIFY(!json.out.contains("pw"));

        const Run csv = cli({"list", "--format", "csv", "--seconds", "2"});
        QCOMPARE(csv.status, 0);
        const QStringList lines = csv.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("name,model,version,ip,mode,netmask,gateway,mac,adapter"));
        QCOMPARE(lines.at(2),
                 QStringLiteral("Lab-2,QS-9,V3 b12,192.0.2.51,DHCP,255.255.255.0,192.0.2.254,02:00:00:00:50:02,qsa0"));

        const Run table = cli({"list", "--seconds", "2", "--interface", "qsa0"});
        QCOMPARE(table.status, 0);
        const QStringList rows = table.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows.at(0).startsWith("NAME"));
        QVERIFY(rows.at(3).startsWith("Lab-3 ") && rows.at(3).contains("192.0.2.52") && rows.at(3).endsWith("qsa0"));
        // An adapter that is not there is said to be so, rather than quietly finding nothing.
        const Run elsewhere = cli({"list", "--seconds", "1", "--interface", "qsnone0"});
        QCOMPARE(elsewhere.status, 2);
        QVERIFY2(elsewhere.err.contains("there is no adapter named \"qsnone0\""), qPrintable(elsewhere.err));
    }

    void setIsConfirmedByReadBack()
    {
        Emulator emulator(kDevices);
        QVERIFY(emulator.waitReady());
        const Run run = cli({"set", "02:00:00:00:50:02", "--ip", "192.0.2.77", "--name", "Lab A", "--user", "admin"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("02:00:00:00:50:02: applied"));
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
        QVERIFY2(run.out.contains("02:00:00:00:50:01: unchanged"), qPrintable(run.out));
        QTest::qWait(300);
        QCOMPARE(emulator.count("set") + emulator.count("ignored"), 0);
    }

    void commandsThatDoNotTake_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("set") << QStringList{"set", "02:00:00:00:50:01", "--ip", "192.0.2.78", "--confirm-seconds", "3"}
                             << 3 << "did not confirm within 3 s";
        QTest::newRow("restore") << QStringList{"restore", "02:00:00:00:50:01", "--confirm-seconds", "3"} << 11
                                 << "answers as before";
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
        QVERIFY2(run.out.contains("sent, not confirmed") && run.out.contains(text), qPrintable(run.out));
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
        QVERIFY2(run.out.contains(text), qPrintable(run.out + run.err));
    }

    void rebootIsConfirmedWhenTheDeviceIsBack()
    {
        Emulator emulator(QStringList(kDevices) << "--reboot-silence-ms"
                                                << "4000");
        QVERIFY(emulator.waitReady());
        const Run run =
            cli({"reboot", "02:00:00:00:50:03", "--user", "admin", "--password-file", passwordFile()}, QString());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("02:00:00:00:50:03: applied"));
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
                                     << "pw" << 5 << "no device with MAC 02:00:00:00:99:99";
        QTest::newRow("address of another device")
            << QStringList{"set", "02:00:00:00:50:01", "--ip", "192.0.2.52", "--user", "admin"} << "pw" << 9
            << "192.0.2.52 is already the address of 02:00:00:00:50:03";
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
        // A device list saved by the window: two changes, one row already as it is, one stranger.
        const QString path = dir.filePath("plan.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{
                                     row("02:00:00:00:50:01", "192.0.2.61  (Static IP)", "Rack 1"),
                                     row("02:00:00:00:50:02", "192.0.2.51  (Static IP)", "Lab-2"),
                                     row("02:00:00:00:50:03", "192.0.2.63  (DHCP)", "Rack 3"),
                                     row("02:00:00:00:99:01", "192.0.2.64  (Static IP)", "Elsewhere"),
                                 })
                       .toJson());
        file.close();
        const Run run = cli({"apply", path, "--user", "admin", "--format", "json", "--seconds", "2"});
        QCOMPARE(run.status, 10);
        const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(results.size(), 4);
        QStringList outcome;
        for (const QJsonValue& r : results)
            outcome << r.toObject().value("mac").toString() + " " + r.toObject().value("result").toString();
        QCOMPARE(outcome, QStringList({"02:00:00:00:50:01 applied", "02:00:00:00:50:02 unchanged",
                                       "02:00:00:00:50:03 applied", "02:00:00:00:99:01 not found"}));
        QVERIFY(emulator.waitFor("set", 2, 2000));
        QTest::qWait(300);
        const QList<QJsonObject> sets = emulator.events("set");
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets.at(0).value("name").toString(), QStringLiteral("Rack 1"));
        QCOMPARE(sets.at(1).value("ip").toString(), QStringLiteral("192.0.2.63"));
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
        watch.start(QStringLiteral(QS_BINARY_DIR "/src/quillscope-cli"), {"watch", "--format", "jsonl"});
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
        ::kill(pid_t(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(5000));
        QCOMPARE(watch.exitCode(), 0);
    }

private:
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
