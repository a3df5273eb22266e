#include "addressindex.h"

#include <algorithm>

void AddressIndex::noteChange(quint32 address, const quint64* leaving)
{
    const bool first = m_changedAddresses.empty() && m_leftConflict.empty();
    m_changedAddresses.insert(address);
    if (leaving)
        m_leftConflict.push_back(*leaving);
    if (first)
        emit changed();
}

void AddressIndex::add(const Ipv4Address& address, quint64 mac)
{
    const quint32 key = address.number();
    std::vector<quint64>& users = m_byAddress[key];
    users.push_back(mac);
    if (users.size() == 2)
        ++m_conflicts;
    if (users.size() >= 2)
        noteChange(key);
}

void AddressIndex::remove(const Ipv4Address& address, quint64 mac)
{
    const quint32 key = address.number();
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
        noteChange(key, &mac);
        if (users.size() == 1)
            --m_conflicts;
    }
    if (users.empty())
        m_byAddress.erase(it);
}

void AddressIndex::removeAll(std::vector<std::pair<Ipv4Address, quint64>> leavers)
{
    std::vector<std::pair<quint32, quint64>> leaving;
    leaving.reserve(leavers.size());
    for (const auto& [address, mac] : leavers)
        leaving.emplace_back(address.number(), mac);
    std::sort(leaving.begin(), leaving.end());
    for (size_t first = 0; first < leaving.size();) {
        size_t end = first + 1;
        while (end < leaving.size() && leaving[end].first == leaving[first].first)
            ++end;
        const quint32 address = leaving[first].first;
        const auto it = m_byAddress.find(address);
        if (it != m_byAddress.end()) {
            std::vector<quint64>& users = it->second;
            const bool wasShared = users.size() >= 2;
            // The leavers of this address, sorted by MAC: found by binary search.
            const auto from = leaving.begin() + std::ptrdiff_t(first);
            const auto to = leaving.begin() + std::ptrdiff_t(end);
            users.erase(
                std::remove_if(users.begin(), users.end(),
                               [&](quint64 mac) { return std::binary_search(from, to, std::make_pair(address, mac)); }),
                users.end());
            if (wasShared) {
                for (auto l = from; l != to; ++l)
                    noteChange(address, &l->second);
                if (users.size() <= 1)
                    --m_conflicts;
            }
            if (users.empty())
                m_byAddress.erase(it);
        }
        first = end;
    }
}

std::vector<quint64> AddressIndex::takeChanges()
{
    std::vector<quint64> macs = std::move(m_leftConflict);
    m_leftConflict.clear();
    for (const quint32 address : m_changedAddresses) {
        const auto it = m_byAddress.find(address);
        if (it != m_byAddress.end())
            macs.insert(macs.end(), it->second.begin(), it->second.end());
    }
    m_changedAddresses.clear();
    std::sort(macs.begin(), macs.end());
    macs.erase(std::unique(macs.begin(), macs.end()), macs.end());
    return macs;
}

std::vector<quint64> AddressIndex::sharingWith(const Ipv4Address& address, quint64 mac) const
{
    const auto it = m_byAddress.find(address.number());
    if (it == m_byAddress.end() || it->second.size() < 2)
        return {};
    std::vector<quint64> others;
    for (const quint64 user : it->second) {
        if (user != mac)
            others.push_back(user);
    }
    return others;
}

std::vector<quint64> AddressIndex::usersOf(const Ipv4Address& address) const
{
    const auto it = m_byAddress.find(address.number());
    if (it == m_byAddress.end())
        return {};
    std::vector<quint64> users = it->second;
    std::sort(users.begin(), users.end());
    return users;
}
