// SPDX-License-Identifier: GPL-3.0-or-later
#include "eventhooks.h"

#include "cli.h"
#include "deviceevent.h"
#include "hookchild.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace {

// A hook, confined between fork and exec, in a session and process group of its own.
class HookProcess : public QProcess {
public:
    // Only a reference to the confinement is kept, so it must exist before the process starts;
    // startNext makes it before the first hook.
    HookProcess(const hookchild::Confinement& confinement, QObject* parent)
        : QProcess(parent), m_confinement(confinement)
    {
    }

    // Its process id, kept after it ended (Qt forgets it then).
    qint64 pid() const { return m_pid; }
    // Must be called right after start(), while Qt still knows the number; it stays 0 when no
    // process came to be.
    void noteStarted() { m_pid = processId(); }

    void killGroup()
    {
        // A negative number addresses the whole process group. The state check matters because a
        // number already reaped may belong to another process.
        if (m_pid > 0 && state() != QProcess::NotRunning)
            ::kill(-pid_t(m_pid), SIGKILL);
        // Reaches the hook itself even if it has not yet entered a group of its own.
        kill();
    }

protected:
    // Qt calls this in the forked child just before exec, so it changes the hook and not this
    // program, and may do only what is allowed between fork and exec.
    void setupChildProcess() override { m_confinement.enter(); }

private:
    const hookchild::Confinement& m_confinement;
    qint64 m_pid = 0;
};

// Variables the service manager gives the service alone: its journal stream, folders, credentials,
// notification and watchdog, the descriptors it passed, and who it is.
const char* const kServiceVariables[] = {
    "JOURNAL_STREAM",
    "STATE_DIRECTORY",
    "RUNTIME_DIRECTORY",
    "CACHE_DIRECTORY",
    "LOGS_DIRECTORY",
    "CONFIGURATION_DIRECTORY",
    "CREDENTIALS_DIRECTORY",
    "INVOCATION_ID",
    "NOTIFY_SOCKET",
    "WATCHDOG_PID",
    "WATCHDOG_USEC",
    "LISTEN_FDS",
    "LISTEN_PID",
    "LISTEN_FDNAMES",
    "MAINPID",
    "MANAGERPID",
    "SYSTEMD_EXEC_PID",
    "SERVICE_RESULT",
    "EXIT_CODE",
    "EXIT_STATUS",
};

// How many bytes of `bytes` end on a whole UTF-8 character, so a cut never splits one.
int wholeCharacters(const QByteArray& bytes)
{
    int end = bytes.size();
    int back = 0;
    // Steps back over continuation bytes (10xxxxxx) to the byte that leads the last character. For
    // 41 E2 82, back becomes 1 and the lead is E2, which wants 3 bytes; only 2 are there, so the
    // result is 1 and just 41 is kept.
    while (back < 4 && end - back > 0 && (uchar(bytes.at(end - back - 1)) & 0xC0) == 0x80)
        ++back;
    if (end - back > 0) {
        const uchar lead = uchar(bytes.at(end - back - 1));
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > back + 1)
            return end - back - 1; // the last character is not whole
    }
    return end;
}

} // namespace

namespace eventhooks {

bool splitCommand(const QString& line, QStringList& words, QString* why)
{
    words.clear();
    QString word;
    bool inWord = false;
    // A null quote means outside quotes; otherwise it holds the character that will close them.
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside single quotes a backslash is an ordinary character. Elsewhere, double quotes
        // included, it takes the next character literally, except that \n and \t become a newline
        // and a tab.
        if (c == QLatin1Char('\\') && quote != QLatin1Char('\'')) {
            if (++i >= line.size()) {
                if (why)
                    *why = Cli::tr("the command ends with a backslash");
                return false;
            }
            const QChar next = line.at(i);
            word += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                    : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                               : next;
            inWord = true;
        } else if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            // Set even when nothing stands between the quotes, so '' yields an empty argument
            // instead of vanishing.
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull()) {
        if (why)
            *why = Cli::tr("a quote (%1) is not closed").arg(quote);
        return false;
    }
    // The last word has no space after it to end it, so it is added here.
    if (inWord)
        words << word;
    if (words.isEmpty()) {
        if (why)
            *why = Cli::tr("there is no command");
        return false;
    }
    return true;
}

bool parseHook(const QString& given, HookSpec& hook, QString* why)
{
    // The first colon divides, so the command may hold further colons. The check for <= 0 refuses
    // a missing colon as well as an empty list of kinds.
    const int colon = given.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        if (why)
            *why = Cli::tr("give KINDS:COMMAND, for example changed,conflict:/usr/local/bin/tell-admins");
        return false;
    }
    hook = HookSpec();
    const QString kinds = given.left(colon).trimmed();
    // For "all" the list of kinds stays empty, which wants and offer take as every kind.
    if (kinds != QLatin1String("all")) {
        for (const QString& word : kinds.split(QLatin1Char(','))) {
            // "all" is said so; an empty kind is a slip, never a wish for every event.
            if (word.trimmed().isEmpty()) {
                if (why)
                    *why = Cli::tr("a kind of event is empty (give all, or kinds such as changed,conflict)");
                return false;
            }
            // Parsed only to check the word; the hook keeps the text, which is later compared with
            // the kind given to offer.
            DeviceEventKind kind;
            if (!parseEventKind(word.trimmed(), kind)) {
                if (why)
                    *why = Cli::tr("%1 is no kind of event (appeared, changed, silent, back, conflict, "
                                   "conflict-ended, flapping, or all)")
                               .arg(word.trimmed());
                return false;
            }
            hook.kinds << word.trimmed();
        }
    }
    return splitCommand(given.mid(colon + 1), hook.command, why);
}

bool checkPassedName(const QString& name, QString* why)
{
    static const QRegularExpression variable(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!variable.match(name).hasMatch()) {
        if (why)
            *why = Cli::tr("%1 is not the name of a variable").arg(name);
        return false;
    }
    // Collects the names that belong to the service: two prefixes, then the exact names in the
    // table.
    bool service = name.startsWith(QLatin1String("MONITOR_")) || name.startsWith(QLatin1String("TRIGGER_"));
    for (const char* own : kServiceVariables)
        service = service || name == QLatin1String(own);
    // The prefix is refused in any case of letters, so quillscope_event_mac cannot be passed
    // beside the variable that offer sets.
    if (name.startsWith(QLatin1String("QUILLSCOPE_"), Qt::CaseInsensitive) || service) {
        if (why)
            *why = Cli::tr("%1 is the program's or the service's own and never reaches a hook").arg(name);
        return false;
    }
    return true;
}

} // namespace eventhooks

EventHooks::EventHooks(const QList<HookSpec>& hooks, const HookOptions& options, Say say, QObject* parent)
    : QObject(parent), m_hooks(hooks), m_options(options), m_say(std::move(say))
{
    // A hook's environment: the event's variables (added per event), where to find programs, the
    // language, and what the user passed by name; nothing else of the program's.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    // The fallback applies only when the program itself has no PATH.
    m_base.insert(QStringLiteral("PATH"),
                  own.value(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin")));
    // A name that is not set here is left out, so the hook sees it as unset and not as empty.
    for (const QString& name : QStringList{QStringLiteral("LANG")} + m_options.passedNames) {
        if (own.contains(name))
            m_base.insert(name, own.value(name));
    }
    m_sweep.setInterval(kSweepMs);
    connect(&m_sweep, &QTimer::timeout, this, [this] { sweep(false); });
    // As subreaper this program becomes the parent of processes whose own parent in a hook has
    // ended, which is what lets sweep find them among its children. Without hooks the process is
    // left as it was.
    if (!m_hooks.isEmpty() && !hookchild::becomeSubreaper())
        m_say(clipriority::kWarning,
              Cli::tr("hooks: what a hook leaves behind cannot be ended here (no child subreaper)"));
}

EventHooks::~EventHooks()
{
    // With 0 ms, running hooks are killed without a wait; after an earlier finish this does
    // nothing.
    finish(0);
}

bool EventHooks::wants(const QString& kind) const
{
    return std::any_of(m_hooks.begin(), m_hooks.end(),
                       [&](const HookSpec& hook) { return hook.kinds.isEmpty() || hook.kinds.contains(kind); });
}

void EventHooks::offer(const QString& kind, const QByteArray& jsonLine, const QProcessEnvironment& eventVariables)
{
    // finish runs an event loop while it waits, so events can still arrive then; they must not
    // refill the queue it has emptied.
    if (m_finishing)
        return;
    const QString what = kind + QLatin1Char(' ') + eventVariables.value(QStringLiteral("QUILLSCOPE_EVENT_MAC"));
    QProcessEnvironment environment = m_base;
    for (const QString& name : eventVariables.keys()) {
        // Only names with this prefix are taken over, so an event's variables cannot replace PATH
        // or a variable the user passed.
        if (name.startsWith(QLatin1String("QUILLSCOPE_EVENT_")))
            environment.insert(name, eventVariables.value(name));
    }
    for (int hook = 0; hook < m_hooks.size(); ++hook) {
        if (!m_hooks.at(hook).kinds.isEmpty() && !m_hooks.at(hook).kinds.contains(kind))
            continue;
        // The bound counts jobs, not events: one event that three hooks want takes three places.
        // Hooks already running are no longer in the queue and do not count.
        if (int(m_queue.size()) >= m_options.queueBound) {
            // Only the first drop is said at once; startNext says the sum and resets the count
            // when the queue is empty.
            if (m_dropped++ == 0)
                m_say(clipriority::kWarning,
                      Cli::tr("hooks: %n event(s) wait already; further events are not handed to hooks until "
                              "they have run",
                              nullptr, m_options.queueBound));
            ++m_droppedTotal;
            continue;
        }
        m_queue.push_back(Job{hook, jsonLine, environment, what});
    }
    startNext();
}

void EventHooks::startNext()
{
    if (!m_queue.empty() && !m_confinement) {
        // Prepared at the first run, when history has made its folder.
        m_confinement = std::make_unique<hookchild::Confinement>(m_options.keptAway);
        for (const QString& shortfall : m_confinement->shortfalls())
            m_say(clipriority::kWarning, shortfall);
    }
    while (m_running < kAtOnce && !m_queue.empty()) {
        // Taken out as a local value, since the entry is gone after pop_front while the job is
        // still needed below.
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        auto* process = new HookProcess(*m_confinement, this);
        process->setProcessEnvironment(job.environment);
        // Counted, and its signals connected, before start(): a failure can be reported from
        // within start(), and its handler lowers m_running again.
        ++m_running;
        started(process, job);
        const QStringList& command = m_hooks.at(job.hook).command;
        // Read before the start, so it is no later than the start of anything the hook begins;
        // sweep relies on that when it compares ages.
        const quint64 startTicks = hookchild::ticksNow();
        process->start(command.first(), command.mid(1));
        process->noteStarted();
        // A start that failed at once has no number and must not enter m_live, where nothing would
        // remove it.
        if (process->pid() > 0)
            m_live.insert(process->pid(), startTicks);
        if (!m_sweep.isActive())
            m_sweep.start();
    }
    // Reached when the last waiting job was taken, though hooks may still run; this closes a
    // series of drops with its count.
    if (m_queue.empty() && m_dropped > 0) {
        m_say(clipriority::kWarning,
              Cli::tr("hooks: %n event(s) were not handed to hooks: their queue was full", nullptr, int(m_dropped)));
        m_dropped = 0;
    }
}

// Called before the process starts: it connects the handlers that feed the hook, collect its
// output, limit its time and settle its end.
void EventHooks::started(QProcess* process, const Job& job)
{
    // A child of the process, so it goes away with it.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    const QString program = m_hooks.at(job.hook).program();
    const QString what = job.what;
    const QByteArray input = job.input;
    // Shared by the handlers, which outlive this call. done lets only the first of a failed start
    // and a finish settle the run, so m_running falls once for each hook.
    auto done = std::make_shared<bool>(false);
    auto output = std::make_shared<Output>();
    const auto end = [this, process, done, program, what, output] {
        if (*done)
            return;
        *done = true;
        --m_running;
        const qint64 pid = static_cast<HookProcess*>(process)->pid();
        // What stayed in its group goes at once (while a member lives the number is the group's;
        // freed, it could name another process only if process numbers wrapped in the moment
        // since Qt reaped the hook). What left the group is swept.
        if (pid > 0 && m_live.remove(pid) > 0)
            ::kill(-pid_t(pid), SIGKILL);
        endOutput(program, what, *output);
        // Deleted later because this runs inside one of the process's own signals.
        process->deleteLater();
        sweep(false);
        // Goes through the event loop, so the next hook is not started from within the signal of
        // the one that ended, and a row of failed starts does not nest.
        if (!m_finishing)
            QTimer::singleShot(0, this, &EventHooks::startNext);
    };
    connect(process, &QProcess::started, process, [process, input, timer, this] {
        process->write(input);
        // Closing the channel gives the hook an end of file after the event's line; one that reads
        // to the end would otherwise wait until its timeout.
        process->closeWriteChannel();
        // The time runs from the actual start, so waiting in the queue does not use it up.
        timer->start(m_options.timeoutMs);
    });
    connect(process, &QProcess::readyReadStandardOutput, process,
            [this, process, program, output] { take(program, *output, 0, process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, process,
            [this, process, program, output] { take(program, *output, 1, process->readAllStandardError()); });
    connect(timer, &QTimer::timeout, process, [this, process, program, what] {
        // Seconds are rounded up: 1500 ms is said as 2 s.
        m_say(clipriority::kWarning, Cli::tr("hook %1 for %2 did not end within %n s and was killed", nullptr,
                                             (m_options.timeoutMs + 999) / 1000)
                                         .arg(program, what));
        static_cast<HookProcess*>(process)->killGroup();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            [this, process, program, what, timer, end, output](int code, QProcess::ExitStatus status) {
                // Whatever was still in the pipes comes before the verdict.
                take(program, *output, 0, process->readAllStandardOutput());
                take(program, *output, 1, process->readAllStandardError());
                // After a timeout the single-shot timer is no longer active, so the kill it caused
                // is not also said as an end by a signal.
                if (status == QProcess::NormalExit && code != 0)
                    m_say(clipriority::kWarning,
                          Cli::tr("hook %1 for %2 ended with status %3").arg(program, what, QString::number(code)));
                else if (status == QProcess::CrashExit && timer->isActive())
                    m_say(clipriority::kWarning, Cli::tr("hook %1 for %2 ended by a signal").arg(program, what));
                timer->stop();
                end();
            });
    connect(process, &QProcess::errorOccurred, process,
            [this, process, program, what, end](QProcess::ProcessError error) {
                // Other errors do not end the run here; a crash, for example, also comes through
                // finished, which settles it.
                if (error != QProcess::FailedToStart)
                    return;
                m_say(clipriority::kError,
                      Cli::tr("hook %1 for %2 could not be started: %3").arg(program, what, process->errorString()));
                end();
            });
}

// Bytes come in pieces of any size, so an unfinished line stays in output.line until a later call
// brings its newline. While cutting is set, the rest of an overlong line is counted and not kept.
void EventHooks::take(const QString& program, Output& output, int channel, const QByteArray& bytes)
{
    int from = 0;
    while (from < bytes.size()) {
        const int newline = bytes.indexOf('\n', from);
        const int to = newline < 0 ? bytes.size() : newline;
        if (output.cutting[channel]) {
            output.leftOut += to - from;
        } else {
            // With a limit of 8, 6 bytes held and 5 more before the newline, room is 2: two are
            // kept, three are counted as left out, and the line is said as cut.
            const int room = kLineBytes - output.line[channel].size();
            const int taken = std::min(room, to - from);
            output.line[channel].append(bytes.constData() + from, taken);
            if (taken < to - from) {
                // A line longer than a line may be: its start is said, the rest counted.
                output.leftOut += to - from - taken;
                sayLine(program, output, channel, true);
                output.cutting[channel] = true;
            }
        }
        if (newline < 0)
            break;
        if (!output.cutting[channel])
            sayLine(program, output, channel, false);
        // The newline also ends an overlong line, so the next one is taken normally again.
        output.cutting[channel] = false;
        from = newline + 1;
    }
}

void EventHooks::sayLine(const QString& program, Output& output, int channel, bool cut)
{
    // Emptied before the limit is checked, so the channel starts its next line afresh even when
    // this one is not said.
    QByteArray line = std::move(output.line[channel]);
    output.line[channel].clear();
    // Both channels share this limit for a run; a line beyond it only adds its bytes to the count.
    if (output.lines >= kRunLines) {
        output.leftOut += line.size();
        return;
    }
    ++output.lines;
    if (cut) {
        // The limit can fall inside a character; its partial bytes are removed and counted as left
        // out.
        const int whole = wholeCharacters(line);
        output.leftOut += line.size() - whole;
        line.truncate(whole);
    } else if (line.endsWith('\r')) {
        // Drops the carriage return of a line that ended in CR LF.
        line.chop(1);
    }
    QString text = QString::fromUtf8(line);
    if (cut)
        text += QChar(0x2026);
    // Standard output is what a hook tells, standard error what went wrong.
    m_say(channel == 0 ? clipriority::kInfo : clipriority::kWarning, Cli::tr("hook %1: %2").arg(program, text));
}

void EventHooks::endOutput(const QString& program, const QString& what, Output& output)
{
    for (int channel = 0; channel < 2; ++channel) {
        // Says a last line that had no newline. A channel still cutting has had its start said
        // already.
        if (!output.line[channel].isEmpty() && !output.cutting[channel])
            sayLine(program, output, channel, false);
    }
    if (output.leftOut > 0)
        // One arg() for all: a %3 in the hook's name must stay as it is.
        m_say(clipriority::kWarning, Cli::tr("hook %1 for %2 wrote more than the log takes (%3 lines of at most %4 "
                                             "bytes); %5 bytes were left out")
                                         .arg(program, what, QString::number(kRunLines), QString::number(kLineBytes),
                                              QString::number(output.leftOut)));
    output = Output();
}

bool EventHooks::sweep(bool all)
{
    // Hooks run in sessions of their own, so this number tells the program's other children apart
    // from what hooks left.
    const pid_t ownSession = ::getsid(0);
    // Starts at the largest value, so with no hook running the test by age below holds for no
    // ordinary start time.
    quint64 oldestLive = ~quint64(0);
    for (quint64 ticks : qAsConst(m_live))
        oldestLive = std::min(oldestLive, ticks);
    const quint64 now = hookchild::ticksNow();
    // The timeout in whole seconds plus 2 as a margin, in ticks: 10000 ms at 100 ticks a second
    // gives 1200.
    const quint64 longest = (quint64(m_options.timeoutMs) / 1000 + 2) * hookchild::ticksPerSecond();
    bool leftovers = false;
    for (const hookchild::Child& child : hookchild::children()) {
        // A running hook is Qt's to reap; a child in this program's session was never a hook's.
        if (m_live.contains(child.pid) || child.session == ownSession)
            continue;
        // What may still belong to a running hook waits for it: still in its session, or started
        // since a running hook started and younger than any hook may run.
        const bool maybeLive =
            m_live.contains(child.session) || (child.startTicks >= oldestLive && now - child.startTicks < longest);
        // Whatever is found, another look follows: what it started is handed over only once it
        // is killed.
        leftovers = true;
        // A child that has ended is reaped whoever it belonged to; one still alive is spared only
        // while it may be a running hook's and all is false.
        if (all || child.ended || !maybeLive)
            hookchild::endAndReap(child);
    }
    // The timer keeps going while a hook runs or this pass found something, and stops after an
    // empty pass with no hook running.
    if (m_running == 0 && !leftovers)
        m_sweep.stop();
    else if (!m_sweep.isActive() && !m_finishing)
        m_sweep.start();
    return leftovers;
}

void EventHooks::finish(int ms)
{
    if (m_finishing)
        return;
    // Set before waiting, so that a hook which ends meanwhile does not start another and offer
    // takes nothing more.
    m_finishing = true;
    const qint64 left = qint64(m_queue.size());
    m_queue.clear();
    QElapsedTimer timer;
    timer.start();
    // The event loop must run here, because m_running falls only when the signals of the processes
    // are delivered. It wakes every 20 ms to look at the time again.
    while (m_running > 0 && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (HookProcess* process : findChildren<HookProcess*>()) {
        // Processes that have ended may still be here, waiting for their deferred deletion.
        if (process->state() != QProcess::NotRunning) {
            process->killGroup();
            // Waiting lets finished arrive, so the hook's last output is still said and its run
            // settled.
            process->waitForFinished(1000);
        }
    }
    m_sweep.stop();
    // Without hooks no child is touched: sweep(true) ends what it finds outside this program's
    // session.
    if (!m_hooks.isEmpty()) {
        // What the hooks left is ended too, however it hid; it may take a moment to be handed over.
        QElapsedTimer sweeping;
        sweeping.start();
        // Repeats until a pass finds nothing, as killing one process can hand over those it
        // started; after about a second it gives up.
        while (sweep(true) && sweeping.elapsed() < 1000)
            QThread::msleep(20);
    }
    // Adds the jobs still queued to the drops startNext has not yet reported: 3 waiting and 2
    // dropped are said as 5.
    if (left + m_dropped > 0)
        m_say(clipriority::kWarning, Cli::tr("hooks: %n event(s) were not handed to hooks when the watch ended",
                                             nullptr, int(left + m_dropped)));
}
