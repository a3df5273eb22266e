// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ipv4address.h"

#include <QObject>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Which live devices answer with which IP address on which adapter, and so which of them share one:
// an (adapter, address) to MAC keys map that the device records feed as they come, change address
// and go. Devices behind two adapters are on two segments and never share an address; 0.0.0.0 is no
// address at all and is never shared. Changes of sharing are gathered per change at constant cost and
// handed out once, so a batch of replies is looked at once, however many devices answer with one
// factory address.
class AddressIndex : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The key under which this computer's own address on an adapter is filed: above every MAC key,
    // so a device answering with that address shares it with this computer.
    static constexpr quint64 kThisComputer = quint64(1) << 48;

    // One device's place: the adapter it answers on (as the registry numbers them) and its address.
    struct Place {
        quint32 adapter = 0;
        Ipv4Address address;
    };

    // A device (MAC key) now answers with this address on this adapter.
    void add(const Place& place, quint64 mac);
    // A device no longer answers there (it changed address or adapter, or went silent).
    void remove(const Place& place, quint64 mac);
    // Many devices leave at once: each place loses all its leavers in one step.
    void removeAll(const std::vector<std::pair<Place, quint64>>& leaving);

    // The devices that answer with this address on this adapter, sorted by MAC key.
    std::vector<quint64> usersOf(const Place& place) const;
    // The other devices that answer where this device does, in the order they came; empty when none.
    std::vector<quint64> sharingWith(const Place& place, quint64 mac) const;
    // How many addresses are answered by more than one device.
    int conflictCount() const { return m_conflicts; }
    // The devices whose share of an address changed since the last call (MAC keys, sorted): they
    // joined or left an address that another device answers with, or one of those others came or went.
    std::vector<quint64> takeChanges();

    // A device began or ceased to share its address with another (or with this computer).
    struct ConflictChange {
        quint64 mac = 0;
        Place place;
        bool began = false;
    };
    // Gathered only while wanted (events are kept), in the order they happened, and taken at once.
    void setTrackConflicts(bool track) { m_trackConflicts = track; }
    std::vector<ConflictChange> takeConflictChanges();

signals:
    // Changes are waiting for takeChanges; emitted once until they are taken.
    void changed();

private:
    static quint64 keyOf(const Place& place);
    static Place placeOf(quint64 key);
    void noteChange(quint64 place, const quint64* leaving = nullptr);
    void noteConflict(quint64 mac, quint64 place, bool began);

    // Place (adapter and Ipv4Address::number) -> MAC keys of the devices answering there.
    std::unordered_map<quint64, std::vector<quint64>> m_byAddress;
    int m_conflicts = 0;
    // Shared places whose users changed, and devices that left one, since the last take.
    std::unordered_set<quint64> m_changedAddresses;
    std::vector<quint64> m_leftConflict;
    bool m_trackConflicts = false;
    std::vector<ConflictChange> m_conflictChanges;
};
