// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandtracker.h"

#include <QCoreApplication>
#include <QString>

// The sentences the program says about commands, for every face: the window shows them translated,
// the command line prints them as they are.
class CommandText {
    Q_DECLARE_TR_FUNCTIONS(CommandText)

public:
    // "Set 192.0.2.77 / 255.255.255.0 / 192.0.2.1, name 'Lab A' on 02:00:00:00:10:01", "Reboot …",
    // "Restore the factory settings of …".
    static QString command(CommandKind kind, const MacAddress& mac, const DeviceSettings& sent);
    // "<command>: waiting for the device…"
    static QString waiting(CommandKind kind, const MacAddress& mac, const DeviceSettings& sent);
    // How the command ended, without the command: "now answers with the new settings", …
    static QString result(const CommandOutcome& outcome);
    // "<command>: <result>"
    static QString outcome(const CommandOutcome& outcome);
    // A set that would change nothing, so nothing was sent.
    static QString unchanged(const MacAddress& mac, const DeviceSettings& settings);
    // "192.0.2.77 / 255.255.255.0 / 192.0.2.1, name 'Lab A'"
    static QString settings(const DeviceSettings& settings);
};
