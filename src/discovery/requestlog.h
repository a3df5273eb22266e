// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <mutex>

// When the latest discovery requests on one adapter went out, each sent successfully (monotonic ms).
// A device's silence means something only over requests it did not answer: the confirmation of a
// reboot counts them. Written by the thread that sends, read by whoever files replies.
class RequestLog {
public:
    // Enough for the longest silence anything counts on, several times over.
    static constexpr int kKept = 32;

    void note(qint64 sentMs);
    // How many requests went out after afterMs and before beforeMs (both exclusive).
    int countBetween(qint64 afterMs, qint64 beforeMs) const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::array<qint64, kKept> m_sent{};
    int m_next = 0;
    int m_size = 0;
};
