// quillscope-cli's answers to what it is given, before anything touches a network: options, MACs,
// addresses, names, passwords and apply files, each with its own exit status and message.
#include "applyrows.h"
#include "cli.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Result {
    int status = -1;
    QString out;
    QString err;
    bool askedForSecret = false;
};

// Runs one command line with no terminal to ask on and the given environment.
Result run(const QStringList& args, const QHash<QString, QString>& environment = {})
{
    Result result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    CliContext context;
    context.out = &out;
    context.err = &err;
    context.environment = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        return environment.contains(key) ? environment.value(key) : QString();
    };
    context.askSecret = [&](const QString&, QString&) {
        result.askedForSecret = true;
        return false;
    };
    context.interrupted = [] { return false; };
    context.programPath = QStringLiteral("/usr/bin/quillscope-cli");
    result.status = runCli(QStringList{"quillscope-cli"} + args, context);
    out.flush();
    err.flush();
    return result;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString mac = QStringLiteral("02:00:00:00:10:01");
        QTest::newRow("no command") << QStringList{} << cliexit::kUsage << "";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << cliexit::kUsage << "unknown command";
        QTest::newRow("unknown option") << QStringList{"list", "--colour"} << cliexit::kUsage << "Unknown option";
        QTest::newRow("bad format") << QStringList{"list", "--format", "xml"} << cliexit::kUsage << "--format";
        QTest::newRow("seconds not a number")
            << QStringList{"list", "--seconds", "soon"} << cliexit::kUsage << "--seconds";
        QTest::newRow("no MAC") << QStringList{"set", "--user", "admin"} << cliexit::kUsage << "exactly one MAC";
        QTest::newRow("no user") << QStringList{"reboot", mac} << cliexit::kUsage << "--user is required";
        QTest::newRow("MAC of five parts") << QStringList{"set", "02:00:00:00:10", "--user", "a"}
                                           << cliexit::kInvalidValue << "is not the MAC address of a device";
        QTest::newRow("MAC with a bad digit") << QStringList{"restore", "02:00:00:00:10:0G", "--user", "a"}
                                              << cliexit::kInvalidValue << "is not the MAC address";
        QTest::newRow("broadcast MAC") << QStringList{"set", "FF:FF:FF:FF:FF:FF", "--user", "a"}
                                       << cliexit::kInvalidValue << "is not the MAC address";
        QTest::newRow("shorthand address") << QStringList{"set", mac, "--user", "a", "--ip", "10.1"}
                                           << cliexit::kInvalidValue << "this ip is unavailable";
        QTest::newRow("part above 255") << QStringList{"set", mac, "--user", "a", "--gateway", "192.0.2.256"}
                                        << cliexit::kInvalidValue << "this gateway is unavailable";
        QTest::newRow("hexadecimal netmask") << QStringList{"set", mac, "--user", "a", "--netmask", "0xff.0.0.0"}
                                             << cliexit::kInvalidValue << "this netmask is unavailable";
        QTest::newRow("multicast address")
            << QStringList{"set", mac, "--user", "a", "--ip", "224.0.0.5"} << cliexit::kInvalidValue << "不能使用此ip";
        QTest::newRow("loopback address, even with --force")
            << QStringList{"set", mac, "--user", "a", "--ip", "127.0.0.5", "--force"} << cliexit::kInvalidValue
            << "this ip is unavailable";
        QTest::newRow("0.x address") << QStringList{"set", mac, "--user", "a", "--ip", "0.1.2.3"}
                                     << cliexit::kInvalidValue << "this ip is unavailable";
        QTest::newRow("name of 64 bytes") << QStringList{"set", mac, "--user", "a", "--name", QString(64, 'n')}
                                          << cliexit::kInvalidValue << "longer than 63 bytes";
        QTest::newRow("nothing to set") << QStringList{"set", mac, "--user", "a"} << cliexit::kUsage
                                        << "nothing to set";
        QTest::newRow("no password to be had")
            << QStringList{"set", mac, "--user", "a", "--ip", "192.0.2.9"} << cliexit::kUsage << "no password";
        QTest::newRow("unreadable password file")
            << QStringList{"reboot", mac, "--user", "a", "--password-file", "/nonexistent/pw"} << cliexit::kUsage
            << "cannot read the password file";
        QTest::newRow("apply without a file")
            << QStringList{"apply", "--user", "a"} << cliexit::kUsage << "exactly one FILE";
        QTest::newRow("apply, missing file") << QStringList{"apply", "/nonexistent/devices.csv", "--user", "a"}
                                             << cliexit::kBadFile << "/nonexistent/devices.csv";
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Result result = run(args);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message) || result.out.contains(message), qPrintable(result.err));
        QVERIFY(!result.err.contains("admin"));
    }

    void helpForEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        for (const char* command : {"list", "watch", "set", "reboot", "restore", "apply"})
            QTest::newRow(command) << command;
    }
    void helpForEveryCommand()
    {
        QFETCH(QString, command);
        const Result result = run({command, "--help"});
        QCOMPARE(result.status, cliexit::kOk);
        QVERIFY2(result.out.contains("Usage:") && result.out.contains("--help"), qPrintable(result.out));
        QVERIFY(result.err.isEmpty());
    }

    void applyFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << cliexit::kBadFile << "is empty";
        QTest::newRow("CSV without mac column")
            << QByteArray("ip,name\n192.0.2.5,x\n") << cliexit::kBadFile << "no mac column";
        QTest::newRow("CSV with an unknown column")
            << QByteArray("mac,colour\n02:00:00:00:10:01,red\n") << cliexit::kBadFile << "unknown column \"colour\"";
        QTest::newRow("CSV row of the wrong width")
            << QByteArray("mac,ip\n02:00:00:00:10:01,192.0.2.5\n02:00:00:00:10:02\n") << cliexit::kBadFile
            << "line 3: 1 fields where the header has 2";
        QTest::newRow("CSV row with a bad address") << QByteArray("mac,ip\n02:00:00:00:10:01,192.0.2.5\n"
                                                                  "02:00:00:00:10:02,300.1.1.1\n")
                                                    << cliexit::kBadFile << "line 3: this ip is unavailable";
        QTest::newRow("CSV quote never closed") << QByteArray("mac,name\n02:00:00:00:10:01,\"Lab\n")
                                                << cliexit::kBadFile << "line 2: a quoted field does not end";
        QTest::newRow("JSON element not an object")
            << QByteArray(R"([{"MAC": "02:00:00:00:10:01"}, 5])") << cliexit::kBadFile << "row 2 is not an object";
        QTest::newRow("JSON row with a group MAC")
            << QByteArray(R"([{"MAC": "01:00:5E:00:00:01"}])") << cliexit::kBadFile << "row 1: \"01:00:5E:00:00:01\"";
        QTest::newRow("JSON IP cell with two addresses")
            << QByteArray(R"js([{"MAC": "02:00:00:00:10:01", "IP Address": "192.0.2.23 192.0.2.24  (Static IP)"}])js")
            << cliexit::kBadFile << "row 1: this ip is unavailable";
        QTest::newRow("JSON IP cell with an address as its mode")
            << QByteArray(R"js([{"MAC": "02:00:00:00:10:01", "IP Address": "192.0.2.23  (192.0.2.24)"}])js")
            << cliexit::kBadFile << "row 1: this ip is unavailable";
        QTest::newRow("JSON that is not a list")
            << QByteArray(R"({"MAC": "02:00:00:00:10:01"})") << cliexit::kBadFile << "no list of rows";
        QTest::newRow("one device twice") << QByteArray("mac,ip\n02:00:00:00:10:01,192.0.2.5\n"
                                                        "02:00:00:00:10:01,192.0.2.6\n")
                                          << cliexit::kRefused << "is given in rows 2 and 3; nothing sent";
        QTest::newRow("one address for two devices")
            << QByteArray("[{\"MAC\": \"02:00:00:00:10:01\", \"IP Address\": \"192.0.2.5  (Static IP)\"},"
                          " {\"MAC\": \"02:00:00:00:10:02\", \"IP Address\": \"192.0.2.005  (DHCP)\"}]")
            << cliexit::kRefused << "192.0.2.5 is given to 02:00:00:00:10:01 (row 1) and 02:00:00:00:10:02 (row 2)";
    }
    void applyFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString path = dir.filePath("apply-input");
        write(path, content);
        // Refused before a password is asked for, let alone a frame sent.
        const Result result = run({"apply", path, "--user", "admin"});
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(!result.askedForSecret);
    }

    void applyRowsAsTheWindowSavesThem()
    {
        const QString path = dir.filePath("saved.json");
        // A row as the window saves it.
        write(path, "[{\"Device_name\": \"Lab, \\\"A\\\"\", \"Gateway\": \"192.0.2.254\", "
                    "\"IP Address\": \"192.0.2.10  (DHCP)\", \"Index\": \"1\", \"MAC\": \"02:00:00:00:10:01\", "
                    "\"Model_number\": \"QS-100\", \"Netmask\": \"255.255.255.0\", "
                    "\"Version\": \"V1.2\\u0000\\u0000\\u0000 build 7\"}]");
        const ApplyFile file = readApplyFile(path);
        QVERIFY2(file.ok(), qPrintable(file.failure));
        QCOMPARE(file.rows.size(), 1);
        const ApplyRow& row = file.rows.first();
        QCOMPARE(row.macText, QStringLiteral("02:00:00:00:10:01"));
        QCOMPARE(row.ip, QStringLiteral("192.0.2.10"));
        QCOMPARE(row.netmask, QStringLiteral("255.255.255.0"));
        QCOMPARE(row.gateway, QStringLiteral("192.0.2.254"));
        QCOMPARE(row.name, QStringLiteral("Lab, \"A\""));

        // An IP cell edited by hand with one blank before the mode is read as the same address.
        write(path, R"js([{"MAC": "02:00:00:00:10:01", "IP Address": "192.0.2.23 (Static IP)"},
                          {"MAC": "02:00:00:00:10:02", "IP Address": "192.0.2.24(DHCP)"}])js");
        const ApplyFile edited = readApplyFile(path);
        QVERIFY2(edited.ok(), qPrintable(edited.failure));
        QCOMPARE(edited.rows.at(0).ip, QStringLiteral("192.0.2.23"));
        QCOMPARE(edited.rows.at(1).ip, QStringLiteral("192.0.2.24"));

        const QString csv = dir.filePath("rows.csv");
        write(csv, "NAME,mac,ip\r\n\"Lab, \"\"B\"\"\",02:00:00:00:10:02,\r\n");
        const ApplyFile fromCsv = readApplyFile(csv);
        QVERIFY2(fromCsv.ok(), qPrintable(fromCsv.failure));
        QCOMPARE(fromCsv.rows.first().name, QStringLiteral("Lab, \"B\""));
        QCOMPARE(fromCsv.rows.first().ip, QString()); // empty: keep the device's own
        QCOMPARE(fromCsv.rows.first().line, 2);
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
