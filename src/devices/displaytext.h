// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A text a device chose (name, model, version) as it may be shown: NUL characters (the version's
// padding) are dropped, other C0 control characters and DEL become their visible control pictures
// (U+2400..U+2421), and bidirectional override and isolate characters, which can make a text read
// as another, become U+FFFD. What a device reported is kept as it was everywhere else.
QString visibleText(const QString& text);

// Any text as it may reach a terminal: every control character (C0, C1, DEL, NUL too) shown as a
// symbol, line and paragraph separators as ␤ and ¶, and bidirectional marks, overrides and isolates
// as U+FFFD, so nothing in it can move the cursor, clear the screen or reorder what follows.
QString terminalText(const QString& text);
