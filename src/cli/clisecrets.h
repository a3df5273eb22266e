// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Console;

// The password, never from the command line (every user could read it there): from --password-file
// when given, else from QUILLSCOPE_PASSWORD, else asked on the terminal without echo. False, with
// the exit status, when there is none to be had.
bool readPassword(Console& console, const QString& file, const QString& user, QString& secret, int& status);
