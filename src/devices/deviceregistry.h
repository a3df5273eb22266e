#pragma once

#include "addressindex.h"
#include "capture.h"
#include "cmdinfo.h"
#include "commandtracker.h"
#include "deviceentry.h"
#include "frame.h"
#include "macindex.h"
#include "monotonicclock.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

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

    // Which live devices answer with which address.
    AddressIndex& addresses() { return m_addresses; }
    const AddressIndex& addresses() const { return m_addresses; }

    CommandTracker& commands() { return m_commands; }

private:
    void removeEntries(const std::vector<size_t>& doomed, QStringList& macs);
    void reindex();

    std::vector<std::unique_ptr<device_entry>> m_entries;
    MacIndex m_index;
    Clock m_clock;
    AddressIndex m_addresses;
    CommandTracker m_commands;
};
