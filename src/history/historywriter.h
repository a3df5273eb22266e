// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "historystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QTimer>
#include <QVector>

// A device that answers now, as the sightings written every minute take it: its MAC key, its
// adapter's name and when it was first and last heard (UTC ms). Plain values, cheap to gather.
struct SeenNow {
    quint64 mac = 0;
    QString adapter;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
};

// Where history is kept, and for how long.
struct HistoryOptions {
    QString path;
    int keepDays = 400;
    qint64 keepEvents = 1000000;
    // A write that could not be made (a full disk, a file held too long by another process, a file
    // out of reach) is tried again this often, with everything that came meanwhile.
    int retryMs = 10000;
    // The oldest events go this often (and once at the start).
    int pruneEveryMs = 3600000;
    // Events kept in memory while the file cannot take them; beyond it the oldest are lost, and said.
    int maxBacklog = 500000;
};
Q_DECLARE_METATYPE(HistoryOptions)
Q_DECLARE_METATYPE(HistoryEvent)
Q_DECLARE_METATYPE(QVector<HistoryEvent>)
Q_DECLARE_METATYPE(Sighting)
Q_DECLARE_METATYPE(QVector<Sighting>)
Q_DECLARE_METATYPE(HistoryFilter)
Q_DECLARE_METATYPE(SeenNow)
Q_DECLARE_METATYPE(QVector<SeenNow>)

// Writes history on a thread of its own, so whoever records never waits on the disk: each batch in
// one transaction, judged against what the file already holds. What the file cannot take now (a full
// disk, another process holding it, a file out of reach, also when history starts) stays in memory,
// within a bound, and is written once it can; the pause and the return are said. A row the file
// refuses is set apart and counted, never retried for ever. Answers queries there too.
class HistoryWriter : public QObject {
    Q_OBJECT

public:
    // Events turned into rows and written in one transaction, at most.
    static constexpr int kRowsPerWrite = 5000;

    // Registers the types its queued slots and signals carry.
    explicit HistoryWriter(QObject* parent = nullptr);
    ~HistoryWriter() override;

    // Whether history is kept now (false while paused or off).
    bool isWriting() const { return m_store && m_store->isOpen() && !m_stopped; }

public slots:
    void open(const HistoryOptions& options);
    void write(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings);
    // A command's record, written at once with whatever waits (not gathered into a burst); false
    // when it could not be written now (history paused).
    bool writeNow(const HistoryEvent& event);
    // Device events as the session raised them: turned into observations here, off the thread that
    // recorded them, and judged against the file where they are written. `wallOffsetMs` turns their
    // capture times into UTC ms.
    void writeSeen(const QVector<DeviceEvent>& events, qint64 wallOffsetMs);
    void writeSightings(const QVector<SeenNow>& devices);
    void query(int ticket, const HistoryFilter& filter);
    // Writes what waits, trying again for up to waitMs while the file cannot take it, and closes the
    // file; `ended` says what could not be written.
    void finish(int waitMs = 0);

signals:
    // The file is open (writable true), or history is paused or off; the message says what happened,
    // if anything worth saying. `kept` is false only when history is off for good (a newer file, a
    // foreign layout): events are then no longer gathered.
    void opened(bool writable, const QString& message, bool kept);
    void firstSeenLoaded(const QHash<QString, QDateTime>& firstSeen);
    // Writing stopped (why), or took up again (what became of what waited); anything else worth saying.
    void stopped(const QString& why);
    void resumed(const QString& text);
    void notice(const QString& text);
    void answered(int ticket, const QVector<HistoryEvent>& events);
    void written(int events);
    // At the end: how many events of the run could not be written (still waiting, lost from memory
    // while paused, or refused by the file), and why (0 when all were).
    void ended(qint64 unwritten, const QString& why);

private:
    void flush();
    void prune();
    void reopen();
    void schedule();
    // Turns at most `most` of the events that wait into observations.
    void takeSeen(int most);
    // Writes what waits; false when history stopped (what waits stays for the next try).
    bool writeTaken();
    // Writes the rows, setting apart the rows the file refuses; false when the file cannot be written
    // now, with `done` the number of the rows (from the first) that were.
    bool writeIsolating(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings, int& done);
    void stop(HistoryTrouble trouble, const QString& error);
    void bound();
    qint64 waiting() const { return m_events.size() + m_seenCount; }

    HistoryOptions m_options;
    HistoryStore* m_store = nullptr;
    bool m_kept = false; // history is kept (perhaps paused), not off for good
    QVector<HistoryEvent> m_events;
    QVector<Sighting> m_sightings;
    // Events are written once none came for kGatherMs, at the latest kGatherAtMostMs after the first
    // that waits, or at once when kFlushAtOnce wait.
    static constexpr int kGatherMs = 500;
    static constexpr int kGatherAtMostMs = 5000;
    static constexpr int kFlushAtOnce = 100000;
    QVector<QPair<QVector<DeviceEvent>, qint64>> m_seen;
    int m_seenNext = 0; // in m_seen's first batch
    int m_seenCount = 0;
    QElapsedTimer m_firstPending;
    QTimer* m_retry = nullptr;
    QTimer* m_gather = nullptr;
    QTimer* m_prune = nullptr;
    bool m_stopped = false;
    QString m_stoppedWhy;
    qint64 m_lost = 0;      // since it was last said
    qint64 m_lostInRun = 0; // in the whole run: said again at the end
    qint64 m_setApart = 0;
    QString m_setApartWhy;
    qint64 m_keptWhileStopped = 0;
    // The last time the file's writers trusted their clock, as it was when the file was opened, and the
    // time since: retention trusts the clock only as far as this process has seen time pass beyond it.
    qint64 m_trustedAtOpenMs = 0;
    QElapsedTimer m_sinceOpen;
    bool m_toldClockAhead = false;
};

// The texts of history are translated in this context.
class HistoryText {
    Q_DECLARE_TR_FUNCTIONS(HistoryText)
};
