// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "historyevent.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// What the history file holds of one device: its values when it was last seen, whether it was last
// recorded answering or fallen silent, and when it was first and last seen (UTC ms).
struct KnownDevice {
    bool exists = false;
    QJsonObject values; // as valuesJson writes them; empty when the file never had them
    bool silent = false;
    QString adapter;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    // When the newest observation judged was made (sightings aside).
    qint64 judgedMs = 0;
};

// Values seen this little before the newest observation the file judged for the device (another
// writer's, written first) are past news: judged now, they would forge a change. Older ones follow a
// clock set back, and are judged.
constexpr qint64 kLateWithinMs = 2 * 60 * 1000;

// One observation of a session judged against what the file already holds of the device, whoever
// wrote it: a device the file never knew appeared; one recorded silent is back; values that differ
// from the file's are one change, with the file's values as before; the same values, or a silence
// already recorded, are nothing. Several writers that see one change thus write it once. An
// observation is an appearance ("appeared" or "back", with the device's whole values), a change
// ("changed", with the whole values before and after), "silent", or another kind, which passes as it
// is. Values seen shortly before the newest observation judged are nothing. Returns the events to write and leaves
// `device` as the file is to hold it.
QVector<HistoryEvent> judgeObservation(const HistoryEvent& observation, KnownDevice& device);

// The fields in which two sets of values differ, each side's own (a field only one has, too).
void changedFields(const QJsonObject& before, const QJsonObject& after, QJsonObject& changedBefore,
                   QJsonObject& changedAfter);
