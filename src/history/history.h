// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "historywriter.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>

class DeviceSession;

// The program's memory of what it saw and did: subscribed to a session's events and commands, it
// turns them into history events (no credentials, no per-reply noise), keeps when each device was
// last seen (written at most once a minute per device, and when it falls silent or the program
// ends), and hands them to a writer on a thread of its own. Widgets-free; the window and the command
// line each attach one to their session.
class History : public QObject {
    Q_OBJECT

public:
    // How often the last sightings of the devices that answer are written.
    static constexpr int kSightingsEveryMs = 60000;

    // How long finish waits, at most, for a file that cannot take what waits.
    static constexpr int kFinishWaitMs = 10000;

    explicit History(const HistoryOptions& options, QObject* parent = nullptr);
    ~History() override;

    // A command's record is written before its frame goes out, and the sender waits for it (the command
    // line); otherwise it is written at once after (the window, which never waits on the disk).
    void setWaitForCommandRecords(bool wait) { m_waitForCommandRecords = wait; }

    // Records what this session sees and does; commands without a face of their own count as sent
    // from `face`. The devices that answer already are judged against the file at once, so what
    // changed while nothing recorded is written as such.
    void attach(DeviceSession& session, const QString& face);

    QString path() const { return m_options.path; }
    // False once it is known that history cannot be kept (a newer file, no folder, no driver).
    bool isWritable() const { return m_writable; }
    // When history first saw the device (invalid when it never did, or does not know yet).
    QDateTime firstSeen(const QString& mac) const { return m_firstSeen.value(mac); }

    // Asks for events; `done` runs in this object's thread with them, unless `context` went first.
    void request(const HistoryFilter& filter, QObject* context, std::function<void(const QVector<HistoryEvent>&)> done);

    // Writes the last sightings and everything that waits, records the commands still waiting for
    // their outcome as interrupted, and closes the file: waits for the writer, and for a file that
    // cannot take what waits at most waitMs. The number of events that could not be written, and why.
    struct Ending {
        qint64 unwritten = 0;
        QString why;
    };
    Ending finish(int waitMs = kFinishWaitMs);

signals:
    // Something worth saying: the file was replaced, history stopped or took up again, or is off.
    void said(const QString& text);
    // Events were written (tests and benchmarks wait for it).
    void written(int events);

private:
    void onEvents(const QVector<DeviceEvent>& events);
    void onCommandSending(const CommandOutcome& outcome);
    void onCommandNotSent(const CommandOutcome& outcome);
    void onCommandSettled(const CommandOutcome& outcome);
    // A command's record as it stands: `reason` and `text` as known now.
    HistoryEvent commandRecord(const CommandOutcome& outcome, const QString& reason, const QString& text) const;
    // True when the record is in the file (waited for only with `wait`).
    bool writeCommand(const HistoryEvent& event, bool wait);
    void snapshot();
    void writeSightings();
    qint64 wallOffsetMs() const;
    void post(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings);

    HistoryOptions m_options;
    QThread m_thread;
    HistoryWriter* m_writer = nullptr;
    bool m_writable = true;
    bool m_finished = false;
    QHash<QString, QDateTime> m_firstSeen;
    QPointer<DeviceSession> m_session;
    QString m_face;
    QString m_user;
    QString m_host;
    QTimer m_sightings;
    // The commands sent and not yet ended, by their id: when they went out, the adapter they went out
    // on, the key their records share, and what was known of them.
    struct Pending {
        QDateTime sentAt;
        QString adapter;
        QString key;
        CommandOutcome outcome;
    };
    std::map<int, Pending> m_pending;
    bool m_waitForCommandRecords = false;
    Ending m_ending;
    int m_nextTicket = 1;
    std::map<int, std::pair<QPointer<QObject>, std::function<void(const QVector<HistoryEvent>&)>>> m_requests;
};
