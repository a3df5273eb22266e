// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <deque>
#include <functional>

class QProcess;

// A hook of watch: the kinds of event it is for (all when empty) and the command, split into words.
struct HookSpec {
    QStringList kinds;
    QStringList command;
};

namespace eventhooks {

// Splits a command line into words as a service unit's ExecStart= does: white space separates
// words, '…' and "…" quote, and a backslash takes the next character as it is (\n, \t too). No
// shell, so no variables, globs or redirections. False, with why, for an open quote or no words.
bool splitCommand(const QString& line, QStringList& words, QString* why);

// Reads --on-event's value, KINDS:COMMAND, where KINDS is "all" or a comma-separated list of event
// kinds. False, with why, when it is not that (an empty kind among them too).
bool parseHook(const QString& given, HookSpec& hook, QString* why);

} // namespace eventhooks

// Runs watch's hooks for the events they are for: each without a shell, with the event in its
// environment and as one JSON line on its standard input, at most kAtOnce at a time, each killed
// (with whatever it started) after the timeout. Events wait in a queue up to its bound; beyond it
// they are counted, and the count is said. Failures are said, never waited for: the capture goes on.
class EventHooks : public QObject {
    Q_OBJECT

public:
    static constexpr int kAtOnce = 4;

    EventHooks(const QList<HookSpec>& hooks, int timeoutMs, int queueBound, std::function<void(const QString&)> say,
               QObject* parent = nullptr);
    ~EventHooks() override;

    bool isEmpty() const { return m_hooks.isEmpty(); }
    // Whether a hook is for events of this kind, so an event no hook wants costs nothing.
    bool wants(const QString& kind) const;
    // Hands an event of this kind to every hook that is for it.
    void offer(const QString& kind, const QByteArray& jsonLine, const QProcessEnvironment& environment);
    // Waits up to `ms` for the hooks that run, ends the rest, and says what was left undone.
    void finish(int ms);

    int runningCount() const { return m_running; }
    int queuedCount() const { return int(m_queue.size()); }
    qint64 droppedCount() const { return m_droppedTotal; }

private:
    struct Job {
        int hook;
        QByteArray input;
        QProcessEnvironment environment;
        QString what; // the event, for messages
    };
    void startNext();
    void started(QProcess* process, const Job& job);
    QString describe(int hook) const;

    QList<HookSpec> m_hooks;
    int m_timeoutMs;
    int m_queueBound;
    std::function<void(const QString&)> m_say;
    std::deque<Job> m_queue;
    int m_running = 0;
    qint64 m_dropped = 0; // since the queue last drained
    qint64 m_droppedTotal = 0;
    bool m_finishing = false;
};
