// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Puts a frame's capture stamp, which libpcap gives as a time of day, on the monotonic clock that
// every other time of the program is on, without trusting the time of day across a jump. At each
// read both clocks are read together and their difference kept; when it moves by more than kStepMs
// between two reads, the time of day was set, or the machine slept (the monotonic clock stands still
// in a suspend), and the reader is told so that the capture's stretch begins anew. A stamp is mapped
// by the difference and held between the last frame's time and now: frames leave the ring in the order
// they were captured, and none was captured after it was read.
class CaptureClock {
public:
    // Slewing (at most 0.5 ms a second) stays far below this between reads; a step or a sleep does not.
    static constexpr qint64 kStepMs = 50;

    // Both clocks as they read at one moment, in ms.
    struct Now {
        qint64 monotonicMs = 0;
        qint64 wallMs = 0;
    };
    // The system's clocks, read together (retried while the thread was interrupted between them).
    static Now read();

    // For a capture opened at openedMs (monotonic): nothing it captures is older.
    explicit CaptureClock(qint64 openedMs = 0) : m_lastFrameMs(openedMs) {}

    // Takes the clocks at a read; true when their difference jumped since the last read.
    bool sample(const Now& now);
    // The monotonic time of a frame stamped at wallMs, read at the time of the last sample.
    qint64 toMonotonic(qint64 frameWallMs);

private:
    bool m_sampled = false;
    qint64 m_offsetMs = 0; // time of day minus monotonic time
    qint64 m_nowMs = 0;
    qint64 m_lastFrameMs;
};
