// SPDX-License-Identifier: GPL-3.0-or-later
#include "monotonicclock.h"

#include <QElapsedTimer>

qint64 monotonicMs()
{
    // Initialised once, even when several threads make the first call together.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}
