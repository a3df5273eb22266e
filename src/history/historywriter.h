// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "historystore.h"
#include "knowndevices.h"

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
    // A write that failed (a full disk, a file held too long by another process) is tried again
    // this often, with everything that came meanwhile.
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
// one transaction; what the file cannot take now (a full disk, another process holding it) stays in
// memory and is written once it can, and the stop and the return are said. Answers queries there too.
class HistoryWriter : public QObject {
    Q_OBJECT

public:
    // Events turned into rows and written in one transaction, at most.
    static constexpr int kRowsPerWrite = 5000;

    // Registers the types its queued slots and signals carry.
    explicit HistoryWriter(QObject* parent = nullptr);
    ~HistoryWriter() override;

public slots:
    void open(const HistoryOptions& options);
    void write(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings);
    // Device events as the session raised them: turned into history events here, off the thread
    // that recorded them. `wallOffsetMs` turns their capture times into UTC ms.
    void writeSeen(const QVector<DeviceEvent>& events, qint64 wallOffsetMs);
    void writeSightings(const QVector<SeenNow>& devices);
    void query(int ticket, const HistoryFilter& filter);
    // Writes what waits, a last time, and closes the file.
    void finish();

signals:
    // The file is open (writable true), or history is off; the message says what happened, if
    // anything worth saying.
    void opened(bool writable, const QString& message);
    void firstSeenLoaded(const QHash<QString, QDateTime>& firstSeen);
    // Writing stopped (why), or took up again (what became of what waited).
    void stopped(const QString& why);
    void resumed(const QString& text);
    void answered(int ticket, const QVector<HistoryEvent>& events);
    void written(int events);

private:
    void flush();
    void prune();

    HistoryOptions m_options;
    HistoryStore* m_store = nullptr;
    bool m_writable = false;
    QVector<HistoryEvent> m_events;
    QVector<Sighting> m_sightings;
    // Events are written once none came for kGatherMs, at the latest kGatherAtMostMs after the first
    // that waits, or at once when kFlushAtOnce wait.
    static constexpr int kGatherMs = 500;
    static constexpr int kGatherAtMostMs = 5000;
    static constexpr int kFlushAtOnce = 100000;
    void schedule();
    // Turns at most `most` of the events that wait into rows.
    void takeSeen(int most);
    // Writes the rows that wait; false when history stopped (the rows wait for the next try).
    bool writeTaken();
    QVector<QPair<QVector<DeviceEvent>, qint64>> m_seen;
    int m_seenNext = 0; // in m_seen's first batch
    int m_seenCount = 0;
    QElapsedTimer m_firstPending;
    QTimer* m_retry = nullptr;
    QTimer* m_gather = nullptr;
    QTimer* m_prune = nullptr;
    bool m_stopped = false;
    qint64 m_lost = 0;
    qint64 m_keptWhileStopped = 0;
    // The devices the file knows, and the adapter each was last seen on.
    KnownDevices m_known;
};

// The texts of history are translated in this context.
class HistoryText {
    Q_DECLARE_TR_FUNCTIONS(HistoryText)
};
