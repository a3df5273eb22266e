// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

// What a device reports of itself, and nothing of its credentials: the values events and history
// carry. The record's own fields are kept in place, so an event costs the thread that files it no
// allocation, and the memory of many events goes back in one piece; the texts are made where read.
struct DeviceValues {
    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    bool dhcp = false;
    // The fields as valuesOf leaves them: NULs inside the model and the version dropped, and nothing
    // after the end of the name or the extra part, so equal values are equal bytes.
    char nameField[64] = {};
    char modelField[32] = {};
    char versionField[7] = {};
    char versionExtraField[32] = {};

    QByteArray nameBytes() const; // the name as the device reports it
    QString name() const;         // the name's bytes read as UTF-8
    QString model() const;
    QString version() const; // with its extra part, as shown

    bool operator==(const DeviceValues& other) const;
    bool operator!=(const DeviceValues& other) const { return !(*this == other); }
};

Q_DECLARE_TYPEINFO(DeviceValues, Q_PRIMITIVE_TYPE);

DeviceValues valuesOf(const cmd_info& info);

// What happened to a device, as the records saw it.
enum class DeviceEventKind {
    Appeared,      // first heard (on this adapter, in this run)
    Changed,       // answers with other values
    Silent,        // no reply for longer than the watch allows; dropped
    Back,          // answers again after it was dropped
    Conflict,      // another device (or this computer) now answers with its address on its adapter
    ConflictEnded, // no longer
    Flapping,      // its MAC answers with two records in turn: two devices answer as one
};

// The word of a kind ("appeared", "changed", "silent", "back", "conflict", "conflict-ended",
// "flapping"), and back; false for another word.
QString eventKindCode(DeviceEventKind kind);
bool parseEventKind(const QString& word, DeviceEventKind& kind);

// One event of one device: its values before (Changed) and after, the adapter it answers on, when
// the reply that told it was captured (monotonic ms), and for a conflict who else answers with the
// address ("this-computer" for this computer's own).
struct DeviceEvent {
    DeviceEventKind kind = DeviceEventKind::Appeared;
    MacAddress mac{};
    QString adapter;
    DeviceValues after;
    qint64 capturedMs = 0;
    QStringList others;
    // A change's values before, kept apart: the other kinds, nearly all events of a burst, then
    // take about 60 % of the memory.
    QSharedPointer<const DeviceValues> changedFrom;

    // The values before a change; for the other kinds, no values.
    const DeviceValues& before() const;
};
Q_DECLARE_TYPEINFO(DeviceEvent, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(DeviceEvent)
Q_DECLARE_METATYPE(QVector<DeviceEvent>)
