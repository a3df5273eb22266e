// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// Times as files and output write them: ISO 8601 local time, milliseconds, and the UTC offset
// ("2026-12-16T10:00:00.000+01:00"), so a reader anywhere knows the moment.
QString isoTime(const QDateTime& time);
// A time on the monotonic clock (monotonicMs), likewise.
QString isoTimeOfMonotonic(qint64 atMs);
// Now, likewise.
QString isoNow();
