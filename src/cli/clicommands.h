// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandtracker.h"

#include <QStringList>

class Console;

// The commands of quillscope-cli; args[0] is "quillscope-cli COMMAND", the rest its arguments. Each
// returns the exit status.
int runList(Console& console, const QStringList& args);
int runWatch(Console& console, const QStringList& args);
int runDeviceCommand(Console& console, const QStringList& args, CommandKind kind);
int runApply(Console& console, const QStringList& args);
int runHistory(Console& console, const QStringList& args);
