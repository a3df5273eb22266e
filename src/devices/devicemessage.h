// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture.h"
#include "frame.h"

#include <QByteArray>

// The command context of one device: the capture that last heard it, that adapter's 59-byte
// discovery request (the template of every command frame) and the device's MAC as it reported it.
struct device_message {
    CaptureHandle handle;
    QByteArray frame;
    MacAddress mac{};
};
Q_DECLARE_METATYPE(device_message)
