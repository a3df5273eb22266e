// SPDX-License-Identifier: GPL-3.0-or-later
#include "replybatch.h"

#include <utility>

void ReplyBatch::push_back(DeviceReply reply)
{
    // At a multiple of kBlock the last block is full, or none exists yet.
    if (m_size % kBlock == 0) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(kBlock);
    }
    m_blocks.back().push_back(std::move(reply));
    ++m_size;
}

void ReplyBatch::releaseBefore(size_t first)
{
    // Rounds down: first = 300 frees block 0 only. Emptied blocks keep their place, so later
    // positions still resolve.
    for (size_t block = 0; block < first / kBlock && block < m_blocks.size(); ++block)
        std::vector<DeviceReply>().swap(m_blocks[block]);
}

void ReplyBatch::truncate(size_t size)
{
    if (size >= m_size)
        return;
    m_blocks.resize((size + kBlock - 1) / kBlock);
    if (!m_blocks.empty()) {
        std::vector<DeviceReply>& last = m_blocks.back();
        // For size 300 two blocks remain and the last keeps 44.
        last.erase(last.begin() + std::ptrdiff_t(size - (m_blocks.size() - 1) * kBlock), last.end());
    }
    m_size = size;
}
