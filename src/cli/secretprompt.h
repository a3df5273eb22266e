// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Asks for a secret on the controlling terminal with echo off, the prompt going to the terminal too
// (never to standard output, which may be a pipe). False when there is no terminal to ask on, or the
// reading was interrupted (Ctrl+C); the terminal's echo is back on either way.
bool promptSecret(const QString& prompt, QString& secret);
