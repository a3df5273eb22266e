// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "deviceevent.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

// One device event as watch tells it: a line in words (in the messages' language), a JSON object
// for machines and hooks, the journal's priority, and the variables a hook gets.
namespace watchevent {

// What a change event changed: field → {"old", "new"} of what the device reports and where it
// answers; empty when nothing it reports changed.
QJsonObject changes(const DeviceEvent& event);

// The event as one JSON object: schema, host, time, event, mac, and device (or changes), and with
// whom a conflict is. The device's first_seen is `firstSeen` (ISO 8601).
QJsonObject json(const DeviceEvent& event, const QJsonObject& changes, const QString& firstSeen);

// The event in words: the MAC, what happened, the adapter and the values.
QString text(const DeviceEvent& event, const QJsonObject& changes);

// The journal's priority: warning (4) for conflicts, flapping and a changed address, netmask or
// gateway; notice of information (6) for the rest.
int priority(const DeviceEvent& event, const QJsonObject& changes);

// QUILLSCOPE_EVENT_KIND, _MAC, _ADAPTER, _TIME, _IP, _NETMASK, _GATEWAY, _NAME, _MODE, _MODEL,
// _VERSION, _WITH (who else answers with the address), _CHANGES (JSON) and _TEXT, and nothing else:
// each one line with control characters shown as the journal shows them, and VARIABLE_HEX with
// the exact bytes beside each that is not clean.
QProcessEnvironment environment(const DeviceEvent& event, const QJsonObject& changes, const QString& time);

} // namespace watchevent
