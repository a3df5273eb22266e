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

    QString userName() const;
    QString userPassword() const;
};
