// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QProcess;

namespace hookchild {
class Confinement;
}

// A hook of watch: the kinds of event it is for (all when empty) and the command, split into words.
struct HookSpec {
    QStringList kinds;
    QStringList command;

    // What messages name the hook by: its first word, never its arguments (they may hold tokens).
    QString program() const { return command.value(0); }
};

namespace eventhooks {

// Splits a command line into words as a service unit's ExecStart= does: white space separates
// words, '…' and "…" quote, and a backslash takes the next character as it is (\n, \t too). No
// shell, so no variables, globs or redirections. False, with why, for an open quote or no words.
bool splitCommand(const QString& line, QStringList& words, QString* why);

// Reads --on-event's value, KINDS:COMMAND, where KINDS is "all" or a comma-separated list of event
// kinds. False, with why, when it is not that (an empty kind among them too).
bool parseHook(const QString& given, HookSpec& hook, QString* why);

// Whether a variable of the program's environment may be handed to hooks (--hook-env): a
// variable's name, and none of the program's own (QUILLSCOPE_*, the password among them) nor of
// those the service manager gives the service alone (the journal's stream, its folders, its
// credentials, its notification socket). False, with why, otherwise.
bool checkPassedName(const QString& name, QString* why);

} // namespace eventhooks

// How hooks run: the timeout, the queue's bound, the variables of the program's environment they
// get besides PATH and LANG, and the folders they may neither read nor change (history's).
struct HookOptions {
    int timeoutMs = 30000;
    int queueBound = 1000;
    QStringList passedNames;
    QStringList keptAway;
};

// Runs watch's hooks for the events they are for: each without a shell, with the event in its
// environment and as one JSON line on its standard input, at most kAtOnce at a time, each killed
// (with whatever it started) after the timeout. Events wait in a queue up to its bound; beyond it
// they are counted, and the count is said. Failures are said, never waited for: the capture goes on.
//
// A hook holds nothing of the program's: no capability, no descriptor but its standard input,
// output and error, an environment of the event, PATH, LANG and the names passed, a session and
// process group of its own that nothing it starts can leave (so one kill ends them all), and (where
// the kernel has Landlock) no way into the kept folders nor to signal the program.
// Its output is said line by line, standard output as information and standard error as warnings,
// each line named by the hook's first word and cut at kLineBytes, at most kRunLines a run. The
// program becomes the parent of what hooks leave behind, and ends it when the hook has ended:
// a process using this class must not start children of its own that leave its session.
class EventHooks : public QObject {
    Q_OBJECT

public:
    static constexpr int kAtOnce = 4;
    static constexpr int kLineBytes = 1000;
    static constexpr int kRunLines = 50;
    // How often what hooks left behind is looked for while hooks run or leftovers remain.
    static constexpr int kSweepMs = 200;

    // Says a text with its journal priority (clipriority).
    using Say = std::function<void(int priority, const QString& text)>;

    EventHooks(const QList<HookSpec>& hooks, const HookOptions& options, Say say, QObject* parent = nullptr);
    ~EventHooks() override;

    bool isEmpty() const { return m_hooks.isEmpty(); }
    // Whether a hook is for events of this kind, so an event no hook wants costs nothing.
    bool wants(const QString& kind) const;
    // Hands an event of this kind to every hook that is for it, with its QUILLSCOPE_EVENT_* variables.
    void offer(const QString& kind, const QByteArray& jsonLine, const QProcessEnvironment& eventVariables);
    // Waits up to `ms` for the hooks that run, ends the rest and what they left, and says what was
    // left undone.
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
    // One run's output on its way to the log.
    struct Output {
        QByteArray line[2]; // standard output, standard error
        bool cutting[2] = {false, false};
        int lines = 0;
        qint64 leftOut = 0;
    };
    void startNext();
    void started(QProcess* process, const Job& job);
    void take(const QString& program, Output& output, int channel, const QByteArray& bytes);
    void sayLine(const QString& program, Output& output, int channel, bool cut);
    void endOutput(const QString& program, const QString& what, Output& output);
    // Ends what hooks left behind: all of it, or what no running hook may still own. True when it
    // found any, so that another look follows.
    bool sweep(bool all);

    QList<HookSpec> m_hooks;
    HookOptions m_options;
    Say m_say;
    QProcessEnvironment m_base;
    std::unique_ptr<hookchild::Confinement> m_confinement;
    std::deque<Job> m_queue;
    int m_running = 0;
    qint64 m_dropped = 0; // since the queue last drained
    qint64 m_droppedTotal = 0;
    bool m_finishing = false;
    // Running hooks: process id → when it was started (ticks after boot).
    QHash<qint64, quint64> m_live;
    QTimer m_sweep;
};
