// SPDX-License-Identifier: GPL-3.0-or-later
// Watch's hooks as real processes: what they hold of the program (capabilities, descriptors,
// variables, the folders kept from them, a way to signal it), what they leave behind, how their
// output reaches the log, and how a device's texts reach them.
#include "cli.h"
#include "deviceevent.h"
#include "eventhooks.h"
#include "watchevent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Said {
    int priority;
    QString text;
};

// Runs the hooks for one event and collects what they say, until they and what they left are done.
class Run {
public:
    Run(const QList<HookSpec>& hooks, const HookOptions& options = HookOptions())
        : runner(hooks, options, [this](int priority, const QString& text) {
              said.append(Said{priority, text});
          })
    {
    }

    bool offer(const QByteArray& input = "{}\n", const QProcessEnvironment& event = eventVariables())
    {
        runner.offer(QStringLiteral("appeared"), input, event);
        return QTest::qWaitFor([this] { return runner.runningCount() == 0 && runner.queuedCount() == 0; }, 30000);
    }

    // Texts said by hooks as lines of their output, with the hook's name taken off.
    QStringList lines(int priority) const
    {
        QStringList found;
        for (const Said& s : said) {
            const int colon = s.text.indexOf(QLatin1String(": "));
            if (s.priority == priority && s.text.startsWith(QLatin1String("hook ")) && colon > 0 &&
                !s.text.contains(QLatin1String(" for appeared ")))
                found << s.text.mid(colon + 2);
        }
        return found;
    }

    static QProcessEnvironment eventVariables()
    {
        QProcessEnvironment event;
        event.insert(QStringLiteral("QUILLSCOPE_EVENT_KIND"), QStringLiteral("appeared"));
        event.insert(QStringLiteral("QUILLSCOPE_EVENT_MAC"), QStringLiteral("02:00:00:00:70:01"));
        return event;
    }

    QVector<Said> said;
    EventHooks runner;
};

HookSpec hook(const QStringList& command)
{
    return HookSpec{{}, command};
}

HookSpec shell(const QString& script, const QStringList& arguments = {})
{
    return hook(QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("hook")} +
                arguments);
}

bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

QVector<pid_t> pidsIn(const QString& path)
{
    QVector<pid_t> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                pids << pid_t(line.trimmed().toInt());
        }
    }
    return pids;
}

long landlockVersion()
{
    return ::syscall(444, nullptr, 0, 1U);
}

DeviceEvent eventNamed(const QByteArray& name, const QByteArray& model = "QS-100")
{
    DeviceEvent event;
    event.kind = DeviceEventKind::Appeared;
    event.mac = MacAddress{{0x02, 0, 0, 0, 0x70, 0x01}};
    event.adapter = QStringLiteral("qsa0");
    std::memcpy(event.after.nameField, name.constData(), size_t(qMin(name.size(), 64)));
    std::memcpy(event.after.modelField, model.constData(), size_t(qMin(model.size(), 32)));
    std::memcpy(event.after.versionField, "V1.2", 4);
    return event;
}

} // namespace

class TestHooks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Fault: a hook inherits the program's variables (the password, the journal's stream, the
    // service's folders and notification socket) instead of the event, PATH, LANG and those passed.
    void environmentIsTheEventAndWhatIsPassed()
    {
        const QByteArray secrets[][2] = {{"QUILLSCOPE_PASSWORD", "s3cret"},
                                         {"JOURNAL_STREAM", "8:1234"},
                                         {"STATE_DIRECTORY", "/var/lib/qs"},
                                         {"NOTIFY_SOCKET", "/run/n"},
                                         {"INVOCATION_ID", "0123456789abcdef"},
                                         {"QS_TEST_OTHER", "no"},
                                         {"QS_TEST_PASSED", "yes"}};
        for (const auto& variable : secrets)
            qputenv(variable[0].constData(), variable[1]);
        HookOptions options;
        options.passedNames << QStringLiteral("QS_TEST_PASSED") << QStringLiteral("QS_TEST_UNSET");
        Run run({hook({QStringLiteral("/usr/bin/env")})}, options);
        QVERIFY(run.offer());
        for (const auto& variable : secrets)
            qunsetenv(variable[0].constData());
        QStringList names;
        for (const QString& line : run.lines(clipriority::kInfo))
            names << line.section(QLatin1Char('='), 0, 0);
        names.sort();
        QCOMPARE(names,
                 (QStringList{"LANG", "PATH", "QS_TEST_PASSED", "QUILLSCOPE_EVENT_KIND", "QUILLSCOPE_EVENT_MAC"}));
        QVERIFY(run.lines(clipriority::kInfo).contains(QStringLiteral("QS_TEST_PASSED=yes")));
    }

    // Fault: --hook-env hands a hook the password or a variable only the service may hold, or takes
    // what is no variable's name.
    void passedNamesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a proxy") << "HTTPS_PROXY" << true;
        QTest::newRow("the password") << "QUILLSCOPE_PASSWORD" << false;
        QTest::newRow("the program's own, in small letters") << "quillscope_history" << false;
        QTest::newRow("the journal's stream") << "JOURNAL_STREAM" << false;
        QTest::newRow("the state folder") << "STATE_DIRECTORY" << false;
        QTest::newRow("credentials") << "CREDENTIALS_DIRECTORY" << false;
        QTest::newRow("notification socket") << "NOTIFY_SOCKET" << false;
        QTest::newRow("the run's id") << "INVOCATION_ID" << false;
        QTest::newRow("a monitored unit's") << "MONITOR_SERVICE_RESULT" << false;
        QTest::newRow("with a value") << "A=B" << false;
        QTest::newRow("a digit first") << "1X" << false;
        QTest::newRow("empty") << "" << false;
    }
    void passedNamesAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        QString why;
        QCOMPARE(eventhooks::checkPassedName(name, &why), allowed);
        QCOMPARE(why.isEmpty(), allowed);
    }

    // Fault: a hook holds the program's capabilities (ambient, effective, permitted, inheritable,
    // and the bounding set where the program may drop it), or may gain some on exec.
    void noCapability()
    {
        Run run({shell(QStringLiteral("grep -E '^(Cap|NoNewPrivs)' /proc/self/status"))});
        QVERIFY(run.offer());
        const QStringList lines = run.lines(clipriority::kInfo);
        QCOMPARE(lines.size(), 6);
        // The bounding set can be emptied only by a program that holds CAP_SETPCAP (8).
        bool mayDropBounding = false;
        QFile own(QStringLiteral("/proc/self/status"));
        QVERIFY(own.open(QIODevice::ReadOnly));
        for (const QByteArray& line : own.readAll().split('\n')) {
            if (line.startsWith("CapEff:"))
                mayDropBounding = (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 8) & 1;
        }
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char('\t'));
            QCOMPARE(parts.size(), 2);
            if (parts.at(0) == QLatin1String("NoNewPrivs:"))
                QCOMPARE(parts.at(1), QStringLiteral("1"));
            else if (parts.at(0) != QLatin1String("CapBnd:") || mayDropBounding)
                QVERIFY2(parts.at(1).toULongLong(nullptr, 16) == 0, qPrintable(line));
        }
    }

    // Fault: a hook inherits signals the program ignores or blocks (as nohup leaves SIGHUP
    // ignored), so it cannot be stopped the usual way, nor can what it starts.
    void defaultSignals()
    {
        const auto hangup = std::signal(SIGHUP, SIG_IGN);
        sigset_t blocked;
        sigset_t before;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        QVERIFY(pthread_sigmask(SIG_BLOCK, &blocked, &before) == 0);
        Run run({shell(QStringLiteral("grep -E '^Sig(Blk|Ign)' /proc/self/status"))});
        const bool done = run.offer();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        std::signal(SIGHUP, hangup);
        QVERIFY(done);
        QCOMPARE(run.lines(clipriority::kInfo),
                 (QStringList{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
    }

    // Fault: a hook inherits the program's descriptors (a capture's packet socket, the history
    // file, anything opened without close-on-exec) besides standard input, output and error.
    void onlyStandardDescriptors()
    {
        int leaked[2] = {-1, -1};
        QVERIFY(::pipe(leaked) == 0);
        const int file = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC, as libpcap's sockets
        QVERIFY(file > 2);
        // The shell lists its own descriptors, from a child of its own ("; true" keeps it from exec).
        Run run({shell(QStringLiteral("ls /proc/$$/fd; true"))});
        const bool done = run.offer();
        ::close(leaked[0]);
        ::close(leaked[1]);
        ::close(file);
        QVERIFY(done);
        QCOMPARE(run.lines(clipriority::kInfo), (QStringList{"0", "1", "2"}));
    }

    // Fault: a hook may read or change the folders kept from it (history's), or signal the program
    // that runs it; everything else stays as it was.
    void keptFoldersAndTheProgramAreOutOfReach()
    {
        if (landlockVersion() < 1)
            QSKIP("this kernel has no Landlock");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("kept")));
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("free")));
        const QString kept = base.filePath(QStringLiteral("kept"));
        const QString free = base.filePath(QStringLiteral("free"));
        QFile secret(kept + QStringLiteral("/history.sqlite"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("events");
        secret.close();
        // Kept under a name with a symbolic link in it: the folder itself is kept, not the name.
        const QString link = base.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(kept, link));
        HookOptions options;
        options.keptAway << link;
        Run run({shell(QStringLiteral("cat \"$1/history.sqlite\" && echo read; "
                                      "echo x >>\"$1/history.sqlite\" && echo written; "
                                      "rm -f \"$1/history.sqlite\" && echo removed; "
                                      "ln \"$1/history.sqlite\" \"$2/copy\" && echo linked; "
                                      "echo x >\"$2/new\" && echo free; "
                                      "kill -0 $PPID && echo signalled; true"),
                       {kept, free})},
                options);
        QVERIFY(run.offer());
        QStringList expected{"free"};
        if (landlockVersion() < 6)
            expected << QStringLiteral("signalled");
        QCOMPARE(run.lines(clipriority::kInfo), expected);
        QVERIFY(QFile::exists(kept + QStringLiteral("/history.sqlite")));
        QFile check(kept + QStringLiteral("/history.sqlite"));
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("events"));
        QVERIFY(QFile::exists(free + QStringLiteral("/new")));
    }

    // Fault: what a hook starts outlives it: a child left at exit, one that double-forked into a
    // session of its own, and what a hook killed at its timeout had started.
    void nothingIsLeftBehind_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("count"); // of the processes that write their number into $1
        QTest::addColumn<int>("timeoutMs");
        const QString sleeper = QStringLiteral("sh -c 'echo $$ >>\"$1\"; exec sleep 300' x \"$1\"");
        // Waits until N processes wrote their numbers, however busy the machine.
        const QString until = QStringLiteral("until [ \"$(wc -l <\"$1\")\" -ge %1 ]; do sleep 0.05; done; ");
        QTest::newRow("a child left at exit")
            << sleeper + QStringLiteral(" & ") + until.arg(1) + "exit 0" << 1 << 30000;
        QTest::newRow("a double fork into a new session")
            << QStringLiteral("(setsid ") + sleeper + QStringLiteral(" &); ") + until.arg(1) + "exit 0" << 1 << 30000;
        QTest::newRow("many, nested") << QStringLiteral("for i in 1 2 3 4 5; do (setsid ") + sleeper +
                                             QStringLiteral(" & ") + sleeper + QStringLiteral(" &) & done; ") +
                                             until.arg(10) + "exit 0"
                                      << 10 << 30000;
        QTest::newRow("a hundred in sessions of their own, quickly")
            << QStringLiteral("i=0; while [ $i -lt 100 ]; do (setsid ") + sleeper +
                   QStringLiteral(" &) & i=$((i + 1)); done; ") + until.arg(100) + "exit 0"
            << 100 << 30000;
        // Five, each the parent of the next: each is handed over only when the one above it is killed.
        QTest::newRow("a chain")
            << QStringLiteral("body='echo $$ >>\"$1\"; [ \"$2\" -gt 0 ] && sh -c \"$3\" x \"$1\" $(($2 - 1)) \"$3\" "
                              "& exec sleep 300'; sh -c \"$body\" x \"$1\" 4 \"$body\" & ") +
                   until.arg(5) + "exit 0"
            << 5 << 30000;
        QTest::newRow("killed at the timeout") << QStringLiteral("(setsid ") + sleeper + QStringLiteral(" &); ") +
                                                      sleeper + QStringLiteral(" & ") + until.arg(2) + "sleep 300"
                                               << 2 << 2000;
    }
    void nothingIsLeftBehind()
    {
        QFETCH(QString, script);
        QFETCH(int, count);
        QFETCH(int, timeoutMs);
        const QString pids = dir.filePath(QStringLiteral("pids-%1").arg(
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
        QFile(pids).open(QIODevice::WriteOnly);
        HookOptions options;
        options.timeoutMs = timeoutMs;
        Run run({shell(script, {pids})}, options);
        QVERIFY(run.offer());
        const QVector<pid_t> started = pidsIn(pids);
        QCOMPARE(started.size(), count);
        for (pid_t pid : started)
            QTRY_VERIFY2_WITH_TIMEOUT(processGone(pid), qPrintable(QStringLiteral("%1 still runs").arg(pid)), 10000);
    }

    // Fault: what a hook leaves is ended one process at a time, a moment after it was listed, so
    // relays of processes that each start the next in a session of its own and end at once stay a
    // step ahead and outlive the hook for good; or, while other hooks keep running, each of their
    // steps is young enough to pass for theirs and is spared.
    void relaysEndWithTheirHook_data()
    {
        QTest::addColumn<bool>("othersRun");
        QTest::newRow("no other hook runs") << false;
        QTest::newRow("other hooks keep running") << true;
    }
    void relaysEndWithTheirHook()
    {
        QFETCH(bool, othersRun);
        const QString steps = dir.filePath(QStringLiteral("relay-%1").arg(int(othersRun)));
        QVERIFY(QDir().mkpath(steps));
        // Eight relays. Each step writes its number and "running" into $1/RELAY,
        // starts the next in a session of its own, and ends. After 30 s they stop by themselves
        // ("out"), should all else fail.
        const QString relays = QStringLiteral(
            "use POSIX; my ($folder, $end) = ($ARGV[0], time + 30); for my $relay (1 .. 8) { next if fork(); "
            "for (my $step = 0;; ++$step) { POSIX::setsid(); POSIX::_exit(0) if fork(); "
            "my $state = time < $end ? 'running' : 'out'; "
            "open(my $h, '>', \"$folder/new$relay\") or POSIX::_exit(1); print $h \"$$ $state\\n\"; close $h; "
            "rename(\"$folder/new$relay\", \"$folder/$relay\"); POSIX::_exit(0) if $state eq 'out'; } }");
        HookSpec leaving = shell(QStringLiteral("perl -e \"$2\" \"$1\" & "
                                                "until [ \"$(ls \"$1\" | wc -l)\" -ge 8 ]; do sleep 0.05; done; "
                                                "sleep 0.5"),
                                 {steps, relays});
        leaving.kinds << QStringLiteral("appeared");
        const HookSpec other{{QStringLiteral("changed")}, {QStringLiteral("sleep"), QStringLiteral("1")}};
        Run run({leaving, other});
        QVERIFY(run.offer());
        // The last step each relay wrote down.
        const auto lastSteps = [&steps] {
            QStringList seen;
            for (int relay = 1; relay <= 8; ++relay) {
                QFile file(steps + QStringLiteral("/%1").arg(relay));
                seen << (file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString());
            }
            return seen;
        };
        QTimer others;
        QObject::connect(&others, &QTimer::timeout,
                         [&run] { run.runner.offer(QStringLiteral("changed"), "{}\n", Run::eventVariables()); });
        if (othersRun)
            others.start(250);
        // Ended: no step written down for a second, and the last ones are gone.
        QStringList seen = lastSteps();
        QElapsedTimer still;
        still.start();
        const auto ended = [&] {
            const QStringList now = lastSteps();
            if (now != seen) {
                seen = now;
                still.restart();
            }
            return still.elapsed() > 1000 && std::all_of(seen.begin(), seen.end(), [](const QString& step) {
                       return processGone(pid_t(step.section(QLatin1Char(' '), 0, 0).toInt()));
                   });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(ended(), qPrintable(QStringLiteral("the relays run on: ") + seen.join(", ")), 15000);
        others.stop();
        for (const QString& step : seen)
            QVERIFY2(step.endsWith(QLatin1String(" running")), qPrintable(step));
    }

    // Fault: a hook's output reaches the log unbounded, a line without its end runs into what is
    // said next, or a hook's standard error is filed as plain information.
    void outputIsFramedAndCut()
    {
        Run run({shell(QStringLiteral("head -c 100000000 /dev/zero | tr '\\0' x >&2; echo >&2; yes 'a line' | "
                                      "head -n 1000000; printf 'no end'; printf 'to the end\\r\\n' >&2"))});
        QVERIFY(run.offer());
        int hookLines = 0;
        for (const Said& s : run.said) {
            QVERIFY2(!s.text.contains(QLatin1Char('\n')), qPrintable(s.text.left(80)));
            if (!s.text.contains(QLatin1String(" for appeared ")))
                ++hookLines;
            QVERIFY2(s.text.size() < EventHooks::kLineBytes + 100, qPrintable(s.text.left(80)));
        }
        QCOMPARE(hookLines, EventHooks::kRunLines);
        const QStringList warnings = run.lines(clipriority::kWarning);
        QVERIFY(!warnings.isEmpty());
        QVERIFY(warnings.first().startsWith(QString(EventHooks::kLineBytes - 1, QLatin1Char('x'))));
        QVERIFY(warnings.first().endsWith(QChar(0x2026)));
        QCOMPARE(run.lines(clipriority::kInfo).first(), QStringLiteral("a line"));
        bool toldLeftOut = false;
        for (const Said& s : run.said)
            toldLeftOut =
                toldLeftOut || (s.priority == clipriority::kWarning && s.text.contains(QLatin1String("left out")));
        QVERIFY(toldLeftOut);
    }

    // Fault: the last line without its end is lost or runs into the next message; a carriage
    // return before the end stays in the text; a failing hook is named with its arguments.
    void lastLinesAndFailures()
    {
        Run run({shell(QStringLiteral("printf 'to the end\\r\\n' >&2; printf 'no end'; exit 3"), {"token=abc"})});
        QVERIFY(run.offer());
        QCOMPARE(run.lines(clipriority::kWarning), QStringList{"to the end"});
        QCOMPARE(run.lines(clipriority::kInfo), QStringList{"no end"});
        bool failed = false;
        for (const Said& s : run.said) {
            QVERIFY2(!s.text.contains(QLatin1String("token")), qPrintable(s.text));
            failed =
                failed || (s.priority == clipriority::kWarning &&
                           s.text == QStringLiteral("hook /bin/sh for appeared 02:00:00:00:70:01 ended with status 3"));
        }
        QVERIFY(failed);
    }

    // Fault: a hook whose name holds %3 or %5 is said with the status or counts in its name.
    void aNameWithPercentSigns()
    {
        const QString program = dir.filePath(QStringLiteral("sh%3%5"));
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), program));
        Run run({hook({program, QStringLiteral("-c"), QStringLiteral("yes | head -n 60; exit 3")})});
        QVERIFY(run.offer());
        int named = 0;
        for (const Said& s : run.said) {
            if (s.text.contains(QLatin1String(" for appeared ")))
                named += s.text.startsWith(QStringLiteral("hook %1 for appeared ").arg(program)) ? 1 : -100;
        }
        QCOMPARE(named, 2); // the output cut, and the status
    }

    // Fault: a hook that does not read its input, closes it at once, or is no program at all
    // stops the hooks that follow (or the program, by a broken pipe).
    void hooksThatRefuseTheirInput()
    {
        Run run({shell(QStringLiteral("exec 0<&-; exit 0")), hook({QStringLiteral("/nonexistent/hook")}),
                 shell(QStringLiteral("wc -c"))});
        const QByteArray big = QByteArray(1 << 20, 'j') + '\n';
        QVERIFY(run.offer(big));
        QVERIFY(run.offer(big));
        QCOMPARE(run.lines(clipriority::kInfo),
                 (QStringList{QString::number(big.size()), QString::number(big.size())}));
        int notStarted = 0;
        for (const Said& s : run.said) {
            if (s.priority == clipriority::kError && s.text.contains(QLatin1String("/nonexistent/hook for appeared")))
                ++notStarted;
        }
        QCOMPARE(notStarted, 2);
    }

    // Fault: a device's text reaches a hook's variables with its line feeds, carriage returns and
    // escapes, so it can write mail headers or terminal sequences; or its exact bytes are lost.
    void deviceTextsAreOneLine_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hex");
        QTest::newRow("clean") << QByteArray("Lab switch") << "Lab switch" << false;
        QTest::newRow("mail headers") << QByteArray("a\nBcc: attacker@evil.example\nX: y")
                                      << "a\u240aBcc: attacker@evil.example\u240aX: y" << true;
        QTest::newRow("carriage return and escape") << QByteArray("a\r\x1b[2Jb\t") << "a\u240d\u241b[2Jb\u2409" << true;
        QTest::newRow("a line separator") << QByteArray("a\xe2\x80\xa8"
                                                        "b")
                                          << "a\u2424b" << true;
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << "caf\ufffd" << true;
    }
    void deviceTextsAreOneLine()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QFETCH(bool, hex);
        const DeviceEvent event = eventNamed(name, "M\nX");
        const QProcessEnvironment env = watchevent::environment(event, QJsonObject(), QStringLiteral("now"));
        QCOMPARE(env.value(QStringLiteral("QUILLSCOPE_EVENT_NAME")), shown);
        QCOMPARE(env.contains(QStringLiteral("QUILLSCOPE_EVENT_NAME_HEX")), hex);
        if (hex)
            QCOMPARE(QByteArray::fromHex(env.value(QStringLiteral("QUILLSCOPE_EVENT_NAME_HEX")).toLatin1()), name);
        QCOMPARE(env.value(QStringLiteral("QUILLSCOPE_EVENT_MODEL")), QStringLiteral("M\u240aX"));
        QCOMPARE(env.value(QStringLiteral("QUILLSCOPE_EVENT_MODEL_HEX")), QStringLiteral("4d0a58"));
        for (const QString& key : env.keys()) {
            QVERIFY2(key.startsWith(QLatin1String("QUILLSCOPE_EVENT_")), qPrintable(key));
            for (const QChar c : env.value(key))
                QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && (c.unicode() < 0x80 || c.unicode() > 0x9f) &&
                             c.unicode() != 0x2028 && c.unicode() != 0x2029,
                         qPrintable(key));
        }
        QVERIFY(!env.value(QStringLiteral("QUILLSCOPE_EVENT_TEXT")).isEmpty());
        // The exact text is in the JSON line on standard input.
        QCOMPARE(watchevent::json(event, QJsonObject(), QString())
                     .value(QStringLiteral("device"))
                     .toObject()
                     .value(QStringLiteral("name"))
                     .toString(),
                 QString::fromUtf8(name));
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestHooks)
#include "test_hooks.moc"
