// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "historyevent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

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

// The one SQLite file history lives in, opened by one connection of this object's own: its schema
// (PRAGMA user_version, one migration per step), WAL and a busy timeout, so the window, the command
// line and a service may write at once. Every statement is prepared with bound values. Not
// thread-safe: each thread that uses the file has a store of its own.
class HistoryStore {
    Q_DECLARE_TR_FUNCTIONS(HistoryStore)

public:
    static constexpr int kVersion = 2;
    // How long a write waits for another process that holds the file.
    static constexpr int kBusyTimeoutMs = 5000;

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens the file to write, making it (mode 0600, its folder 0700) when it is not there. A damaged
    // or unreadable file is moved aside (history.sqlite.broken-<time>) and a new one started; a file
    // of a newer version is left alone; one that another process holds is waited for (as long as a
    // write would wait), never taken for damaged. False when history cannot be kept; `message` says what
    // happened in either case (empty when all went as usual).
    bool open(const QString& path, QString* message);
    // Opens an existing file to read only; false, with why, when it cannot be read.
    bool openToRead(const QString& path, QString* message);
    void close();
    bool isOpen() const;
    QString path() const { return m_path; }

    // Writes the events (each gets its id) and the sightings in one transaction. False, with the
    // reason, when it could not; `full` tells a full disk from other failures.
    bool write(QVector<HistoryEvent>& events, const QVector<Sighting>& sightings, QString* error = nullptr,
               bool* full = nullptr);
    // Deletes events older than `olderThan` and beyond the `keepNewest` newest, at most `chunk` a
    // transaction; the number deleted.
    qint64 prune(const QDateTime& olderThan, qint64 keepNewest, int chunk = 10000);

    QVector<HistoryEvent> query(const HistoryFilter& filter) const;
    // When each MAC was first seen.
    QHash<QString, QDateTime> firstSeen() const;
    // The adapter each known MAC was last seen on.
    QHash<QString, QString> knownAdapters() const;
    qint64 eventCount() const;
    // The schema version of the open file.
    int version(QString* error = nullptr, bool* busy = nullptr) const;

private:
    bool connect(const QString& path, bool readOnly, QString* error);
    // False when the file cannot be used now; `busy` when only because another connection holds it.
    bool prepareSchema(QString* error, bool* newer, bool* busy);
    bool connectAndPrepare(const QString& path, QString* error, bool* newer, bool* held);
    bool exec(const QString& sql, QString* error = nullptr, bool* busy = nullptr) const;
    QString moveAside(const QString& path);

    QString m_connection;
    QString m_path;
};
