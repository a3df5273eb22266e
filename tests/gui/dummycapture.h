// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Captures for GUI tests, which run in a network namespace of their own (see tests/CMakeLists.txt).

#include "capture.h"

#include <QProcess>
#include <QString>

// A capture on a veth link of the test's own namespace, without addresses, so sends succeed and
// nothing hears them; a second one stands for another adapter ("qscf0" and "qscg0").
inline CaptureHandle dummyCapture(int adapter = 0)
{
    static CaptureHandle captures[2] = {};
    if (!captures[adapter]) {
        const QString name = adapter == 0 ? QStringLiteral("qscf") : QStringLiteral("qscg");
        QProcess::execute("ip", {"link", "add", name + "0", "type", "veth", "peer", "name", name + "1"});
        QProcess::execute("ip", {"link", "set", name + "0", "up"});
        QProcess::execute("ip", {"link", "set", name + "1", "up"});
        captures[adapter] = CaptureLink::open(name + "0", CaptureLink::Options(), nullptr);
    }
    return captures[adapter];
}
