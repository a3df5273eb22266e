#pragma once

#include "capture.h"
#include "cmdinfo.h"
#include "commandtracker.h"
#include "deviceentry.h"
#include "frame.h"
#include "macindex.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One record per device MAC, in order of first appearance: what every reply updates, what the
// watch ages out, what commands are sent with. Also keeps which live devices share an IP address
// and confirms commands by their read-back. Knows nothing of windows; the window's aggregator and
// the command-line program both build on it.
class DeviceRegistry : public QObject {
    Q_OBJECT

public:
    // Devices silent for more than this many whole seconds are dropped by the watch.
    static constexpr int kMaxSilentSeconds = 6;
    static constexpr int kWatchIntervalMs = 6000;
    // How long the read-back of a set or restore, and of a reboot, is waited for.
    static constexpr int kConfirmMs = 10000;
    static constexpr int kRebootConfirmMs = 60000;

    // Milliseconds on a clock that only moves forward.
    using Clock = std::function<qint64()>;

    enum class Change { New, Changed, Unchanged };
    struct Applied {
        Change change;
        int position; // of the device's entry, from 0
    };

    explicit DeviceRegistry(QObject* parent = nullptr);
    ~DeviceRegistry() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }

    // Files one reply under the MAC its record reports: a known device's entry is overwritten in
    // place, a new one appended. `answered` is the refresh window's flag at this moment.
    Applied apply(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device, bool answered);

    // Drops the devices whose latest reply is more than 6 whole seconds older than now; returns their
    // MAC texts in list order.
    QStringList ageOut();
    // Drops the devices that did not answer during the refresh window and clears the flag of the rest.
    QStringList removeUnanswered();

    int count() const { return int(m_entries.size()); }
    const device_entry& at(int position) const { return *m_entries.at(size_t(position)); }
    const device_entry* find(const MacAddress& mac) const;
    const device_entry* find(quint64 key) const;

    // The other live devices that answer with this device's IP address (MAC keys), in the order they
    // took it; empty when none.
    std::vector<quint64> sharingAddressWith(quint64 key) const;
    // The live devices that answer with this address (first octet first), as MAC keys.
    std::vector<quint64> answeringWith(const std::array<quint8, 4>& ip) const;
    // How many addresses are answered by more than one live device.
    int conflictCount() const { return m_conflicts; }
    // The devices whose share of an address changed since the last call (MAC keys, sorted): they
    // joined or left an address that another live device answers with, or one of those others came
    // or went. Gathered per reply at constant cost and handed out once, so a batch of replies is
    // looked at once, however many devices answer with one factory address.
    std::vector<quint64> takeConflictChanges();

    enum class SendResult { Sent, Refused, Failed };
    // Retargets a command frame at targetIp (an ipToInt value) and injects its first `length` bytes on
    // the capture; then watches for its effect (commandId; 0 for a frame nothing confirms). A frame
    // whose target MAC is no single device (a group or all-zero MAC) is refused before anything else;
    // a capture that does not take the frame fails. Either way `error` says why.
    SendResult sendCommand(QByteArray& frame, int length, const CaptureHandle& device, quint32 targetIp,
                           QString* error = nullptr, int* commandId = nullptr, int confirmMs = -1);

    CommandTracker& commands() { return m_commands; }

signals:
    // Conflict changes are waiting for takeConflictChanges; emitted once until they are taken.
    void conflictsChanged();

private:
    using AddressKey = quint32;
    static AddressKey addressKey(const quint8* ip);

    void removeEntries(const std::vector<size_t>& doomed, QStringList& macs);
    void reindex();
    void addAddress(AddressKey address, quint64 mac);
    void removeAddress(AddressKey address, quint64 mac);
    void noteChange(AddressKey address, const quint64* leaving = nullptr);

    std::vector<std::unique_ptr<device_entry>> m_entries;
    MacIndex m_index;
    // Address -> MAC keys of the live devices answering with it.
    std::unordered_map<AddressKey, std::vector<quint64>> m_byAddress;
    int m_conflicts = 0;
    // Shared addresses whose users changed, and devices that left one, since the last take.
    std::unordered_set<AddressKey> m_changedAddresses;
    std::vector<quint64> m_leftConflict;
    Clock m_clock;
    CommandTracker m_commands;
};

// True when the MAC can name one device: not a group (multicast or broadcast) address, not zero.
bool isUnicastMac(const MacAddress& mac);

// Milliseconds since the first call, on a clock that only moves forward: the registry's own clock.
qint64 monotonicMs();
