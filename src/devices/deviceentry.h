// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "devicemessage.h"

#include <QString>

// The aggregator's record of one device: its latest reply, when it was processed, the command
// context of the adapter that heard it, and whether it answered during the current refresh window.
struct device_entry {
    cmd_info info{};
    // When the latest reply was processed, in milliseconds on the watch clock, which only moves
    // forward: ages never wrap at midnight.
    qint64 last_seen = 0;
    device_message target;
    bool answered = false;

    // When the latest reply was captured, and when the first one was in this run, on the same clock.
    qint64 capturedMs = 0;
    qint64 firstSeenMs = 0;
    // The latest reply that ended a silence over requests like a restart's (-1: none this run): a
    // device silent so lately may be silent again for no reason, so its silence proves no restart.
    qint64 silenceEndedMs = -1;
    // How many times the device fell silent (was dropped from the list) and came back, in this run.
    int silences = 0;
    // The adapter the device answers on, as the registry numbers adapters (0: none known).
    quint32 adapter = 0;
    // The device's record now and the one before it (hashes), and since when each was answered: one
    // MAC answering with two records in turn is two devices answering as one.
    quint64 recordHash = 0;
    qint64 recordSinceMs = 0;
    quint64 previousHash = 0;
    qint64 previousSinceMs = 0;
    // When two records last alternated for this MAC; -1 when they do not.
    qint64 twoAnswerersAtMs = -1;

    QString userName() const;
    QString userPassword() const;
};
