// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// Device-list files: the table as a UTF-8 JSON array of row objects keyed by the column titles,
// written in the indented form. Reading and writing without any dialog; every failure says why.
namespace devicelist {

// A device list is small; a file far beyond any real one is not read at all.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

struct ReadResult {
    QJsonArray rows;
    QString failure; // empty when the file was read as a device list

    bool ok() const { return failure.isEmpty(); }
};

// Reads a device list from a regular file; anything else (a FIFO or a device, which could block for
// ever) is refused, as are unreadable, empty, oversized and non-JSON files and JSON that is not an
// array.
ReadResult read(const QString& path);

// The bytes of a regular file of at most kMaxFileBytes; false, with the reason, for anything else.
bool readBytes(const QString& path, QByteArray& bytes, QString& failure);

// A device list from the bytes of a file (as read does after reading them).
ReadResult parse(const QByteArray& bytes);

// Writes the rows. A temporary file replaces the target only once it is completely written, so a
// failed save leaves an existing file as it was; a writable file in a read-only folder is written
// in place. Anything there but a regular file (a FIFO, a device, a folder) is left alone. False,
// with the reason in `failure`, when the file was not written.
bool write(const QString& path, const QJsonArray& rows, QString* failure = nullptr);

// The text write() makes of an array of `rows` objects, row(i) for each, made a few rows at a time:
// a large table never stands in memory as one array beside its text.
QByteArray textOf(int rows, const std::function<QJsonObject(int)>& row);

// Writes any text file the same safe way.
bool writeBytes(const QString& path, const QByteArray& bytes, QString* failure = nullptr);

// The texts of this file are translated in this context.
class DeviceList {
    Q_DECLARE_TR_FUNCTIONS(DeviceList)
};

} // namespace devicelist
