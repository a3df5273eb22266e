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
        if (waiting.earlier)
            reply.earlier = std::move(waiting.earlier);
        else if (std::memcmp(&waiting.info, &reply.info, sizeof reply.info) != 0)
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
