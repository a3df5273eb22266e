// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <thread>

class DeviceTable;

// Loads device-list files into the table without holding the window: a large file is read and
// parsed on a thread of its own, and its rows join the table a slice at a time, one slice per turn
// of the event loop. A small file is loaded at once. One load at a time: a new one first completes
// the one going on.
class ListLoader : public QObject {
    Q_OBJECT

public:
    // Files of at least this size are read in the background (some 3,000 rows).
    static constexpr qint64 kInBackgroundBytes = 1 << 20;
    // Rows that join the table in one turn of the event loop.
    static constexpr int kRowsPerSlice = 2000;
    void setRowsPerSlice(int rows) { m_rowsPerSlice = std::max(rows, 1); }

    explicit ListLoader(DeviceTable* table, QObject* parent = nullptr);
    // Waits for a file being read; rows not yet in the table are dropped.
    ~ListLoader() override;
    ListLoader(const ListLoader&) = delete;
    ListLoader& operator=(const ListLoader&) = delete;

    void load(const QString& path);
    // Completes the load going on now: the file read and all its rows in the table.
    void finish();
    // Ends the load going on: rows not yet in the table never join it, and nothing is said.
    void cancel();

signals:
    // Rows joined the table.
    void rowsAdded();
    // The load is done: which file and how many rows, or why none.
    void loaded(const QString& message);

private:
    // The thread of load number `generation` has read its file.
    void parsed(quint64 generation);
    // Waits for the thread of a cancelled load and drops what it read.
    void dropCancelled();
    // Takes what the thread read, once it has ended.
    void takeParsed();
    void addSlice();
    void done();

    DeviceTable* m_table;
    bool m_going = false;
    // Each load's number: a cancelled load's file, read late, is told apart from the next one's.
    quint64 m_generation = 0;
    std::thread m_thread;
    // Written by the thread, read once it has ended.
    QJsonArray m_parsedRows;
    QString m_parsedMessage;
    // The file being added, and the next element to add.
    QJsonArray m_rows;
    int m_next = 0;
    QString m_message;
    int m_rowsPerSlice = kRowsPerSlice;
    QTimer m_slice;
};
