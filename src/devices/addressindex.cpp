// SPDX-License-Identifier: GPL-3.0-or-later
#include "addressindex.h"

#include <algorithm>

// Files MAC keys under a combined adapter and address key, and treats a key with two or more users
// as one conflict. add, remove and removeAll keep the user lists and the conflict count in step,
// and note what changed in two separate stores. takeChanges turns the first into a list of
// affected devices, while takeConflictChanges hands out began and ended events, gathered only
// while tracking is on. changed() fires when the first store stops being empty, so a listener must
// call takeChanges before it can fire again.
quint64 AddressIndex::keyOf(const Place& place)
{
    // Widened before the shift, as a 32-bit value cannot be shifted by 32; adapter 2 with address
    // number 5 becomes 0x200000005.
    return (quint64(place.adapter) << 32) | place.address.number();
}

AddressIndex::Place AddressIndex::placeOf(quint64 key)
{
    return Place{quint32(key >> 32), Ipv4Address::fromNumber(quint32(key))};
}

void AddressIndex::noteConflict(quint64 mac, quint64 place, bool began)
{
    // This computer's own address has no events of its own; the device that shares it has.
    if (m_trackConflicts && mac != kThisComputer)
        m_conflictChanges.push_back(ConflictChange{mac, placeOf(place), began});
}

std::vector<AddressIndex::ConflictChange> AddressIndex::takeConflictChanges()
{
    std::vector<ConflictChange> changes = std::move(m_conflictChanges);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    m_conflictChanges.clear();
    return changes;
}

void AddressIndex::noteChange(quint64 place, const quint64* leaving)
{
    // Read before the inserts below, or the first change of a batch could not be told from later
    // ones.
    const bool first = m_changedAddresses.empty() && m_leftConflict.empty();
    m_changedAddresses.insert(place);
    // A leaver is no longer filed under the place, so takeChanges could not find it there and it
    // is kept by key.
    if (leaving)
        m_leftConflict.push_back(*leaving);
    if (first)
        emit changed();
}

void AddressIndex::add(const Place& place, quint64 mac)
{
    if (place.address.isUnspecified())
        return;
    const quint64 key = keyOf(place);
    std::vector<quint64>& users = m_byAddress[key];
    // No check for a MAC already listed: adding it twice would look like two devices sharing, so
    // each add needs its own remove first.
    users.push_back(mac);
    // Only the step from one user to two makes a new conflict, and it begins for the earlier user
    // as well; a third user adds just its own event.
    if (users.size() == 2) {
        ++m_conflicts;
        noteConflict(users.front(), key, true);
    }
    if (users.size() >= 2) {
        noteConflict(mac, key, true);
        noteChange(key);
    }
}

void AddressIndex::remove(const Place& place, quint64 mac)
{
    const quint64 key = keyOf(place);
    const auto it = m_byAddress.find(key);
    if (it == m_byAddress.end())
        return;
    std::vector<quint64>& users = it->second;
    const auto at = std::find(users.begin(), users.end(), mac);
    if (at == users.end())
        return;
    const bool wasShared = users.size() >= 2;
    users.erase(at);
    if (wasShared) {
        noteConflict(mac, key, false);
        // From three users to two the address is still shared, so only the leaver's conflict ends;
        // from two to one it also ends for the one left.
        if (users.size() == 1) {
            --m_conflicts;
            noteConflict(users.front(), key, false);
        }
    }
    if (users.empty())
        m_byAddress.erase(it);
    // Told last, so whoever listens finds the index as it now is.
    if (wasShared)
        noteChange(key, &mac);
}

void AddressIndex::removeAll(const std::vector<std::pair<Place, quint64>>& leavers)
{
    std::vector<std::pair<quint64, quint64>> leaving;
    leaving.reserve(leavers.size());
    for (const auto& [place, mac] : leavers)
        leaving.emplace_back(keyOf(place), mac);
    // Sorting by place and then MAC puts the leavers of one place side by side and makes the
    // binary search below valid.
    std::sort(leaving.begin(), leaving.end());
    for (size_t first = 0; first < leaving.size();) {
        size_t end = first + 1;
        while (end < leaving.size() && leaving[end].first == leaving[first].first)
            ++end;
        const quint64 place = leaving[first].first;
        const auto it = m_byAddress.find(place);
        if (it != m_byAddress.end()) {
            std::vector<quint64>& users = it->second;
            const bool wasShared = users.size() >= 2;
            // The leavers of this place, sorted by MAC: found by binary search.
            const auto from = leaving.begin() + std::ptrdiff_t(first);
            const auto to = leaving.begin() + std::ptrdiff_t(end);
            users.erase(
                std::remove_if(users.begin(), users.end(),
                               [&](quint64 mac) { return std::binary_search(from, to, std::make_pair(place, mac)); }),
                users.end());
            // The place counted as one conflict however many leave: three users losing two lowers
            // the count by one and frees the remaining user.
            if (wasShared && users.size() <= 1) {
                --m_conflicts;
                if (users.size() == 1)
                    noteConflict(users.front(), place, false);
            }
            if (users.empty())
                m_byAddress.erase(it);
            if (wasShared) {
                for (auto l = from; l != to; ++l)
                    noteChange(place, &l->second);
            }
        }
        first = end;
    }
}

std::vector<quint64> AddressIndex::takeChanges()
{
    std::vector<quint64> macs = std::move(m_leftConflict);
    m_leftConflict.clear();
    for (const quint64 place : m_changedAddresses) {
        const auto it = m_byAddress.find(place);
        if (it != m_byAddress.end())
            macs.insert(macs.end(), it->second.begin(), it->second.end());
    }
    m_changedAddresses.clear();
    std::sort(macs.begin(), macs.end());
    // A device can be both a leaver of one place and a user of another changed one; after sorting,
    // duplicates are adjacent and unique can drop them.
    macs.erase(std::unique(macs.begin(), macs.end()), macs.end());
    return macs;
}

std::vector<quint64> AddressIndex::sharingWith(const Place& place, quint64 mac) const
{
    const auto it = m_byAddress.find(keyOf(place));
    if (it == m_byAddress.end() || it->second.size() < 2)
        return {};
    std::vector<quint64> others;
    for (const quint64 user : it->second) {
        if (user != mac)
            others.push_back(user);
    }
    return others;
}

std::vector<quint64> AddressIndex::usersOf(const Place& place) const
{
    const auto it = m_byAddress.find(keyOf(place));
    if (it == m_byAddress.end())
        return {};
    // Sorted in a copy, because the stored list keeps the arrival order that sharingWith returns.
    std::vector<quint64> users = it->second;
    std::sort(users.begin(), users.end());
    return users;
}
