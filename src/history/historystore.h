// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "historyevent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// When a device was seen, for the file's table of devices (UTC ms since the epoch).
struct Sighting {
    QString mac;
    QString adapter;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
};

// Which events a query wants: all of them, or those of one MAC, kinds, time span, text or id.
struct HistoryFilter {
    QString mac;
    QDateTime since; // invalid: from the first
    QDateTime until; // invalid: to the last
    QStringList kinds;
    QString text; // in the MAC, adapter, values or sentences
    qint64 id = 0;
    int limit = 0; // 0: all
    bool newestFirst = false;
};

// An event as the file holds it: its values before, after and sent as their JSON texts (the event's
// own objects of them left empty).
struct HistoryRow {
    HistoryEvent event;
    QByteArray before;
    QByteArray after;
    QByteArray sent;
};

// Why history could not be written, or opened: the file's own damage is the only reason to move it
// aside; the rest are pauses.
enum class HistoryTrouble {
    None,
    Full,     // the disk is full
    Held,     // another program holds the file longer than a write waits
    Io,       // the file cannot be reached or written now (an I/O error, no rights, a read-only disk)
    Rejected, // the file refused these rows (what was written is the fault, not the file)
    Newer,    // written by a newer program: left alone
    Foreign,  // a layout this program does not know: left alone
    Damaged,  // not a database, or a damaged one, as a check confirms
};

// The one SQLite file history lives in, opened by one connection of this object's own: its schema
// (PRAGMA user_version, one migration per step), WAL and a busy timeout, so the window, the command
// line and a service may write at once. Every statement is prepared with bound values. Not
// thread-safe: each thread that uses the file has a store of its own.
class HistoryStore {
    Q_DECLARE_TR_FUNCTIONS(HistoryStore)

public:
    static constexpr int kVersion = 3;
    // How long a write waits for another process that holds the file.
    static constexpr int kBusyTimeoutMs = 5000;

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens the file to write, making it (mode 0600, its folder 0700) when it is not there, and
    // tightening it (and its -wal and -shm) to 0600 when it is this user's. Only a file proven damaged
    // is moved aside (history.sqlite.broken-<time>) and a new one started; a file of a newer version or
    // of a foreign layout is left alone; one that is held, on a full disk, or out of reach is left as
    // it is too, and `trouble` says so. False when history cannot be kept now; `message` says what
    // happened in either case (empty when all went as usual).
    bool open(const QString& path, QString* message, HistoryTrouble* trouble = nullptr);
    // Opens an existing file to read only; false, with why, when it cannot be read.
    bool openToRead(const QString& path, QString* message);
    void close();
    bool isOpen() const;
    QString path() const { return m_path; }

    struct Written {
        bool ok = false;
        HistoryTrouble trouble = HistoryTrouble::None;
        QString error;
        QVector<HistoryEvent> events; // as written, with their ids
    };
    // Judges the observations against what the file holds of each device and writes the events that
    // follow (judgeObservation), with the sightings, in one transaction that holds the file from the
    // first read to the commit: of several writers, each sees what the others wrote. A command's
    // event with a key is written when it is sent, and brought up to date when it ends.
    Written write(const QVector<HistoryEvent>& observations, const QVector<Sighting>& sightings);
    // Deletes events older than `olderThan` and beyond the `keepNewest` written last, at most `chunk` a
    // transaction; the number deleted.
    qint64 prune(const QDateTime& olderThan, qint64 keepNewest, int chunk = 10000);

    // Calls `each` for every event the filter takes, in time order (then as written), as they are
    // read; stops when `each` returns false. False when the file could not be read.
    bool forEach(const HistoryFilter& filter, const std::function<bool(const HistoryEvent&)>& each) const;
    // The same, with the values before, after and sent as the file holds them (JSON texts), not read
    // into the event: for writing events out as they are, quickly.
    bool forEachRow(const HistoryFilter& filter, const std::function<bool(const HistoryRow&)>& each) const;
    QVector<HistoryEvent> query(const HistoryFilter& filter) const;
    // When each MAC was first seen.
    QHash<QString, QDateTime> firstSeen() const;
    // The adapter each known MAC was last seen on.
    QHash<QString, QString> knownAdapters() const;
    qint64 eventCount() const;
    // The time of the newest event or sighting the file holds (UTC ms; 0 for none).
    qint64 newestMs() const;
    // The latest time a run writing the file trusted its clock (the newest event's, in a file that
    // never said); and noting a later one.
    qint64 trustedClockMs() const;
    void noteTrustedClock(qint64 ms);
    // The schema version of the open file.
    int version(QString* error = nullptr, bool* busy = nullptr) const;

private:
    // `asItIs`: read the file alone, as SQLite's immutable file (no -shm made, no lock taken).
    bool connect(const QString& path, bool readOnly, QString* error, bool asItIs = false);
    HistoryTrouble prepareSchema(QString* error);
    HistoryTrouble connectAndPrepare(const QString& path, QString* error);
    bool exec(const QString& sql, QString* error = nullptr, bool* busy = nullptr) const;
    bool migrateToVersion3(QString* error, bool* busy);
    bool layoutKnown(QString* error) const;
    QString moveAside(const QString& path);

    QString m_connection;
    QString m_path;
};
