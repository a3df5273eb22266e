#pragma once

#include "ipv4address.h"

#include <QObject>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Which live devices answer with which IP address, and so which of them share one: an address to
// MAC keys map that the device records feed as they come, change address and go. Changes of sharing
// are gathered per change at constant cost and handed out once, so a batch of replies is looked at
// once, however many devices answer with one factory address.
class AddressIndex : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A device (MAC key) now answers with this address.
    void add(const Ipv4Address& address, quint64 mac);
    // A device no longer answers with this address (it changed address or went silent).
    void remove(const Ipv4Address& address, quint64 mac);
    // Many devices leave at once: each address loses all its leavers in one step.
    void removeAll(std::vector<std::pair<Ipv4Address, quint64>> leaving);

    // The devices that answer with this address, sorted by MAC key.
    std::vector<quint64> usersOf(const Ipv4Address& address) const;
    // The other devices that answer with this device's address, in the order they took it; empty
    // when none.
    std::vector<quint64> sharingWith(const Ipv4Address& address, quint64 mac) const;
    // How many addresses are answered by more than one device.
    int conflictCount() const { return m_conflicts; }
    // The devices whose share of an address changed since the last call (MAC keys, sorted): they
    // joined or left an address that another device answers with, or one of those others came or went.
    std::vector<quint64> takeChanges();

signals:
    // Changes are waiting for takeChanges; emitted once until they are taken.
    void changed();

private:
    void noteChange(quint32 address, const quint64* leaving = nullptr);

    // Address (Ipv4Address::number) -> MAC keys of the devices answering with it.
    std::unordered_map<quint32, std::vector<quint64>> m_byAddress;
    int m_conflicts = 0;
    // Shared addresses whose users changed, and devices that left one, since the last take.
    std::unordered_set<quint32> m_changedAddresses;
    std::vector<quint64> m_leftConflict;
};
