// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandtracker.h"
#include "deviceevent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// One event as history keeps it: what was seen of a device (appeared, changed, silent, back,
// conflict, conflict-ended, flapping) or what was done to it (command). Values are kept as JSON
// objects of the plan schema's fields; a device's credentials are never among them.
struct HistoryEvent {
    qint64 id = 0;  // given by the file; 0 before it is written
    QDateTime time; // UTC
    QString mac;
    QString adapter;
    QString kind; // a DeviceEventKind's word, or "command"
    // Seen: the values before (changed: only the fields that changed) and after. Done: the device's
    // values before, and what was sent.
    QJsonObject before;
    QJsonObject after;
    QJsonObject sent;
    QString action; // command: set, reboot or restore
    QString reason; // command: how it ended (a plan reason: applied, not-confirmed, ...)
    QString text;   // command: the outcome in a sentence; conflict: who else answers with the address
    QString face;   // command: window, batch, cli or apply
    QString user;   // command: the operating-system user
    QString host;   // command: the computer it was sent from
    QString batch;  // command: the batch or plan it belongs to
    // command: names one command across the record written as it is sent and the one when it ends
    QString commandKey;

    bool isCommand() const { return kind == QLatin1String("command"); }
};

// The values of a device as history keeps them (name_hex only for a name that is not UTF-8).
QJsonObject valuesJson(const DeviceValues& values);

// A seen event; `time` is the wall-clock time of its capture.
HistoryEvent historyEventOf(const DeviceEvent& event, const QDateTime& time);
// A command's outcome, with who sent it from where.
HistoryEvent historyEventOf(const CommandOutcome& outcome, const QDateTime& time, const QString& user,
                            const QString& host);

// The plan reason of a command's result ("applied", "not-confirmed", ...).
QString reasonOfResult(CommandResult result);

// The operating-system user running this program, and this computer's name.
QString currentUser();
QString currentHost();

// What an event says beside its kind, in a line: the values, what changed (old → new), who else
// answers with the address, or the command, how it ended and who sent it from where.
QString historyDetail(const HistoryEvent& event);
// Events as CSV with a header row: id, time, mac, adapter, kind, action, before, after, sent (as
// JSON), reason, text, face, user, host, batch; and the header and one row alone.
QByteArray historyCsv(const QVector<HistoryEvent>& events);
QByteArray historyCsvHeader();
QByteArray historyCsvRow(const HistoryEvent& event);
// The same row with the values before, after and sent given as the file holds them (JSON texts).
QByteArray historyCsvRow(const HistoryEvent& event, const QByteArray& before, const QByteArray& after,
                         const QByteArray& sent);
// historyEventJson as compact JSON text, with the values as the file holds them, and the schema when
// it is above 0: written out without reading the values into objects and back.
QByteArray historyEventJsonText(const HistoryEvent& event, const QByteArray& before, const QByteArray& after,
                                const QByteArray& sent, int schema = 0);

// The event as the command line writes it: id, time (ISO 8601 with the UTC offset), mac, adapter,
// kind, and before and after (seen), or before, sent, reason, text and by {face, user, host} (done).
QJsonObject historyEventJson(const HistoryEvent& event);
