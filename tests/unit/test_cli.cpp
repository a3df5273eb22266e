// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli's answers to what it is given, before anything touches a network: options, MACs,
// addresses, names, passwords and plan files, each with its own exit status and message.
#include "cli.h"
#include "clioutput.h"
#include "eventhooks.h"
#include "historystore.h"
#include "planfile.h"
#include "planschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Drives the command line inside the test process through runCli and compares exit status, error
// text and output. The helper run() builds a context whose streams, environment, password prompt
// and capture rights are fakes, and hands back a Result; its prompt refuses, so a command that
// accepts its input ends at the password. Other tests call the hook parser, the plan reader, the
// JSON writer or the report writer directly, and plans go both ways. Most tests take their rows
// from a function ending in _data, and those that need files share one temporary folder, which has
// to be valid before they start.
Q_DECLARE_METATYPE(PlanRow::Mode)

namespace {

// What one run leaves behind. The status starts at -1, a value no test expects, so a run that set
// nothing cannot pass for a success.
struct Result {
    int status = -1;
    QString out;
    QString err;
    // Set by the fake prompt and used as a mark of how far a command came: false means it stopped
    // before the password, true that its earlier checks were passed.
    bool askedForSecret = false;
};

// Runs one command line with no terminal to ask on, the given environment and capture rights.
Result run(const QStringList& args, const QHash<QString, QString>& environment = {}, bool rights = true)
{
    Result result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    CliContext context;
    context.out = &out;
    context.err = &err;
    // Commands that open history keep it in a folder of the test's own, never in the user's home.
    static const QTemporaryDir dataHome;
    // A variable given by the caller wins, XDG_DATA_HOME included. Of the others, XDG_DATA_HOME
    // alone has a value and the rest read as unset, so nothing from the real environment comes in
    // through this function.
    context.environment = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        if (environment.contains(key))
            return environment.value(key);
        // The folder is static, so all runs in the process share it and what one run stores there
        // is still present for the next.
        return key == QLatin1String("XDG_DATA_HOME") ? dataHome.path() : QString();
    };
    // Stands for a terminal that is not there: it notes that it was called and reports failure
    // without filling in a secret. The command then ends with kUsage and "no password", which
    // several tests take as proof that everything before it was accepted.
    context.askSecret = [&](const QString&, QString&) {
        result.askedForSecret = true;
        return false;
    };
    context.interrupted = [] { return false; };
    context.captureRights = [rights] { return rights; };
    context.programPath = QStringLiteral("/usr/bin/quillscope-cli");
    // runCli expects the program's name as the first element, as in argv, so the callers' lists
    // leave it out and it is put in front here.
    result.status = runCli(QStringList{"quillscope-cli"} + args, context);
    out.flush();
    err.flush();
    return result;
}

// Truncates, so a path used again by the next row holds that row's bytes alone. The file is closed
// when the function returns, before a command reads it. QVERIFY returns from this helper and not
// from its caller: if the file cannot be opened the test is marked as failed, yet its remaining
// lines still run.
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
    void hookCommandsSplitAsAUnitDoes_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("words"); // empty: refused
        // "all" leaves the list of kinds empty, so an empty list on an accepted hook means every
        // kind. Refusal is expressed by the words column instead.
        QTest::newRow("plain") << "all:/usr/bin/logger -t qs" << QStringList()
                               << QStringList{"/usr/bin/logger", "-t", "qs"};
        // With the C++ escapes undone, the last argument is "and \"three\"": the outer quotes
        // group it and the escaped ones stay as characters. Single quotes group as well, which
        // makes three words in all. The blank after the comma is not part of the second kind.
        QTest::newRow("kinds and quotes")
            << "conflict, changed:/bin/tell 'two words' \"and \\\"three\\\"\"" << QStringList{"conflict", "changed"}
            << QStringList{"/bin/tell", "two words", "and \"three\""};
        // Without a shell the variable is not expanded and the semicolon separates nothing: it
        // stays at the end of its word, and touch becomes a mere argument of echo.
        QTest::newRow("no shell") << "all:/bin/echo $HOME; touch /tmp/x" << QStringList()
                                  << QStringList{"/bin/echo", "$HOME;", "touch", "/tmp/x"};
        // The first colon alone divides the kinds from the command, so the later ones stay in the
        // argument.
        QTest::newRow("colon in the command")
            << "back:/bin/x http://h:8/p" << QStringList{"back"} << QStringList{"/bin/x", "http://h:8/p"};
        QTest::newRow("unknown kind") << "vanished:/bin/x" << QStringList() << QStringList();
        QTest::newRow("open quote") << "all:/bin/x 'y" << QStringList() << QStringList();
        QTest::newRow("no command") << "all:   " << QStringList() << QStringList();
        // A path with no colon has no kinds part at all; it is refused and not taken as a command
        // for every kind.
        QTest::newRow("no kinds") << "/bin/x" << QStringList() << QStringList();
        // An empty kinds part is a slip, not "all": a hook meant for conflicts would run for every event.
        QTest::newRow("empty kinds") << ":/bin/x" << QStringList() << QStringList();
        QTest::newRow("blank kinds") << " :/bin/x" << QStringList() << QStringList();
        QTest::newRow("only a comma") << ",:/bin/x" << QStringList() << QStringList();
        QTest::newRow("an empty kind among others") << "conflict,,changed:/bin/x" << QStringList() << QStringList();
    }
    void hookCommandsSplitAsAUnitDoes()
    {
        QFETCH(QString, given);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, words);
        HookSpec hook;
        QString why;
        // The empty words column doubles as the expected refusal. That is unambiguous because a
        // hook with no command is itself refused, so an accepted one has at least its program.
        QCOMPARE(eventhooks::parseHook(given, hook, &why), !words.isEmpty());
        if (words.isEmpty()) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QCOMPARE(hook.kinds, kinds);
        QCOMPARE(hook.command, words);
    }

    // Qt Test calls this before the other tests and runs none of them if it fails, so they can
    // build paths from dir without checking it again.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The message column is a fragment looked for in the error text, not the whole of it. The
    // statuses keep two cases apart: kUsage for a command line that is incomplete or malformed,
    // and kInvalidValue for a MAC, address or name that was given but cannot be used. A new row
    // has to be refused before the password, or expect the "no password" message.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString mac = QStringLiteral("02:00:00:00:10:01");
        QTest::newRow("no command") << QStringList{} << cliexit::kUsage << "";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << cliexit::kUsage << "unknown command";
        QTest::newRow("unknown option") << QStringList{"list", "--colour"} << cliexit::kUsage << "Unknown option";
        QTest::newRow("bad format") << QStringList{"list", "--format", "xml"} << cliexit::kUsage
                                    << "--format must be table, json, jsonl, csv, not \"xml\"";
        // The complaint about the adapter shows that the format was accepted, since a bad format
        // has a message of its own. The row relies on the machine having no adapter of this name.
        QTest::newRow("format in capitals is a format")
            << QStringList{"list", "--format", "JSON", "--interface", "qsnone0"} << cliexit::kUsage
            << "there is no adapter named \"qsnone0\"";
        QTest::newRow("seconds not a number")
            << QStringList{"list", "--seconds", "soon"} << cliexit::kUsage << "--seconds";
        QTest::newRow("no MAC") << QStringList{"set", "--user", "admin"} << cliexit::kUsage << "exactly one MAC";
        QTest::newRow("no user") << QStringList{"reboot", mac} << cliexit::kUsage << "--user is required";
        QTest::newRow("MAC of five parts") << QStringList{"set", "02:00:00:00:10", "--user", "a"}
                                           << cliexit::kInvalidValue << "is not the MAC address of a device";
        QTest::newRow("MAC with a one-digit octet") << QStringList{"set", "02:00:00:00:10:6", "--user", "a"}
                                                    << cliexit::kInvalidValue << "\"02:00:00:00:10:6\" is not";
        QTest::newRow("MAC with a bad digit") << QStringList{"restore", "02:00:00:00:10:0G", "--user", "a"}
                                              << cliexit::kInvalidValue << "is not the MAC address";
        // This is well-formed as a MAC but addresses all stations, so being readable is not
        // enough: it must be able to belong to one device.
        QTest::newRow("broadcast MAC") << QStringList{"set", "FF:FF:FF:FF:FF:FF", "--user", "a"}
                                       << cliexit::kInvalidValue << "is not the MAC address";
        // The text is 64 characters: the escape character, "[2J" and 60 times x. The message shows
        // 4 + 36 = 40 of them, with the escape replaced by the visible symbol U+241B, and puts the
        // ellipsis after the closing quote to show the cut.
        QTest::newRow("a MAC of garbage is quoted short and safe")
            << QStringList{"reboot", QStringLiteral("\x1b[2J") + QString(60, 'x'), "--user", "a"}
            << cliexit::kInvalidValue << "\"\u241B[2J" + QString(36, 'x') + "\"\u2026 is not the MAC address";
        QTest::newRow("shorthand address") << QStringList{"set", mac, "--user", "a", "--ip", "10.1"}
                                           << cliexit::kInvalidValue << "this ip is unavailable (\"10.1\")";
        QTest::newRow("part above 255") << QStringList{"set", mac, "--user", "a", "--gateway", "192.0.2.256"}
                                        << cliexit::kInvalidValue << "this gateway is unavailable";
        QTest::newRow("hexadecimal netmask") << QStringList{"set", mac, "--user", "a", "--netmask", "0xff.0.0.0"}
                                             << cliexit::kInvalidValue << "this netmask is unavailable";
        QTest::newRow("multicast address")
            << QStringList{"set", mac, "--user", "a", "--ip", "224.0.0.5"} << cliexit::kInvalidValue
            << "this ip cannot be a device's address (multicast, reserved or broadcast)";
        // --force does not lift this check: a loopback address stays an invalid value with or
        // without it.
        QTest::newRow("loopback address, even with --force")
            << QStringList{"set", mac, "--user", "a", "--ip", "127.0.0.5", "--force"} << cliexit::kInvalidValue
            << "this ip is unavailable";
        QTest::newRow("0.x address") << QStringList{"set", mac, "--user", "a", "--ip", "0.1.2.3"}
                                     << cliexit::kInvalidValue << "this ip is unavailable";
        QTest::newRow("an address holding a NUL")
            << QStringList{"set", mac, "--user", "a", "--ip", QStringLiteral("192.0.2.9") + QChar(0)}
            << cliexit::kInvalidValue << "the IP address holds a NUL byte";
        QTest::newRow("a name holding a NUL")
            << QStringList{"set", mac, "--user", "a", "--name", QStringLiteral("Lab") + QChar(0) + "A"}
            << cliexit::kInvalidValue << "the name holds a NUL byte";
        // The limit counts bytes and lies at 63, so 64 ASCII letters, one byte each, are the
        // shortest such name to be refused.
        QTest::newRow("name of 64 bytes") << QStringList{"set", mac, "--user", "a", "--name", QString(64, 'n')}
                                          << cliexit::kInvalidValue << "longer than 63 bytes";
        QTest::newRow("nothing to set") << QStringList{"set", mac, "--user", "a"} << cliexit::kUsage
                                        << "nothing to set";
        QTest::newRow("no password to be had")
            << QStringList{"set", mac, "--user", "a", "--ip", "192.0.2.9"} << cliexit::kUsage << "no password";
        // Being stopped by the missing password, and not with kInvalidValue, shows that the dashed
        // form was accepted as a MAC. The dotted form below is proved the same way.
        QTest::newRow("MAC with dashes, then no password")
            << QStringList{"reboot", "02-00-00-00-10-06", "--user", "a"} << cliexit::kUsage << "no password";
        QTest::newRow("MAC in dotted groups, then no password")
            << QStringList{"reboot", "0200.0000.1006", "--user", "a"} << cliexit::kUsage << "no password";
        // A password file that was named but cannot be read has the status kBadFile, which sets it
        // apart from having no password at all, a usage error.
        QTest::newRow("unreadable password file")
            << QStringList{"reboot", mac, "--user", "a", "--password-file", "/nonexistent/pw"} << cliexit::kBadFile
            << "cannot read the password file";
        QTest::newRow("apply without a file")
            << QStringList{"apply", "--user", "a"} << cliexit::kUsage << "exactly one FILE";
        QTest::newRow("apply, missing file") << QStringList{"apply", "/nonexistent/devices.csv", "--user", "a"}
                                             << cliexit::kBadFile << "/nonexistent/devices.csv";
        QTest::newRow("watch, a hook for an empty kind")
            << QStringList{"watch", "--on-event", ",:/bin/true"} << cliexit::kUsage << "a kind of event is empty";
        // Hooks never get the password or what the service manager gives the service alone.
        QTest::newRow("watch, the password to hooks")
            << QStringList{"watch", "--hook-env", "QUILLSCOPE_PASSWORD"} << cliexit::kUsage << "never reaches a hook";
        QTest::newRow("watch, the journal's stream to hooks")
            << QStringList{"watch", "--hook-env", "JOURNAL_STREAM"} << cliexit::kUsage << "never reaches a hook";
        // The option takes a variable's name alone; its value cannot be set along with it.
        QTest::newRow("watch, no variable's name")
            << QStringList{"watch", "--hook-env", "A=B"} << cliexit::kUsage << "is not the name of a variable";
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Result result = run(args);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // The user's name must not be repeated in an error. The row without a MAC passes "admin"
        // to test this; the "a" of the other rows is too short to search for.
        QVERIFY(!result.err.contains("admin"));
        // Nothing reaches a terminal raw.
        QVERIFY(!result.err.contains(QChar(0x1b)) && !result.err.contains(QChar(0)));
    }

    // Fault: a device's name with a C1 control (U+009B starts an escape sequence on some terminals),
    // DEL, a line separator or a bidirectional override reaches a terminal raw in JSON output, or
    // the escaping changes what the JSON says.
    void jsonOutputIsTerminalSafe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escaped"); // how it is written inside the JSON string
        // The arrow and the Chinese character stay as they are: escaping is limited to characters
        // that can act on a terminal or reorder its text, and does not cover everything outside
        // ASCII.
        QTest::newRow("plain") << QStringLiteral("Lab 1 \u2192 \u4e2d") << QStringLiteral("Lab 1 \u2192 \u4e2d");
        QTest::newRow("C1 escape") << QStringLiteral("a\u009b2Jb") << QStringLiteral("a\\u009b2Jb");
        QTest::newRow("DEL") << QStringLiteral("a\u007fb") << QStringLiteral("a\\u007fb");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b\u2029") << QStringLiteral("a\\u2028b\\u2029");
        // U+202E makes what follows run from right to left, so this name, which ends in gnp.exe,
        // would be displayed as Labexe.png.
        QTest::newRow("right-to-left override")
            << QStringLiteral("Lab\u202egnp.exe") << QStringLiteral("Lab\\u202egnp.exe");
    }
    void jsonOutputIsTerminalSafe()
    {
        QFETCH(QString, name);
        QFETCH(QString, escaped);
        const QJsonObject object{{QStringLiteral("name"), name}};
        QString text;
        QTextStream out(&text);
        clioutput::printJsonLine(out, object);
        QCOMPARE(text, QStringLiteral("{\"name\":\"%1\"}\n").arg(escaped));
        QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(), object);
    }

    // Fault: on the journal a message goes without its priority, so it is filed as whatever came
    // before it (or as information); elsewhere a priority prefix shows up as text.
    void messagesCarryTheirPriorityOnTheJournal_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QString>("start");
        // systemd's journal takes a number in angle brackets at the start of a line as its syslog
        // priority; 3 is the level for errors.
        QTest::newRow("the journal") << true << "<3>quillscope-cli: ";
        QTest::newRow("a terminal") << false << "quillscope-cli: ";
    }
    void messagesCarryTheirPriorityOnTheJournal()
    {
        QFETCH(bool, journal);
        QFETCH(QString, start);
        QString errText;
        QTextStream out(stdout);
        QTextStream err(&errText);
        // Built by hand because run() has no switch for the journal. The prompt, the capture
        // rights and the program's path stay unset, which is enough only because this command line
        // fails on its options.
        CliContext context;
        context.out = &out;
        context.err = &err;
        context.environment = [](const char*) { return QString(); };
        context.interrupted = [] { return false; };
        context.errorsToJournal = journal;
        // The name of the kind holds a line break on purpose. It is unknown, so the message has a
        // reason to quote it.
        QCOMPARE(runCli({"quillscope-cli", "watch", "--on-event", "x\ny:/bin/true"}, context), cliexit::kUsage);
        err.flush();
        QVERIFY2(errText.startsWith(start), qPrintable(errText));
        // The one line break is the message's own end. If the one in "x\ny" came through raw there
        // would be two, and the second line would reach the journal without a priority.
        QCOMPARE(errText.count(QLatin1Char('\n')), 1);
    }

    // The third argument of run() takes the rights away. The command must then stop before the
    // prompt, so that nobody types a password for a command that cannot send. The advice has to
    // name the path from the context, because setcap works on that particular file.
    void captureRightsComeBeforeThePassword()
    {
        const Result result = run({"reboot", "02:00:00:00:10:01", "--user", "a"}, {}, false);
        QCOMPARE(result.status, cliexit::kNoCaptureRights);
        QVERIFY(!result.askedForSecret);
        QVERIFY2(result.err.contains("setcap cap_net_raw,cap_net_admin=eip /usr/bin/quillscope-cli"),
                 qPrintable(result.err));
    }

    // The help of a command is reached in two ways, by --help after it and by "help" before it,
    // and the rows cover both. The usage line also fixes the operand: a MAC for set, reboot and
    // restore, a FILE for apply, none for list and watch.
    void helpVersionAndUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        QTest::newRow("list --help") << QStringList{"list", "--help"} << "Usage: quillscope-cli list [options]\n";
        QTest::newRow("watch --help") << QStringList{"watch", "--help"} << "Usage: quillscope-cli watch [options]\n";
        QTest::newRow("help set") << QStringList{"help", "set"} << "Usage: quillscope-cli set [options] MAC\n";
        QTest::newRow("reboot --help") << QStringList{"reboot", "--help"}
                                       << "Usage: quillscope-cli reboot [options] MAC\n";
        QTest::newRow("help restore") << QStringList{"help", "restore"}
                                      << "Usage: quillscope-cli restore [options] MAC\n";
        QTest::newRow("apply --help") << QStringList{"apply", "--help"}
                                      << "Usage: quillscope-cli apply [options] FILE\n";
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: quillscope-cli COMMAND [options]\n";
        QTest::newRow("help") << QStringList{"help"} << "Usage: quillscope-cli COMMAND [options]\n";
    }
    void helpVersionAndUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, usage);
        const Result result = run(args);
        QCOMPARE(result.status, cliexit::kOk);
        QVERIFY2(result.out.startsWith(usage), qPrintable(result.out));
        // Help that was asked for is a result and not an error, so it goes to standard output with
        // status 0 and the error stream stays empty.
        QVERIFY(result.err.isEmpty());
        const Result version = run({"--version"});
        QCOMPARE(version.status, 0);
        QVERIFY2(QRegularExpression("^quillscope-cli \\d+\\.\\d+\\.\\d+\n$").match(version.out).hasMatch(),
                 qPrintable(version.out));
    }

    void everyExitStatusIsDocumented()
    {
        const QString help = run({"--help"}).out;
        // The list is kept by hand: a status added to cliexit is not checked until it is added
        // here too. The pattern wants a line of two blanks, the number, at least one more blank
        // and some text. The blank after the number keeps a status of 1 from being found in a line
        // for 10.
        for (const int status :
             {cliexit::kOk, cliexit::kFailed, cliexit::kUsage, cliexit::kNotConfirmed, cliexit::kNoCaptureRights,
              cliexit::kUnknownMac, cliexit::kWrongCredentials, cliexit::kInvalidValue, cliexit::kBadFile,
              cliexit::kRefused, cliexit::kNotAllApplied, cliexit::kAsBefore, cliexit::kNoAdapter,
              cliexit::kWriteFailed, cliexit::kHistoryLost, cliexit::kInterrupted, cliexit::kOutputClosed})
            QVERIFY2(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(status)).match(help).hasMatch(),
                     qPrintable(QString::number(status)));
    }

    void planFilesRefused_data()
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
        // The open quote takes in the rest of the file, so the message names the line where the
        // field began and not the end of the file.
        QTest::newRow("CSV quote never closed") << QByteArray("mac,name\n02:00:00:00:10:01,\"Lab\n")
                                                << cliexit::kBadFile << "line 2: a quoted field does not end";
        QTest::newRow("CSV mode that is none")
            << QByteArray("mac,mode\n02:00:00:00:10:01,auto\n") << cliexit::kBadFile << "\"auto\" is no address mode";
        QTest::newRow("JSON element not an object")
            << QByteArray(R"([{"MAC": "02:00:00:00:10:01"}, 5])") << cliexit::kBadFile << "row 2 is not an object";
        // The lowest bit of the first octet, 01, is set, which marks a group address and not a
        // single device.
        QTest::newRow("JSON row with a group MAC")
            << QByteArray(R"([{"MAC": "01:00:5E:00:00:01"}])") << cliexit::kBadFile << "row 1: \"01:00:5E:00:00:01\"";
        // A misspelt key is refused and not skipped; otherwise the row would be sent without the
        // netmask its author wrote.
        QTest::newRow("JSON row with an unknown key")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "netmsk": "255.0.0.0"}])") << cliexit::kBadFile
            << "row 1: unknown key \"netmsk\"";
        QTest::newRow("JSON IP cell with two addresses")
            << QByteArray(R"js([{"MAC": "02:00:00:00:10:01", "IP Address": "192.0.2.23 192.0.2.24  (Static IP)"}])js")
            << cliexit::kBadFile << "row 1: this ip is unavailable";
        QTest::newRow("JSON IP cell with an address as its mode")
            << QByteArray(R"js([{"MAC": "02:00:00:00:10:01", "IP Address": "192.0.2.23  (192.0.2.24)"}])js")
            << cliexit::kBadFile << "row 1: this ip is unavailable";
        QTest::newRow("JSON name holding a NUL") << QByteArray(R"([{"mac": "02:00:00:00:10:01", "name": "a\u0000b"}])")
                                                 << cliexit::kBadFile << "row 1: the name holds a NUL byte";
        // Faults: one field given twice was resolved silently to one of them; an unquoted NUL cut the
        // rest of the file, and a quoted one was called a quote that does not end.
        QTest::newRow("JSON MAC twice, in two cases")
            << QByteArray(R"([{"MAC": "02:00:00:00:10:01", "mac": "02:00:00:00:10:02"}])") << cliexit::kBadFile
            << "row 1: the MAC is given twice";
        // "ip" and "IP Address" are two names of one field, so the duplicate shows after the names
        // are mapped to fields and not from the keys as written.
        QTest::newRow("JSON address under two names")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "ip": "192.0.2.5", "IP Address": "192.0.2.6"}])")
            << cliexit::kBadFile << "row 1: the IP address is given twice";
        QTest::newRow("JSON address in both languages")
            << QByteArray(R"js([{"MAC": "02:00:00:00:10:01", "IP Address": "192.0.2.5", "IP地址": "192.0.2.6"}])js")
            << cliexit::kBadFile << "row 1: the IP address is given twice";
        QTest::newRow("JSON lines, a field twice")
            << QByteArray("{\"mac\": \"02:00:00:00:10:01\", \"name\": \"a\", \"Device_name\": \"b\"}\n")
            << cliexit::kBadFile << "line 1: the name is given twice";
        // Fault: a key written twice in one object reached the plan reader as its last value only, so
        // {"action": "set", ..., "action": "restore"} restored the device.
        QTest::newRow("JSON key twice, a row of a list")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "ip": "192.0.2.5"},
                             {"mac": "02:00:00:00:10:02", "action": "set", "action": "restore"}])")
            << cliexit::kBadFile << "row 2: the key \"action\" is given twice";
        QTest::newRow("JSON key twice, list's document")
            << QByteArray(R"({"schema": 2, "devices": [{"mac": "02:00:00:00:10:01", "name": "a", "name": "b"}]})")
            << cliexit::kBadFile << "row 1: the key \"name\" is given twice";
        // The repeated key belongs to the document and to no row, so the message gives a line.
        // Taking either list would drop the other: the first is empty, the second restores a
        // device.
        QTest::newRow("JSON key twice, the document's rows")
            << QByteArray(R"({"rows": [], "rows": [{"mac": "02:00:00:00:10:01", "action": "restore"}]})")
            << cliexit::kBadFile << "line 1: the key \"rows\" is given twice";
        // The value of "was" is not used by the plan, yet its keys are checked as well, so the
        // rule holds at any depth.
        QTest::newRow("JSON key twice, within a value read past")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "was": {"ip": "192.0.2.5", "ip": "192.0.2.6"}}])")
            << cliexit::kBadFile << "row 1: the key \"ip\" is given twice";
        QTest::newRow("JSON lines, a key twice on the second line")
            << QByteArray("{\"mac\": \"02:00:00:00:10:01\"}\n{\"mac\": \"02:00:00:00:10:02\", \"ip\": \"192.0.2.5\", "
                          "\"ip\": \"192.0.2.6\"}\n")
            << cliexit::kBadFile << "line 2: the key \"ip\" is given twice";
        // The fault is on the very first line, so the file has to be recognised as JSON lines even
        // though that line is itself refused; otherwise the message could not count by lines.
        QTest::newRow("JSON lines, the MAC twice on the first line")
            << QByteArray("{\"mac\": \"02:00:00:00:10:01\", \"mac\": \"02:00:00:00:10:02\"}\n"
                          "{\"mac\": \"02:00:00:00:10:03\"}\n")
            << cliexit::kBadFile << "line 1: the key \"mac\" is given twice";
        // Fault: a NUL after the document ended the text for the reader, and what followed went unread.
        QTest::newRow("JSON with a NUL and more after it")
            << QByteArray("[{\"mac\": \"02:00:00:00:10:01\"}]\0[{\"mac\": \"02:00:00:00:10:02\"}]", 61)
            << cliexit::kBadFile << "NUL byte outside a string";
        // 300 nested lists inside the row go past the bound of 256. The brackets are balanced, so
        // the depth is the only thing wrong with the text.
        QTest::newRow("JSON nested past the bound")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "was": )") + QByteArray(300, '[') + QByteArray(300, ']') +
                   QByteArray("}]")
            << cliexit::kBadFile << "nested deeper than 256 levels";
        // The byte E9 announces a UTF-8 character of three bytes, but the closing quote follows
        // it, so the sequence is broken.
        QTest::newRow("JSON that is not UTF-8")
            << QByteArray("[{\"mac\": \"02:00:00:00:10:01\", \"name\": \"Caf\xe9\"}]") << cliexit::kBadFile
            << "not JSON";
        // One key written twice, once as an escape: the reader compares what the keys say.
        QTest::newRow("JSON key twice, once escaped")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "action": "set", "\u0061ction": "restore"}])")
            << cliexit::kBadFile << "row 1: the key \"action\" is given twice";
        // 4,999 good lines come before the faulty one, so the line count and the search for
        // repeated keys have to hold over a long file, not just its first lines.
        QTest::newRow("JSON lines, a key twice on the last of 5,000 lines")
            << QByteArray("{\"mac\": \"02:00:00:00:10:01\", \"reason\": null}\n").repeated(4999) +
                   QByteArray("{\"mac\": \"02:00:00:00:10:02\", \"name\": \"a\", \"name\": \"b\"}\n")
            << cliexit::kBadFile << "line 5000: the key \"name\" is given twice";
        // A key of the window's list in a form of Unicode that reads alike (a compatibility ideograph,
        // full-width letters) names no field: refused, never read past.
        QTest::newRow("JSON window key in full-width letters")
            << QByteArray(R"js([{"MAC": "02:00:00:00:10:01", "ＩＰ地址": "192.0.2.5  (Static IP)"}])js")
            << cliexit::kBadFile << "row 1: unknown key";
        // Faults: a \u escape of half a character (a lone low surrogate) passed the check for UTF-8 and
        // reached the device as the bytes of U+FFFD; a CSV saved in another encoding (as spreadsheets
        // save it in a Western or Chinese locale) was read with U+FFFD in place of its bytes, and sent so.
        QTest::newRow("JSON name escaping half a character")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "name": "Caf\udce9"}])") << cliexit::kBadFile << "not UTF-8";
        // The same rule applies to keys: DC00 is the second half of a surrogate pair and has no
        // UTF-8 form on its own.
        QTest::newRow("JSON key escaping half a character")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "n\udc00ame": "a"}])") << cliexit::kBadFile << "not UTF-8";
        QTest::newRow("CSV in Latin-1") << QByteArray("mac,name\n02:00:00:00:10:01,Lab\n02:00:00:00:10:02,Caf\xe9\n")
                                        << cliexit::kBadFile << "line 3: not UTF-8";
        QTest::newRow("CSV in GBK") << QByteArray("mac,name\r\n02:00:00:00:10:01,\xbd\xbb\xbb\xbb\xbb\xfa\r\n")
                                    << cliexit::kBadFile << "line 2: not UTF-8";
        // Faults: a document with both "devices" and "rows" was read from "devices" alone, the rows
        // read past; a schema in another case was read past, so a newer file was taken as this one's.
        QTest::newRow("JSON devices and rows both")
            << QByteArray(R"({"schema": 2, "devices": [{"mac": "02:00:00:00:10:01", "ip": "192.0.2.5"}],
                             "rows": [{"mac": "02:00:00:00:10:01", "action": "restore"}]})")
            << cliexit::kBadFile << "both \"devices\" and \"rows\"";
        // Keys of the document are compared without regard to case. The message names them in
        // sorted order, capitals first, and not in the order of the file; the schema and model
        // rows below expect the same.
        QTest::newRow("JSON devices twice, in two cases")
            << QByteArray(R"({"devices": [{"mac": "02:00:00:00:10:01"}], "Devices": [{"mac": "02:00:00:00:10:02"}]})")
            << cliexit::kBadFile << "both \"Devices\" and \"devices\"";
        // Fault: a key beside a document's rows was read past: {"action": "restore", "devices": [...]}
        // sent each row as a set.
        QTest::newRow("JSON action beside the rows")
            << QByteArray(R"({"schema": 2, "action": "restore", "devices": [{"mac": "02:00:00:00:10:01"}]})")
            << cliexit::kBadFile << "unknown key \"action\" beside the rows";
        QTest::newRow("JSON schema twice, in two cases")
            << QByteArray(R"({"schema": 2, "Schema": 3, "rows": [{"mac": "02:00:00:00:10:01"}]})") << cliexit::kBadFile
            << "the schema is given twice (\"Schema\" and \"schema\")";
        // The key counts as the schema in any case, so a file marked as 3 is refused although its
        // row could be read. The highest version read is 2.
        QTest::newRow("JSON newer schema in capitals")
            << QByteArray(R"({"SCHEMA": 3, "rows": [{"mac": "02:00:00:00:10:01"}]})") << cliexit::kBadFile
            << "schema 3 is newer than this program reads (2)";
        QTest::newRow("JSON row of a newer schema in capitals")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "Schema": 3}])") << cliexit::kBadFile
            << "row 1: schema 3 is newer than this program reads (2)";
        QTest::newRow("JSON lines, a schema twice")
            << QByteArray("{\"mac\": \"02:00:00:00:10:01\", \"schema\": 2, \"SCHEMA\": 3}\n"
                          "{\"mac\": \"02:00:00:00:10:02\", \"schema\": 2}\n")
            << cliexit::kBadFile << "line 1: the schema is given twice";
        // The model is information and nothing that is sent, but two different values are still
        // refused and neither is chosen silently.
        QTest::newRow("JSON information twice, in two cases")
            << QByteArray(R"([{"mac": "02:00:00:00:10:01", "model": "QS-9", "Model": "QS-100"}])") << cliexit::kBadFile
            << "row 1: the model is given twice (\"Model\" and \"model\")";
        QTest::newRow("CSV schema column twice") << QByteArray("mac,schema,Schema\n02:00:00:00:10:01,2,3\n")
                                                 << cliexit::kBadFile << "line 1: column \"schema\" appears twice";
        // The length is given because a QByteArray made from a plain literal would end at the NUL.
        // It is 9 for the header, 20 for the first row and 22 for the second, 51 in all; the next
        // row has 9 + 24 = 33. Changing the text means counting again.
        QTest::newRow("CSV unquoted NUL") << QByteArray("mac,name\n02:00:00:00:10:01,x\n02:00:00:00:10:02,a\0b\n", 51)
                                          << cliexit::kBadFile << "line 3: a field holds a NUL byte";
        QTest::newRow("CSV quoted NUL") << QByteArray("mac,name\n02:00:00:00:10:01,\"a\0b\"\n", 33) << cliexit::kBadFile
                                        << "line 2: a field holds a NUL byte";
        QTest::newRow("CSV action that is none")
            << QByteArray("mac,action\n02:00:00:00:10:01,wipe\n") << cliexit::kBadFile << "\"wipe\" is no action";
        QTest::newRow("name_hex that is no name") << QByteArray("mac,name_hex\n02:00:00:00:10:01,zz\n")
                                                  << cliexit::kBadFile << "\"zz\" is not the bytes of a name";
        // The schema is judged even though the list of rows is empty, so the message names the
        // version and not the missing rows.
        QTest::newRow("a newer schema") << QByteArray(R"({"schema": 3, "rows": []})") << cliexit::kBadFile
                                        << "schema 3 is newer than this program reads (2)";
        // A lone object has to carry a "mac" to count as one line of JSON lines, as in the
        // accepted file of one device further down. This one has neither that nor a list of rows.
        QTest::newRow("JSON that is no plan")
            << QByteArray(R"({"name": "Lab", "ip": "192.0.2.5"})") << cliexit::kBadFile << "no rows";
        // The C1 control CSI as UTF-8 (U+009B): a raw 0x9B byte is refused as not UTF-8 before it is quoted.
        QTest::newRow("garbage is quoted safely") << QByteArray("mac\n\x1b]0;owned\x07\xc2\x9b"
                                                                "2J\n")
                                                  << cliexit::kBadFile << "\"\u241B]0;owned\u2407";
        // Both rows are good by themselves; the conflict shows only across the whole plan. The row
        // numbers include the CSV header, hence 2 and 3.
        QTest::newRow("one device twice") << QByteArray("mac,ip\n02:00:00:00:10:01,192.0.2.5\n"
                                                        "02:00:00:00:10:01,192.0.2.6\n")
                                          << cliexit::kRefused << "is given in rows 2 and 3; nothing sent";
        QTest::newRow("one address for two devices")
            << QByteArray("[{\"MAC\": \"02:00:00:00:10:01\", \"IP Address\": \"192.0.2.5  (Static IP)\"},"
                          " {\"MAC\": \"02:00:00:00:10:02\", \"IP Address\": \"192.0.2.005  (Static IP)\"}]")
            << cliexit::kRefused << "192.0.2.5 is given to 02:00:00:00:10:01 (row 1) and 02:00:00:00:10:02 (row 2)";
    }
    void planFilesRefused()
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
        // Covers the 7-bit escape character and U+009B, the single character that some terminals
        // take for escape plus bracket. Either one from a file's content could otherwise start a
        // control sequence.
        QVERIFY(!result.err.contains(QChar(0x1b)) && !result.err.contains(QChar(0x9b)));
    }

    void plansAsEveryFormatWritesThem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("ip");   // of the first row
        QTest::addColumn<QString>("name"); // of the first row
        QTest::addColumn<PlanRow::Mode>("mode");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("line"); // of the first row
        // The header and one row as list writes them, with \r\n endings and an empty conflict
        // field. The columns a plan does not send, such as model and last_seen, have to be
        // accepted, or a listing could not be used as a plan.
        const QByteArray listCsv = "name,model,version,ip,mode,netmask,gateway,mac,adapter,conflict,first_seen,"
                                   "last_seen\r\nLab-1,QS-9,V3 b12,192.0.2.60,Static IP,255.255.255.0,192.0.2.254,"
                                   "02:00:00:00:50:01,qsa0,,2026-12-16T10:00:00.000+01:00,"
                                   "2026-12-16T10:00:05.000+01:00\r\n";
        QTest::newRow("list's CSV") << listCsv << "192.0.2.60"
                                    << "Lab-1" << PlanRow::Mode::Static << 1 << 2;
        // The byte order mark must not become part of the first column's name, or "name" would be
        // an unknown column. The last row consists of separators alone and is dropped, so one row
        // remains and no missing MAC is reported.
        QTest::newRow("list's CSV with a BOM and an empty spreadsheet row")
            << QByteArray("\xEF\xBB\xBF") + listCsv + ",,,,,,,,,,,\r\n"
            << "192.0.2.60"
            << "Lab-1" << PlanRow::Mode::Static << 1 << 2;
        // Inside quotes the line break and the comma are data, and a doubled quote stands for one.
        // The row spans two lines of the file and is known by the one where it starts, 2. There is
        // no mode column, so the mode is Unknown and not guessed from the empty address.
        QTest::newRow("quoted line break")
            << QByteArray("mac,name,ip\n02:00:00:00:10:01,\"Lab\nA, \"\"B\"\"\",\n") << ""
            << "Lab\nA, \"B\"" << PlanRow::Mode::Unknown << 1 << 2;
        // For a JSON list the line of a row is its position counted from 1, and not the line of
        // the text on which its object stands.
        QTest::newRow("list's JSON") << QByteArray(
                                            R"({"schema": 1, "host": "site1", "time": "2026-12-16T10:00:00.000+01:00",
                             "devices": [{"name": "Lab-1", "model": "QS-9", "version": "V3", "ip": "192.0.2.61",
                                          "mode": "DHCP", "netmask": "255.255.255.0", "gateway": "192.0.2.254",
                                          "mac": "02:00:00:00:50:01", "adapter": "qsa0", "conflict": false,
                                          "first_seen": "x", "last_seen": "y"}]})")
                                     << "192.0.2.61"
                                     << "Lab-1" << PlanRow::Mode::Dhcp << 1 << 1;
        // The second line has no schema and is still accepted. An empty name on the first line is
        // kept as an empty name.
        QTest::newRow("list's JSON lines")
            << QByteArray("{\"mac\": \"02:00:00:00:50:01\", \"ip\": \"192.0.2.62\", \"name\": \"\", \"schema\": 1}\n"
                          "{\"mac\": \"02:00:00:00:50:02\", \"ip\": \"192.0.2.63\", \"name\": \"B\"}\n")
            << "192.0.2.62"
            << "" << PlanRow::Mode::Unknown << 2 << 1;
        // Fault: a list of one device (one JSON line) was read as a document with no rows.
        QTest::newRow("list's JSON lines, one device")
            << QByteArray("{\"mac\": \"02:00:00:00:50:01\", \"ip\": \"192.0.2.62\", \"name\": \"A\", \"schema\": 2}\n")
            << "192.0.2.62"
            << "A" << PlanRow::Mode::Unknown << 1 << 1;
        QTest::newRow("window file, English")
            << QByteArray(R"js([{"Device_name": "", "Gateway": "192.0.2.254", "IP Address": "192.0.2.23 (Static IP)",
                                "Index": "1", "MAC": "02:00:00:00:10:01", "Model_number": "QS-100",
                                "Netmask": "255.255.255.0", "Version": "V1.2"}])js")
            << "192.0.2.23"
            << "" << PlanRow::Mode::Static << 1 << 1;
        QTest::newRow("window file, Chinese")
            << QByteArray(R"js([{"Device_name": "Lab", "MAC": "02:00:00:00:10:01", "Model_number": "QS-100",
                                "IP地址": "192.0.2.24  (DHCP)", "子网掩码": "255.255.0.0", "网关": "192.0.2.1",
                                "版本号": "V1.2", "索引": "1"}])js")
            << "192.0.2.24"
            << "Lab" << PlanRow::Mode::Dhcp << 1 << 1;
    }
    void plansAsEveryFormatWritesThem()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, ip);
        QFETCH(QString, name);
        QFETCH(PlanRow::Mode, mode);
        QFETCH(int, rows);
        QFETCH(int, line);
        const planfile::ReadResult plan = planfile::parse(content, QStringLiteral("plan"));
        QVERIFY2(plan.ok(), qPrintable(plan.failure));
        // Compared before first() is used, since first() must not be called on an empty list; a
        // mismatch returns from the test here.
        QCOMPARE(plan.rows.size(), rows);
        QCOMPARE(plan.rows.first().ip, ip);
        QCOMPARE(plan.rows.first().name, name);
        QCOMPARE(plan.rows.first().mode, mode);
        QCOMPARE(plan.rows.first().line, line);
        // A plan that reads is taken up to the password.
        const QString path = dir.filePath("accepted");
        write(path, content);
        const Result result = run({"apply", path, "--user", "admin"});
        // kUsage is the good outcome here: the file was accepted and only the refused prompt
        // stopped the command. A fault in the file would have ended with kBadFile or kRefused
        // before the prompt.
        QCOMPARE(result.status, cliexit::kUsage);
        QVERIFY2(result.askedForSecret && result.err.contains("no password"), qPrintable(result.err));
    }

    // Complements the table above, which compares the address, the name and the mode but not the
    // netmask and the gateway.
    void theWindowsChineseKeysAreNotIgnored()
    {
        // A Chinese window file gives the addresses, not only the name.
        const planfile::ReadResult plan = planfile::parse(
            R"js([{"MAC": "02:00:00:00:10:01", "IP地址": "192.0.2.24  (Static IP)", "子网掩码": "255.255.0.0",
                   "网关": "192.0.2.1", "Device_name": "Lab"}])js",
            QStringLiteral("plan"));
        QVERIFY(plan.ok());
        QCOMPARE(plan.rows.first().netmask, QStringLiteral("255.255.0.0"));
        QCOMPARE(plan.rows.first().gateway, QStringLiteral("192.0.2.1"));
    }

    void historyTakesDaysWholeAndInTimeOrder_data()
    {
        // Events at 2026-12-16 08:00 and 23:30 local time, and 2026-12-17 00:30; written out of their
        // order. The options, the status, and the hours of the events printed.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("hours");
        // Fault: --until took a date as its start, so --since D --until D was empty.
        QTest::newRow("one whole day") << QStringList{"--since", "2026-12-16", "--until", "2026-12-16"} << 0
                                       << QStringList{"08", "23"};
        // --until with a date reaches to the end of that day, so the event at 23:30 is included
        // and the one at 00:30 on the next day is not.
        QTest::newRow("up to a day's end") << QStringList{"--until", "2026-12-16"} << 0 << QStringList{"08", "23"};
        QTest::newRow("from a day's start") << QStringList{"--since", "2026-12-17"} << 0 << QStringList{"00"};
        // The events are stored as 00:30, 23:30 and 08:00, so the order 08, 23, 00 can come only
        // from sorting by the full time; sorting by the hour would put 00 first.
        QTest::newRow("all, in time order") << QStringList{} << 0 << QStringList{"08", "23", "00"};
        // Fault: an --until before --since returned nothing with status 0.
        QTest::newRow("--until before --since")
            << QStringList{"--since", "2026-12-17", "--until", "2026-12-16"} << 2 << QStringList{};
    }
    void historyTakesDaysWholeAndInTimeOrder()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QStringList, hours);
        const QString path = dir.filePath("days.sqlite");
        // The test runs once per row but fills the history just once: the first row creates the
        // file in the shared folder and later rows find it. Filling it again would add events and
        // change the expected hours. The store goes out of scope before a command opens the same
        // file.
        if (!QFile::exists(path)) {
            HistoryStore store;
            QVERIFY(store.open(path, nullptr));
            QVector<HistoryEvent> events;
            for (const char* at : {"2026-12-17T00:30:00", "2026-12-16T23:30:00", "2026-12-16T08:00:00"}) {
                HistoryEvent e;
                // The text has no zone, so it is read as local time and then stored as UTC. The
                // options and the printed hours are local too, so the expected values do not
                // depend on the machine's time zone.
                e.time = QDateTime::fromString(QLatin1String(at), Qt::ISODate).toUTC();
                // The number of events so far plus one, written with two digits, gives the MACs
                // endings of 01, 02 and 03, so each event belongs to a device of its own.
                e.mac = QStringLiteral("02:00:00:00:10:%1").arg(events.size() + 1, 2, 10, QLatin1Char('0'));
                e.kind = QStringLiteral("appeared");
                e.after = QJsonObject{{"ip", "192.0.2.5"}};
                events << e;
            }
            QVERIFY(store.write(events, {}).ok);
        }
        // The choice of events and their order must not depend on the way they are printed, so
        // each row of the table goes through all four formats.
        for (const QString format : {"jsonl", "json", "csv", "table"}) {
            const Result result = run(QStringList{"history", "--history", path, "--format", format} + options);
            QCOMPARE(result.status, status);
            if (status != 0) {
                QVERIFY2(result.err.contains("before --since"), qPrintable(result.err));
                // A refused range has no events to compare, so the loop goes on to the next
                // format.
                continue;
            }
            QStringList shown;
            // Picks the hour out of the timestamps and nothing else, so one pattern serves all
            // four formats. It is limited to the two dates of the events, which keeps other times
            // in the output from being counted.
            const QRegularExpression time(QStringLiteral("2026-12-1[67]T(\\d\\d):"));
            for (auto it = time.globalMatch(result.out); it.hasNext();)
                shown << it.next().captured(1);
            // The document's own time is not an event's.
            if (format == QLatin1String("json"))
                QVERIFY(QJsonDocument::fromJson(result.out.toUtf8()).isObject());
            QCOMPARE(shown, hours);
        }
    }

    void reportsAreRunAgain()
    {
        // A report, written as the window writes one, reads as the plan it came from.
        RowPlan applied;
        applied.row.mac = MacAddress{0x02, 0, 0, 0, 0x10, 0x01};
        // The comma and the quotes force the writer to quote this field, and the reader has to
        // undo exactly that.
        applied.row.name = QStringLiteral("Rack, \"1\"");
        applied.nameBytes = applied.row.name.toUtf8();
        applied.hasWanted = true;
        applied.wanted.ip = Ipv4Address{{192, 0, 2, 41}};
        applied.wanted.netmask = Ipv4Address{{255, 255, 255, 0}};
        applied.wanted.gateway = Ipv4Address{{192, 0, 2, 1}};
        applied.reason = RowReason::NotConfirmed;
        applied.text = QStringLiteral("did not confirm within 10 s");
        const QByteArray csv = planschema::reportCsv({applied}, true);
        // Compared byte for byte, since the file is meant to be read again: lines end in \r\n, the
        // name is quoted with its inner quotes doubled, and the mode has the same wording as in
        // the window's table.
        QCOMPARE(csv, QByteArray("mac,action,ip,netmask,gateway,name,mode,reason,text\r\n"
                                 "02:00:00:00:10:01,set,192.0.2.41,255.255.255.0,192.0.2.1,\"Rack, \"\"1\"\"\","
                                 "Static IP,not-confirmed,did not confirm within 10 s\r\n"));
        const planfile::ReadResult again = planfile::parse(csv, QStringLiteral("report"));
        // The report has columns for the reason and the text, which are outcomes and not
        // instructions. Reading must accept them, whereas any column it does not know makes a CSV
        // file fail.
        QVERIFY2(again.ok(), qPrintable(again.failure));
        QCOMPARE(again.rows.first().ip, QStringLiteral("192.0.2.41"));
        QCOMPARE(again.rows.first().name, QStringLiteral("Rack, \"1\""));
    }

private:
    // One folder for the whole test object: the history file lasts in it from row to row, and it
    // is removed with its content when the object is destroyed.
    QTemporaryDir dir;
};

// Starts a QCoreApplication and needs no display. The included .moc file holds the meta-object
// code, which is required because the class with Q_OBJECT is declared in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
