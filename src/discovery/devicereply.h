// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture.h"
#include "cmdinfo.h"
#include "frame.h"

#include <QByteArray>

#include <memory>

// A record that a newer, different reply of the same MAC replaced while it waited.
struct EarlierRecord {
    cmd_info info;
    qint64 capturedMs = 0;
};

// One accepted device reply as it crosses from the capture threads to whoever keeps the records:
// the record (ip_mode in host order), the request template and capture of the adapter that heard
// it, the frame's Ethernet source, when it was captured and since when its capture had heard
// without a gap (monotonic ms, CaptureLink::coveredSince).
struct DeviceReply {
    cmd_info info;
    QByteArray buffer;
    CaptureHandle device;
    MacAddress mac{};
    qint64 capturedMs = 0;
    qint64 coveredSinceMs = 0;
    // When the first reply of this MAC that waited since the last take was captured: replies taken
    // late in a bunch must not look like one reply after a long silence.
    qint64 firstCapturedMs = -1;
    // The first different record of this MAC that waited before this one, if any: kept so that one
    // MAC answering with two records in turn is seen as such, however the replies are coalesced.
    std::unique_ptr<EarlierRecord> earlier;
};
