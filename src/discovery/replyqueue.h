// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "macindex.h"
#include "replybatch.h"

#include <mutex>

// Replies waiting to be taken, at most one per device: a newer reply of a MAC replaces the waiting
// one in its place (keeping a record it replaced that differs from the newest, and when the first of
// them was captured), so the queue never holds more
// entries than there are devices, however fast they answer. Filled by the capture threads, emptied by
// one consumer.
class ReplyQueue {
public:
    // Keeps the reply. True when the consumer should be told: the first reply since the last take.
    bool push(DeviceReply reply);

    // Everything waiting, in order of each MAC's first arrival since the last take.
    ReplyBatch take();

    bool empty() const;

private:
    mutable std::mutex m_lock;
    ReplyBatch m_replies;
    MacIndex m_index;
    bool m_told = false;
};
