// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"
#include "deviceevent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class DeviceRegistry;
struct device_entry;

// The one schema of the rows the command line and the window write and `apply` reads: the names of
// the fields, and their CSV, JSON and JSON-lines forms in both directions. Lists (`list`, `watch`)
// describe devices; plans and reports (`apply`, the window's batch) say what to do with each and how
// it ended. What a list writes is a plan; what a report writes is a plan that finishes the rest.
namespace planschema {

// The version every JSON document and JSON line carries. Version 1 had no action, mode (in reports),
// name_hex or this_computer; a reader takes both.
constexpr int kSchema = 2;

// The fields a plan is read from.
enum class Field { Mac, Action, Ip, Netmask, Gateway, Name, NameHex, Mode, Reason, Count };

// The field a key or column names, in any case and either interface language of a window file;
// false for a key that names none.
bool fieldOfKey(const QString& key, Field& field);
// Keys that lists, reports and window files carry beside a plan, which a reader passes over.
bool isInformational(const QString& key);
// The name of a field in messages ("MAC", "IP address", ...).
QString fieldName(Field field);

// A device's name as its bytes, in hexadecimal, for names that are not UTF-8; and back (false for
// text that is no such name).
QString nameHex(const QByteArray& bytes);
bool readNameHex(const QString& text, QByteArray& bytes);

// True when the bytes are UTF-8 text that, read as text, gives them back exactly (a name that needs
// no name_hex).
bool isUtf8(const QByteArray& bytes);

// A device's settings as JSON (ip, netmask, gateway, name, mode, and name_hex for a name that is not
// UTF-8); and back, the name from name_hex where it is given.
QJsonObject settingsJson(const DeviceSettings& settings);
DeviceSettings settingsOfJson(const QJsonObject& values);

// One device as lists write it.
struct DeviceRow {
    QString name;         // the name as shown: its bytes read as UTF-8
    QByteArray nameBytes; // the name as the device reports it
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

    // The name's bytes are not UTF-8: name_hex carries them exactly.
    bool needsNameHex() const;
};

DeviceRow deviceRow(const DeviceRegistry& registry, const device_entry& entry);
// A device as an event tells it: its values after the event (or before it), the adapter, and when the
// reply that told it was captured; a conflict event's device is in conflict.
DeviceRow deviceRow(const DeviceEvent& event, bool before = false);

// The columns of a list, in order (name_hex last, when asked for), and a device's cells under them
// (conflict as "this-computer", "yes" or empty).
QStringList deviceColumns(bool withNameHex);
QStringList deviceCells(const DeviceRow& row, bool withNameHex);
// What a device itself reports and where it answers, by name: what a change of a device is made of.
QVector<QPair<QString, QString>> reportedFields(const DeviceRow& row);
// A device as one JSON object (conflict and this_computer as true or false; name_hex when needed).
QJsonObject deviceJson(const DeviceRow& row);
// Devices as a CSV list: a header row, then one row each; name_hex only when a name needs it.
QByteArray deviceCsv(const QVector<DeviceRow>& rows);

// What every JSON document and JSON line starts with: the schema, the host and the time.
QJsonObject documentHead();

// A list of devices as `list` writes it: one JSON document ({"schema", "host", "time", "devices"}),
// JSON lines (each row with the schema, host and time), or CSV.
QByteArray listJson(const QVector<DeviceRow>& rows);
QByteArray listJsonLines(const QVector<DeviceRow>& rows);

// A report as the commands to devices write it: {"schema", "host", "time", "command", "dry_run",
// "rows"}.
QJsonObject reportDocument(const QString& command, bool dryRun, const QVector<RowPlan>& rows);

// A row of a plan or report as JSON: row, mac, action, what is sent (ip, netmask, gateway, name and,
// for a name that is not UTF-8, name_hex), the mode the device answers in afterwards, reason, text,
// notes, and what the device had ("was").
QJsonObject reportJson(const RowPlan& row);
// Rows as a CSV plan (mac, action, ip, netmask, gateway, name, mode, and name_hex when needed); with
// `withReasons`, a report: each row's reason and text as well.
QByteArray reportCsv(const QVector<RowPlan>& rows, bool withReasons);

// One CSV field as RFC 4180 writes it: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& text);

} // namespace planschema
