// SPDX-License-Identifier: GPL-3.0-or-later
#include "captureclock.h"

#include "monotonicclock.h"

#include <algorithm>
#include <cstdlib>

#include <sys/time.h>

namespace {

// Puts wall-clock capture stamps on the monotonic clock: read() pairs the two clocks, sample()
// stores their difference, and toMonotonic() subtracts it, so sample() has to run before the
// frames of that read are mapped.
qint64 wallNowMs()
{
    timeval wall{};
    gettimeofday(&wall, nullptr);
    return qint64(wall.tv_sec) * 1000 + qint64(wall.tv_usec) / 1000;
}

} // namespace

CaptureClock::Now CaptureClock::read()
{
    Now now;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const qint64 before = monotonicMs();
        now.wallMs = wallNowMs();
        now.monotonicMs = monotonicMs();
        if (now.monotonicMs - before <= 1)
            break;
    }
    return now;
}

bool CaptureClock::sample(const Now& now)
{
    const qint64 offset = now.wallMs - now.monotonicMs;
    const bool stepped = m_sampled && std::abs(offset - m_offsetMs) > kStepMs;
    m_sampled = true;
    m_offsetMs = offset;
    m_nowMs = now.monotonicMs;
    if (stepped)
        m_lastFrameMs = std::min(m_lastFrameMs, m_nowMs);
    return stepped;
}

qint64 CaptureClock::toMonotonic(qint64 frameWallMs)
{
    const qint64 mapped = frameWallMs - m_offsetMs;
    // The lower bound is itself capped at m_nowMs, because std::clamp is undefined when its low
    // bound exceeds the high one.
    const qint64 captured = std::clamp(mapped, std::min(m_lastFrameMs, m_nowMs), m_nowMs);
    m_lastFrameMs = captured;
    return captured;
}
