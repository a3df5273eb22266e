#pragma once

#include "cmdinfo.h"
#include "devicemessage.h"

#include <QString>
#include <QTime>

// The aggregator's record of one device: its latest reply, when it was processed, the command
// context of the adapter that heard it, and whether it answered during the current refresh window.
struct device_entry {
    cmd_info info{};
    QTime last_seen;
    qint64 seenAtMs = 0;  // the watch clock's reading at the latest reply; never wraps at midnight
    device_message target;
    bool answered = false;

    QString userName() const;
    QString userPassword() const;
};
