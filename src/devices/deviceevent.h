// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// What a device reports of itself, and nothing of its credentials: the values events and history
// carry.
struct DeviceValues {
    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    QString name;         // the name's bytes read as UTF-8
    QByteArray nameBytes; // the name as the device reports it
    bool dhcp = false;
    QString model;
    QString version; // with its extra part, as shown

    bool operator==(const DeviceValues& other) const
    {
        return ip == other.ip && netmask == other.netmask && gateway == other.gateway && nameBytes == other.nameBytes &&
               dhcp == other.dhcp && model == other.model && version == other.version;
    }
    bool operator!=(const DeviceValues& other) const { return !(*this == other); }
};

// Moved in memory as plain bytes (all its members allow it): a vector of events grows by copying
// no text.
Q_DECLARE_TYPEINFO(DeviceValues, Q_MOVABLE_TYPE);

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
    DeviceValues before;
    DeviceValues after;
    qint64 capturedMs = 0;
    QStringList others;
};
Q_DECLARE_TYPEINFO(DeviceEvent, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(DeviceEvent)
Q_DECLARE_METATYPE(QVector<DeviceEvent>)
