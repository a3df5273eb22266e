// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "macaddress.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

// Position of each MAC in a list: an open-addressing table with linear probing, a flat array that
// stays in cache, so a look-up costs about the same at ten devices as at ten thousand.
class MacIndex {
public:
    // The value stored for key, or -1.
    int find(quint64 key) const
    {
        if (m_slots.empty())
            return -1;
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            const auto& slot = m_slots[i];
            if (slot.first == key)
                return slot.second;
            if (slot.first == kEmpty)
                return -1;
        }
    }

    // Adds key, or replaces its value.
    void insert(quint64 key, int value)
    {
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            grow();
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            auto& slot = m_slots[i];
            if (slot.first == key) {
                slot.second = value;
                return;
            }
            if (slot.first == kEmpty) {
                slot = {key, value};
                ++m_size;
                return;
            }
        }
    }

    // Forgets key, if it is there. The entries after it in its run move back, so every other key is
    // still found where probing looks for it.
    void erase(quint64 key)
    {
        if (m_slots.empty())
            return;
        size_t hole = slotOf(key);
        for (;; hole = (hole + 1) & m_mask) {
            if (m_slots[hole].first == key)
                break;
            if (m_slots[hole].first == kEmpty)
                return;
        }
        for (size_t next = (hole + 1) & m_mask; m_slots[next].first != kEmpty; next = (next + 1) & m_mask) {
            // An entry whose home lies cyclically in (hole, next] is still reachable where it is.
            const size_t home = slotOf(m_slots[next].first);
            const bool reachable = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (reachable)
                continue;
            m_slots[hole] = m_slots[next];
            hole = next;
        }
        m_slots[hole] = {kEmpty, -1};
        --m_size;
    }
    // Forgets every key; keeps the table only when it is not much larger than needed next time.
    void clear(size_t expected = 0)
    {
        m_size = 0;
        if (m_slots.size() > 4 * std::max<size_t>(expected, 16) * 2) {
            m_slots.clear();
            m_slots.shrink_to_fit();
            m_mask = 0;
            return;
        }
        std::fill(m_slots.begin(), m_slots.end(), std::make_pair(kEmpty, -1));
    }

    size_t size() const { return m_size; }

private:
    // No MAC has all 64 bits set, so that value marks an empty slot.
    static constexpr quint64 kEmpty = ~quint64(0);

    size_t slotOf(quint64 key) const
    {
        // Fibonacci hashing: consecutive MACs (one vendor's range) spread over the whole table.
        return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & m_mask;
    }

    void grow()
    {
        const size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
        std::vector<std::pair<quint64, int>> old(capacity, {kEmpty, -1});
        old.swap(m_slots);
        m_mask = capacity - 1;
        m_size = 0;
        for (const auto& slot : old) {
            if (slot.first != kEmpty)
                insert(slot.first, slot.second);
        }
    }

    std::vector<std::pair<quint64, int>> m_slots;
    size_t m_mask = 0;
    size_t m_size = 0;
};
