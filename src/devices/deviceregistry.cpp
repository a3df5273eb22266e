#include "deviceregistry.h"

#include "devicesettings.h"

#include <algorithm>
#include <cstring>

DeviceRegistry::DeviceRegistry(QObject* parent) : QObject(parent), m_clock(monotonicMs)
{
    qRegisterMetaType<CommandOutcome>("CommandOutcome");
}

DeviceRegistry::~DeviceRegistry() = default;

const device_entry* DeviceRegistry::find(quint64 key) const
{
    const int position = m_index.find(key);
    return position < 0 ? nullptr : m_entries[size_t(position)].get();
}

const device_entry* DeviceRegistry::find(const MacAddress& mac) const
{
    return find(macKey(mac));
}

DeviceRegistry::Applied DeviceRegistry::apply(const cmd_info& data, const QByteArray& buffer,
                                              const CaptureHandle& device, bool answered)
{
    const quint64 key = macKey(data.mac);
    const int position = m_index.find(key);
    const bool known = position >= 0;
    device_entry* entry = known ? m_entries[size_t(position)].get() : nullptr;
    // cmd_info has no padding, so comparing its bytes compares every field.
    const bool unchanged = known && std::memcmp(&entry->info, &data, sizeof data) == 0;
    const Ipv4Address oldAddress = known ? Ipv4Address::fromBytes(entry->info.ip) : Ipv4Address();
    if (!known) {
        m_entries.push_back(std::make_unique<device_entry>());
        entry = m_entries.back().get();
        m_index.insert(key, int(m_entries.size()) - 1);
    }
    // The common repeat (same record, same adapter) only renews the age: nothing else is written.
    if (!unchanged)
        entry->info = data;
    if (entry->target.handle != device)
        entry->target.handle = device;
    if (!entry->target.frame.isSharedWith(buffer))
        entry->target.frame = buffer;
    if (!unchanged || !known)
        entry->target.mac = macFromBytes(data.mac);
    entry->last_seen = now();
    entry->answered = answered;

    const Ipv4Address newAddress = Ipv4Address::fromBytes(data.ip);
    if (!known || oldAddress != newAddress) {
        if (known)
            m_addresses.remove(oldAddress, key);
        m_addresses.add(newAddress, key);
    }
    if (m_commands.hasPending() && m_commands.watching(key))
        m_commands.onReply(key, settingsOf(data), entry->last_seen);

    if (!known)
        return {Change::New, int(m_entries.size()) - 1};
    return {unchanged ? Change::Unchanged : Change::Changed, position};
}

QStringList DeviceRegistry::ageOut()
{
    // Whole seconds on a clock that does not wrap at midnight: 10:00:00.999 to 10:00:07.000 is 7.
    const qint64 tickSeconds = now() / 1000;
    std::vector<size_t> doomed;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (tickSeconds - m_entries[i]->last_seen / 1000 > kMaxSilentSeconds)
            doomed.push_back(i);
    }
    QStringList macs;
    removeEntries(doomed, macs);
    return macs;
}

QStringList DeviceRegistry::removeUnanswered()
{
    std::vector<size_t> doomed;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->answered)
            m_entries[i]->answered = false;
        else
            doomed.push_back(i);
    }
    QStringList macs;
    removeEntries(doomed, macs);
    return macs;
}

void DeviceRegistry::removeEntries(const std::vector<size_t>& doomed, QStringList& macs)
{
    if (doomed.empty())
        return;
    // One pass: the survivors close ranks, and the index is built once.
    std::vector<std::unique_ptr<device_entry>> kept;
    kept.reserve(m_entries.size() - doomed.size());
    std::vector<std::pair<Ipv4Address, quint64>> leaving;
    leaving.reserve(doomed.size());
    macs.reserve(macs.size() + int(doomed.size()));
    size_t next = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (next < doomed.size() && doomed[next] == i) {
            const device_entry& entry = *m_entries[i];
            macs.append(macText(macFromBytes(entry.info.mac)));
            leaving.emplace_back(Ipv4Address::fromBytes(entry.info.ip), macKey(entry.info.mac));
            ++next;
        } else {
            kept.push_back(std::move(m_entries[i]));
        }
    }
    m_entries = std::move(kept);
    reindex();
    m_addresses.removeAll(std::move(leaving));
}

void DeviceRegistry::reindex()
{
    m_index.clear(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_index.insert(macKey(m_entries[i]->info.mac), int(i));
}
