// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"

#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

class Console;
class DeviceRegistry;
struct device_entry;

// One device as the command line prints it: the same fields in every format.
struct DeviceView {
    QString name;
    QString model;
    QString version;
    QString ip;
    QString mode;
    QString netmask;
    QString gateway;
    QString mac;
    QString adapter;
    bool conflict = false;     // another device, or this computer, answers with its address on its adapter
    bool thisComputer = false; // this computer has the device's address on that adapter
    QString firstSeen;         // ISO 8601 with the UTC offset
    QString lastSeen;
    quint32 ipValue = 0; // for sorting: first octet most significant
};

DeviceView viewOf(const DeviceRegistry& registry, const device_entry& entry);

// The fields, by name, in output order, as texts (conflict as "this-computer", "yes" or empty).
QVector<QPair<QString, QString>> fieldsOf(const DeviceView& view);

// The device as one JSON object of those fields (conflict as true or false, and this_computer as
// true when the address it shares is this computer's own).
QJsonObject jsonOf(const DeviceView& view);

// The writers of every command's results.
namespace clioutput {

// The version of the JSON documents and lines the command line writes.
constexpr int kSchema = 1;

// A time on the monotonic clock as ISO 8601 local time with its UTC offset.
QString isoTime(qint64 atMs);
// Now, likewise.
QString isoNow();

// What every JSON document and JSON line starts with: the schema, the host and the time.
QJsonObject documentHead();

// Columns padded to their widest cell; every cell shown terminal-safe.
void printTable(QTextStream& out, const QStringList& header, const QVector<QStringList>& rows);

// One JSON document in the indented form.
void printJson(QTextStream& out, const QJsonObject& document);

// One compact JSON object on a line of its own.
void printJsonLine(QTextStream& out, const QJsonObject& object);

// A row of a plan as results show it: row, mac, the new values, reason, text, notes, and what the
// device had ("was"); apply reads such rows again.
QJsonObject jsonOfRow(const RowPlan& row);

// "192.0.2.10 / 255.255.255.0 / 192.0.2.254, name 'Lab' → 192.0.2.77 / …": a planned change.
QString changeText(const RowPlan& row);

// How each row of a command to devices ended, in the chosen format: "json" (one document with every
// row), "table" (ROW MAC RESULT DETAIL) or "text" (a line per row). Results go to standard output;
// in the text format a row that did not end well goes to standard error, and so do the notes.
void printResults(Console& console, const QString& format, const QString& command, bool dryRun,
                  const QVector<RowPlan>& rows);

} // namespace clioutput
