// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicereply.h"

#include <cstddef>
#include <utility>
#include <vector>

// Device replies in order, kept in blocks of a fixed size rather than one array: the list grows
// without copying what it holds or asking for twice its size, and whoever works through it gives
// back each block it has passed. A /16's replies in flight (256 bytes each) then never sit in memory
// twice over, once filling and once being worked.
class ReplyBatch {
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Position i must not lie in a block already given back (releaseBefore).
    DeviceReply& operator[](size_t i) { return m_blocks[i / kBlock][i % kBlock]; }
    const DeviceReply& operator[](size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }
    const DeviceReply& front() const { return (*this)[0]; }
    const DeviceReply& back() const { return (*this)[m_size - 1]; }

    void push_back(DeviceReply reply);

    // Keeps, in order, only the replies for which keep is true. Only before any block is given back.
    template <typename Keep> void keepIf(Keep keep)
    {
        size_t kept = 0;
        for (size_t i = 0; i < m_size; ++i) {
            if (!keep(std::as_const((*this)[i])))
                continue;
            if (kept != i)
                (*this)[kept] = std::move((*this)[i]);
            ++kept;
        }
        truncate(kept);
    }

    // Frees the blocks that lie wholly before position first; what they held is not read again.
    void releaseBefore(size_t first);

    static constexpr size_t kBlock = 256;

private:
    void truncate(size_t size);

    std::vector<std::vector<DeviceReply>> m_blocks;
    size_t m_size = 0;
};
