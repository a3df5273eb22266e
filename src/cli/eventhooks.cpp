// SPDX-License-Identifier: GPL-3.0-or-later
#include "eventhooks.h"

#include "cli.h"
#include "deviceevent.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace {

// A hook in a process group of its own, so a timeout ends whatever it started too.
class HookProcess : public QProcess {
public:
    using QProcess::QProcess;

    void killGroup()
    {
        const qint64 pid = processId();
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        kill();
    }

protected:
    void setupChildProcess() override { ::setsid(); }
};

} // namespace

namespace eventhooks {

bool splitCommand(const QString& line, QStringList& words, QString* why)
{
    words.clear();
    QString word;
    bool inWord = false;
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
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
    const int colon = given.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        if (why)
            *why = Cli::tr("give KINDS:COMMAND, for example changed,conflict:/usr/local/bin/tell-admins");
        return false;
    }
    hook = HookSpec();
    const QString kinds = given.left(colon).trimmed();
    if (kinds != QLatin1String("all")) {
        for (const QString& word : kinds.split(QLatin1Char(','))) {
            // "all" is said so; an empty kind is a slip, never a wish for every event.
            if (word.trimmed().isEmpty()) {
                if (why)
                    *why = Cli::tr("a kind of event is empty (give all, or kinds such as changed,conflict)");
                return false;
            }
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

} // namespace eventhooks

EventHooks::EventHooks(const QList<HookSpec>& hooks, int timeoutMs, int queueBound,
                       std::function<void(const QString&)> say, QObject* parent)
    : QObject(parent), m_hooks(hooks), m_timeoutMs(timeoutMs), m_queueBound(queueBound), m_say(std::move(say))
{
}

EventHooks::~EventHooks()
{
    finish(0);
}

QString EventHooks::describe(int hook) const
{
    return m_hooks.at(hook).command.join(QLatin1Char(' '));
}

bool EventHooks::wants(const QString& kind) const
{
    return std::any_of(m_hooks.begin(), m_hooks.end(),
                       [&](const HookSpec& hook) { return hook.kinds.isEmpty() || hook.kinds.contains(kind); });
}

void EventHooks::offer(const QString& kind, const QByteArray& jsonLine, const QProcessEnvironment& environment)
{
    if (m_finishing)
        return;
    const QString what = kind + QLatin1Char(' ') + environment.value(QStringLiteral("QUILLSCOPE_EVENT_MAC"));
    for (int hook = 0; hook < m_hooks.size(); ++hook) {
        if (!m_hooks.at(hook).kinds.isEmpty() && !m_hooks.at(hook).kinds.contains(kind))
            continue;
        if (int(m_queue.size()) >= m_queueBound) {
            if (m_dropped++ == 0)
                m_say(Cli::tr("hooks: %n event(s) wait already; further events are not handed to hooks until "
                              "they have run",
                              nullptr, m_queueBound));
            ++m_droppedTotal;
            continue;
        }
        m_queue.push_back(Job{hook, jsonLine, environment, what});
    }
    startNext();
}

void EventHooks::startNext()
{
    while (m_running < kAtOnce && !m_queue.empty()) {
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        auto* process = new HookProcess(this);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setProcessEnvironment(job.environment);
        ++m_running;
        started(process, job);
        const QStringList& command = m_hooks.at(job.hook).command;
        process->start(command.first(), command.mid(1));
    }
    if (m_queue.empty() && m_dropped > 0) {
        m_say(Cli::tr("hooks: %n event(s) were not handed to hooks: their queue was full", nullptr, int(m_dropped)));
        m_dropped = 0;
    }
}

void EventHooks::started(QProcess* process, const Job& job)
{
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    const QString name = describe(job.hook);
    const QString what = job.what;
    const QByteArray input = job.input;
    auto done = std::make_shared<bool>(false);
    const auto end = [this, process, done] {
        if (*done)
            return;
        *done = true;
        --m_running;
        process->deleteLater();
        if (!m_finishing)
            QTimer::singleShot(0, this, &EventHooks::startNext);
    };
    connect(process, &QProcess::started, process, [process, input, timer, this] {
        process->write(input);
        process->closeWriteChannel();
        timer->start(m_timeoutMs);
    });
    connect(timer, &QTimer::timeout, process, [this, process, name, what] {
        m_say(Cli::tr("hook %1 for %2 did not end within %n s and was killed", nullptr, (m_timeoutMs + 999) / 1000)
                  .arg(name, what));
        static_cast<HookProcess*>(process)->killGroup();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            [this, process, name, what, timer, end](int code, QProcess::ExitStatus status) {
                if (status == QProcess::NormalExit && code != 0)
                    m_say(Cli::tr("hook %1 for %2 ended with status %3").arg(name, what).arg(code));
                else if (status == QProcess::CrashExit && timer->isActive())
                    m_say(Cli::tr("hook %1 for %2 ended by a signal").arg(name, what));
                timer->stop();
                end();
            });
    connect(process, &QProcess::errorOccurred, process, [this, process, name, what, end](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_say(Cli::tr("hook %1 for %2 could not be started: %3").arg(name, what, process->errorString()));
        end();
    });
}

void EventHooks::finish(int ms)
{
    if (m_finishing)
        return;
    m_finishing = true;
    const qint64 left = qint64(m_queue.size());
    m_queue.clear();
    QElapsedTimer timer;
    timer.start();
    while (m_running > 0 && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (HookProcess* process : findChildren<HookProcess*>()) {
        if (process->state() != QProcess::NotRunning) {
            process->killGroup();
            process->waitForFinished(1000);
        }
    }
    if (left + m_dropped > 0)
        m_say(Cli::tr("hooks: %n event(s) were not handed to hooks when the watch ended", nullptr,
                      int(left + m_dropped)));
}
