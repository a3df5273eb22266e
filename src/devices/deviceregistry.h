// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "addressindex.h"
#include "capture.h"
#include "cmdinfo.h"
#include "commandtracker.h"
#include "deviceentry.h"
#include "deviceevent.h"
#include "frame.h"
#include "macindex.h"
#include "monotonicclock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// When a reply was captured, and since when its capture had heard without a gap (monotonic ms, as
// CaptureLink::coveredSince); a capture time below 0 stands for now. When the first reply of the
// device taken in with it was captured (below 0: this one), and the requests sent on its capture
// (null: those of the capture the reply comes with).
struct ReplyTime {
    qint64 capturedMs = -1;
    qint64 coveredSinceMs = 0;
    qint64 firstCapturedMs = -1;
    const RequestLog* requests = nullptr;
};

// One record per device MAC, in order of first appearance: what every reply updates, what the
// watch ages out, what commands are sent with. Every change of a record is passed on to the address
// index (which devices share an address) and to the command tracker (read-back confirmation). Knows
// nothing of windows; the window's aggregator and the command-line program both build on it.
class DeviceRegistry : public QObject {
    Q_OBJECT

public:
    // Devices silent for more than this many whole seconds are dropped by the watch.
    static constexpr int kMaxSilentSeconds = 6;
    static constexpr int kWatchIntervalMs = 6000;
    // How long the read-back of a set, and of a reboot or restore (which may restart the device), is
    // waited for.
    static constexpr int kConfirmMs = 10000;
    static constexpr int kRebootConfirmMs = 60000;
    // Devices that fell silent are remembered (when first seen, how often they fell silent) up to this
    // many, the earliest forgotten first, so one that comes back keeps its history.
    static constexpr int kRememberedSilent = 65536;
    // Two records of one MAC within this long of each other, and back again: two devices answer.
    static constexpr qint64 kAlternationMs = CommandTracker::kRequestIntervalMs * 3 / 2;
    // A MAC marked as answered by two devices is unmarked after this long without alternation.
    static constexpr qint64 kTwoAnswerersClearMs = 10000;

    // Milliseconds on a clock that only moves forward.
    using Clock = std::function<qint64()>;

    enum class Change { New, Changed, Unchanged };
    struct Applied {
        Change change;
        int position; // of the device's entry, from 0
    };
    using ReplyTime = ::ReplyTime;

    explicit DeviceRegistry(QObject* parent = nullptr);
    ~DeviceRegistry() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }

    // Files one reply under the MAC its record reports: a known device's entry is overwritten in
    // place, a new one appended. `answered` is the refresh window's flag at this moment.
    Applied apply(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device, bool answered,
                  ReplyTime time = {});

    // Drops the devices whose latest reply is more than 6 whole seconds older than now; returns their
    // MAC texts in list order. With a limit, drops at most that many (the latest in the list) and sets
    // `more` when others are due too, so a caller can spread a whole segment's silence over turns.
    QStringList ageOut(int limit = std::numeric_limits<int>::max(), bool* more = nullptr);
    // Drops the devices that did not answer during the refresh window and clears the flag of the rest.
    QStringList removeUnanswered();
    // How many silent devices are remembered (the earliest forgotten first), and for how long: one
    // that comes back within that is the same device back again, one forgotten has appeared anew.
    void setSilentMemory(int devices, qint64 forgetAfterMs);

    // Drops the devices that answer on these adapters (the user left them out of discovery); their
    // pending commands end unconfirmed. Returns their MAC texts in list order.
    QStringList removeOnAdapters(const QStringList& adapters);

    int count() const { return int(m_entries.size()); }
    const device_entry& at(int position) const { return *m_entries.at(size_t(position)); }
    const device_entry* find(const MacAddress& mac) const;
    const device_entry* find(quint64 key) const;
    // When the device was first seen (monotonic ms), while it answers or is remembered silent; -1
    // when it is neither.
    qint64 firstSeenMs(const MacAddress& mac) const;

    // Which live devices answer with which address.
    AddressIndex& addresses() { return m_addresses; }
    const AddressIndex& addresses() const { return m_addresses; }
    // Where a device answers with its address, as the address index files it.
    static AddressIndex::Place placeOf(const device_entry& entry);
    // The name of an adapter as the registry numbers them (entry.adapter); empty for 0.
    QString adapterName(quint32 adapter) const;
    // How many adapters devices have answered on.
    int adapterCount() const { return m_adapterNames.size(); }
    // This computer's address on an adapter, as its requests carry it (unspecified when not known).
    Ipv4Address ownAddress(quint32 adapter) const { return m_ownAddresses.value(adapter); }

    // True while two devices answer as this device's MAC (its replies alternate between two records).
    static bool hasTwoAnswerers(const device_entry& entry) { return entry.twoAnswerersAtMs >= 0; }
    // The devices that began or stopped to be answered by two devices since the last call (MAC keys).
    std::vector<quint64> takeTwoAnswererChanges();

    CommandTracker& commands() { return m_commands; }

    // Events of the devices (appeared, changed, silent, back, conflicts, flapping) are gathered where
    // the records are filed and removed, while someone wants them, and taken in batches. A reply that
    // only repeats what the device said before is no event.
    void setCollectEvents(bool collect);
    bool collectsEvents() const { return m_collectEvents; }
    QVector<DeviceEvent> takeEvents();

signals:
    // Changes of two-answerer marks are waiting for takeTwoAnswererChanges; emitted once until taken.
    void twoAnswerersChanged();

private:
    void removeEntries(const std::vector<size_t>& doomed, QStringList& macs, bool fellSilent = true);
    // One leaving entry: its MAC for the caller, its event, and what is remembered of it.
    void leaveEntry(const device_entry& entry, QStringList& macs,
                    std::vector<std::pair<AddressIndex::Place, quint64>>& leaving, bool fellSilent);
    // Once the entries are gone: their addresses, conflicts that ended, commands that cannot end.
    void afterRemoval(const std::vector<std::pair<AddressIndex::Place, quint64>>& leaving, bool fellSilent);
    void remember(const device_entry& entry, bool fellSilent);
    void reindex();
    quint32 adapterOf(const CaptureHandle& device);
    void noteOwnAddress(quint32 adapter, const QByteArray& requestTemplate);
    void watchRecords(device_entry& entry, quint64 key, bool changed, qint64 capturedMs);
    void noteTwoAnswerers(quint64 key);
    // An event of the device as it is now; with before and after, of a change between them.
    void noteEvent(DeviceEventKind kind, const device_entry& entry);
    void noteEvent(DeviceEventKind kind, const device_entry& entry, const DeviceValues& after,
                   const DeviceValues* before = nullptr);
    void noteConflictEvents();

    std::vector<std::unique_ptr<device_entry>> m_entries;
    MacIndex m_index;
    Clock m_clock;
    QHash<QString, quint32> m_adapterIds;
    QStringList m_adapterNames;
    QHash<quint32, Ipv4Address> m_ownAddresses;
    bool m_collectEvents = false;
    // Events of the slice being filed; the room of this many is kept between slices.
    static constexpr int kEventsKept = 4096;
    QVector<DeviceEvent> m_events;
    std::vector<quint64> m_twoAnswererChanges;
    AddressIndex m_addresses;
    CommandTracker m_commands;
    struct Silent {
        qint64 firstSeenMs = 0;
        int silences = 0;
        quint64 stamp = 0;
        bool fellSilent = true; // false: it left because its adapter was left out
        qint64 sinceMs = 0;
    };
    int m_rememberSilent = kRememberedSilent;
    qint64 m_forgetSilentAfterMs = std::numeric_limits<qint64>::max();
    QHash<quint64, Silent> m_silent;
    // In order of falling silent: (MAC key, stamp); an entry whose stamp no longer matches is stale.
    std::deque<std::pair<quint64, quint64>> m_silentOrder;
    quint64 m_silentStamp = 0;
};
