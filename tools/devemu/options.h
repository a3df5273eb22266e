// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace devemu {

// Everything the emulator was asked to do.
struct EmulatorOptions {
    QString interfaceName;
    // The factory record of every device, in order; each device starts with it.
    std::vector<cmd_info> devices;
    // Per device: it takes no command (config key "ignore_commands").
    std::vector<bool> ignoring;
    bool shortReply = false;
    int delayMs = 0;
    int rebootSilenceMs = 3000;
    bool verbose = false;
    bool logRequests = false;
    // Only the first this many discovery requests are answered (0: every one).
    int answerRequests = 0;
    bool stats = false;
    // Commands are reported as ignored and not applied, like a device that does not take them.
    bool ignoreCommands = false;
    // Replies sent unasked, devices in turn, this many a second (0: none) for pushSeconds (0: until ended).
    int pushRate = 0;
    int pushSeconds = 0;
    // Every this many ms a stranger's 251-byte frame from UDP port 3999 to port 4000 (0: none).
    int junkMs = 0;
    // A set takes effect this long after it arrives (0: at once).
    int applyDelayMs = 0;
    // A set applies the name at once and the addresses this long after (0: all at once).
    int nameFirstMs = 0;
    // An applied set is undone this long after (0: never), as by a device that flaps back.
    int revertAfterMs = 0;
    // Each device has a twin that answers every request as the same MAC with the device's factory
    // record and takes no command.
    bool twin = false;
    // A restore restarts the device: it is silent for the reboot silence, then answers with its
    // factory record.
    bool restoreRestarts = false;
};

enum class ParseOutcome { Run, Help, Error };

// Reads the command line (arguments[0] is the program). On Help, text holds the help; on Error, a
// message that names the bad option or config entry (never a password or user name).
ParseOutcome parseOptions(const QStringList& arguments, EmulatorOptions& options, QString& text);

} // namespace devemu
