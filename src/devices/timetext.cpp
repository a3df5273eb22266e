// SPDX-License-Identifier: GPL-3.0-or-later
#include "timetext.h"

#include "monotonicclock.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

QString isoTime(const QDateTime& time)
{
    // Built by hand: Qt writes no offset for local times, and "Z" alone for UTC. The zone's offset is
    // asked once an hour of time: turning a time local costs far more than writing it, and a long
    // history is written a million times over.
    const qint64 ms = time.toMSecsSinceEpoch();
    constexpr qint64 kHourMs = 3600000;
    thread_local qint64 cachedHour = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    thread_local bool cachedSteady = false;
    const qint64 hour = ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs;
    if (hour != cachedHour) {
        // The same offset at both ends of the hour: no change of it within (one comes at most twice
        // a year).
        cachedHour = hour;
        cachedOffset = QDateTime::fromMSecsSinceEpoch(hour * kHourMs, Qt::UTC).toLocalTime().offsetFromUtc();
        cachedSteady =
            QDateTime::fromMSecsSinceEpoch(hour * kHourMs + kHourMs - 1, Qt::UTC).toLocalTime().offsetFromUtc() ==
            cachedOffset;
    }
    const int offset = cachedSteady ? cachedOffset : time.toLocalTime().offsetFromUtc();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms + qint64(offset) * 1000, Qt::UTC);
    const QDate d = local.date();
    const QTime t = local.time();
    const int minutes = std::abs(offset) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", d.year(), d.month(), d.day(),
                  t.hour(), t.minute(), t.second(), t.msec(), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QString::fromLatin1(text);
}

QString isoTimeOfMonotonic(qint64 atMs)
{
    return isoTime(QDateTime::currentDateTime().addMSecs(atMs - monotonicMs()));
}

QString isoNow()
{
    return isoTime(QDateTime::currentDateTime());
}
