// SPDX-License-Identifier: GPL-3.0-or-later
#include "timetext.h"

#include "monotonicclock.h"

#include <cstdlib>

QString isoTime(const QDateTime& time)
{
    // Built by hand: Qt writes no offset for local times, and "Z" alone for UTC.
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString isoTimeOfMonotonic(qint64 atMs)
{
    return isoTime(QDateTime::currentDateTime().addMSecs(atMs - monotonicMs()));
}

QString isoNow()
{
    return isoTime(QDateTime::currentDateTime());
}
