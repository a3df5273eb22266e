// SPDX-License-Identifier: GPL-3.0-or-later
#include "replyqueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool ReplyQueue::push(DeviceReply reply)
{
    const quint64 key = macKey(reply.info.mac);
    if (reply.firstCapturedMs < 0 || reply.firstCapturedMs > reply.capturedMs)
        reply.firstCapturedMs = reply.capturedMs;
    std::lock_guard<std::mutex> lock(m_lock);
    const int at = m_index.find(key);
    if (at >= 0) {
        DeviceReply& waiting = m_replies[size_t(at)];
        reply.firstCapturedMs = std::min(reply.firstCapturedMs, waiting.firstCapturedMs);
        const bool differs = std::memcmp(&waiting.info, &reply.info, sizeof reply.info) != 0;
        if (waiting.earlier) {
            // The earlier record kept differs from the newest: of A, B, A again it is B, so that a MAC
            // answering with two records in turn is still seen as such.
            if (differs && std::memcmp(&waiting.earlier->info, &reply.info, sizeof reply.info) == 0)
                *waiting.earlier = EarlierRecord{waiting.info, waiting.capturedMs};
            reply.earlier = std::move(waiting.earlier);
        } else if (differs)
            reply.earlier = std::make_unique<EarlierRecord>(EarlierRecord{waiting.info, waiting.capturedMs});
        waiting = std::move(reply);
    } else {
        m_index.insert(key, int(m_replies.size()));
        m_replies.push_back(std::move(reply));
    }
    if (m_told)
        return false;
    m_told = true;
    return true;
}

ReplyBatch ReplyQueue::take()
{
    ReplyBatch taken;
    std::lock_guard<std::mutex> lock(m_lock);
    std::swap(taken, m_replies);
    m_index.clear(taken.size());
    m_told = false;
    return taken;
}

bool ReplyQueue::empty() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_replies.empty();
}
