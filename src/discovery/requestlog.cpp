// SPDX-License-Identifier: GPL-3.0-or-later
#include "requestlog.h"

void RequestLog::note(qint64 sentMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sent[size_t(m_next)] = sentMs;
    // Wraps around, so a full log overwrites its oldest time.
    m_next = (m_next + 1) % kKept;
    if (m_size < kKept)
        ++m_size;
}

int RequestLog::countBetween(qint64 afterMs, qint64 beforeMs) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    int count = 0;
    // The slots fill from 0, so the first m_size are valid; their order does not matter to a
    // count.
    for (int i = 0; i < m_size; ++i) {
        const qint64 at = m_sent[size_t(i)];
        if (at > afterMs && at < beforeMs)
            ++count;
    }
    return count;
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_next = 0;
    // Old times stay in the array but are no longer counted.
    m_size = 0;
}
