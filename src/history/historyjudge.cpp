// SPDX-License-Identifier: GPL-3.0-or-later
#include "historyjudge.h"

// Decides which events an observation is worth, given what is already known of the device.
// judgeObservation compares the observation with the KnownDevice passed in, returns the events to
// write and updates that record in place, so observations must be judged one after another on the
// same record. changedFields reduces two full sets of values to their differences and only
// inserts, so its targets should start empty.
void changedFields(const QJsonObject& before, const QJsonObject& after, QJsonObject& changedBefore,
                   QJsonObject& changedAfter)
{
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        // A key missing from before reads as undefined, which differs from any stored value.
        // Inserting undefined leaves the key out, so a new field shows up on the after side alone.
        if (before.value(it.key()) != it.value()) {
            changedBefore.insert(it.key(), before.value(it.key()));
            changedAfter.insert(it.key(), it.value());
        }
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!after.contains(it.key()))
            changedBefore.insert(it.key(), it.value());
    }
}

namespace {

bool isAppearance(const QString& kind)
{
    return kind == QLatin1String("appeared") || kind == QLatin1String("back");
}

HistoryEvent seenEvent(const HistoryEvent& observation, const QString& kind)
{
    HistoryEvent e;
    e.time = observation.time;
    e.mac = observation.mac;
    e.adapter = observation.adapter;
    e.kind = kind;
    e.after = observation.after;
    return e;
}

void noteSeen(KnownDevice& device, const HistoryEvent& observation)
{
    const qint64 ms = observation.time.toMSecsSinceEpoch();
    // Tests exists before it is set below: a new record's firstMs of 0 would otherwise pass for
    // the earliest time.
    if (!device.exists || ms < device.firstMs)
        device.firstMs = ms;
    device.lastMs = std::max(device.lastMs, ms);
    device.judgedMs = std::max(device.judgedMs, ms);
    device.exists = true;
    if (!observation.adapter.isEmpty())
        device.adapter = observation.adapter;
}

} // namespace

QVector<HistoryEvent> judgeObservation(const HistoryEvent& observation, KnownDevice& device)
{
    QVector<HistoryEvent> events;
    const QString& kind = observation.kind;
    const bool values = isAppearance(kind) || kind == QLatin1String("changed");
    const qint64 ms = observation.time.toMSecsSinceEpoch();
    // With the newest judged at 12:05, values from 12:04 are dropped, and values from 12:01 are
    // judged.
    if (values && device.exists && ms < device.judgedMs && device.judgedMs - ms <= kLateWithinMs)
        return events;
    if (isAppearance(kind) || kind == QLatin1String("changed")) {
        const QJsonObject& now = observation.after;
        if (!device.exists) {
            events << seenEvent(observation, QStringLiteral("appeared"));
        } else {
            // A device that returns with other values gives two events, back and then changed.
            if (device.silent)
                events << seenEvent(observation, QStringLiteral("back"));
            // Against the file's own values; where it has none, the session's own view of a change.
            const QJsonObject before = !device.values.isEmpty()           ? device.values
                                       : kind == QLatin1String("changed") ? observation.before
                                                                          : QJsonObject();
            if (!before.isEmpty() && before != now) {
                HistoryEvent change = seenEvent(observation, QStringLiteral("changed"));
                change.after = QJsonObject();
                changedFields(before, now, change.before, change.after);
                events << change;
            }
        }
        noteSeen(device, observation);
        device.values = now;
        device.silent = false;
        return events;
    }
    if (kind == QLatin1String("silent")) {
        // A silence another writer recorded already is not recorded again.
        if (!device.exists || !device.silent)
            events << seenEvent(observation, kind);
        noteSeen(device, observation);
        // A silence brings no fresh news of the values, so it fills them in only where none are
        // known.
        if (device.values.isEmpty())
            device.values = observation.after;
        device.silent = true;
        return events;
    }
    // Other kinds pass through and leave the device record untouched.
    events << observation;
    return events;
}
