// SPDX-License-Identifier: GPL-3.0-or-later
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

qint64 DeviceRegistry::firstSeenMs(const MacAddress& mac) const
{
    const quint64 key = macKey(mac);
    if (const device_entry* entry = find(key))
        return entry->firstSeenMs;
    const auto silent = m_silent.constFind(key);
    return silent == m_silent.constEnd() ? -1 : silent->firstSeenMs;
}

quint32 DeviceRegistry::adapterOf(const CaptureHandle& device)
{
    if (!device)
        return 0;
    const QString name = device->adapterName();
    const auto it = m_adapterIds.constFind(name);
    if (it != m_adapterIds.constEnd())
        return *it;
    m_adapterNames.append(name);
    const quint32 id = quint32(m_adapterNames.size());
    m_adapterIds.insert(name, id);
    return id;
}

void DeviceRegistry::noteOwnAddress(quint32 adapter, const QByteArray& requestTemplate)
{
    // This computer answers on its adapter too: a device with the same address is in conflict with it.
    if (adapter == 0)
        return;
    const Ipv4Address own = templateSourceAddress(requestTemplate);
    const auto it = m_ownAddresses.find(adapter);
    if (it != m_ownAddresses.end()) {
        if (*it == own)
            return;
        m_addresses.remove({adapter, *it}, AddressIndex::kThisComputer);
    }
    m_ownAddresses.insert(adapter, own);
    m_addresses.add({adapter, own}, AddressIndex::kThisComputer);
}

QString DeviceRegistry::adapterName(quint32 adapter) const
{
    return adapter == 0 || int(adapter) > m_adapterNames.size() ? QString() : m_adapterNames.at(int(adapter) - 1);
}

AddressIndex::Place DeviceRegistry::placeOf(const device_entry& entry)
{
    return AddressIndex::Place{entry.adapter, Ipv4Address::fromBytes(entry.info.ip)};
}

DeviceRegistry::Applied DeviceRegistry::apply(const cmd_info& data, const QByteArray& buffer,
                                              const CaptureHandle& device, bool answered, ReplyTime time)
{
    const quint64 key = macKey(data.mac);
    const int position = m_index.find(key);
    const bool known = position >= 0;
    device_entry* entry = known ? m_entries[size_t(position)].get() : nullptr;
    // cmd_info has no padding, so comparing its bytes compares every field.
    const bool unchanged = known && std::memcmp(&entry->info, &data, sizeof data) == 0;
    const AddressIndex::Place oldPlace = known ? placeOf(*entry) : AddressIndex::Place();
    if (!known) {
        m_entries.push_back(std::make_unique<device_entry>());
        entry = m_entries.back().get();
        m_index.insert(key, int(m_entries.size()) - 1);
    }
    // What the device reported before a change, for the change's event.
    DeviceValues before;
    if (m_collectEvents && known && !unchanged)
        before = valuesOf(entry->info);
    // The common repeat (same record, same adapter) only renews the age: nothing else is written.
    if (!unchanged)
        entry->info = data;
    if (!known || entry->target.handle != device) {
        entry->target.handle = device;
        entry->adapter = adapterOf(device);
        noteOwnAddress(entry->adapter, buffer);
    }
    if (!entry->target.frame.isSharedWith(buffer))
        entry->target.frame = buffer;
    if (!unchanged || !known)
        entry->target.mac = macFromBytes(data.mac);
    entry->last_seen = now();
    entry->answered = answered;
    const qint64 capturedMs = time.capturedMs >= 0 ? time.capturedMs : entry->last_seen;
    const RequestLog* requests = time.requests ? time.requests : (device ? &device->requests() : nullptr);
    if (known && capturedMs - entry->capturedMs >= CommandTracker::kSilenceMs && requests &&
        requests->countBetween(entry->capturedMs + CommandTracker::kAnswerWithinMs,
                               capturedMs - CommandTracker::kAnswerWithinMs) >= CommandTracker::kSilentRequests)
        entry->silenceEndedMs = capturedMs;
    entry->capturedMs = capturedMs;
    bool back = false;
    if (!known) {
        entry->firstSeenMs = capturedMs;
        // Back after a silence: the same device, seen first when it was seen first.
        auto silent = m_silent.constFind(key);
        if (silent != m_silent.constEnd() && entry->last_seen - silent->sinceMs >= m_forgetSilentAfterMs) {
            m_silent.erase(silent);
            silent = m_silent.constEnd();
        }
        if (silent != m_silent.constEnd()) {
            entry->firstSeenMs = silent->firstSeenMs;
            entry->silences = silent->silences + (silent->fellSilent ? 1 : 0);
            m_silent.erase(silent);
            back = true;
        }
    }

    const AddressIndex::Place newPlace = placeOf(*entry);
    if (!known || oldPlace.adapter != newPlace.adapter || oldPlace.address != newPlace.address) {
        if (known)
            m_addresses.remove(oldPlace, key);
        m_addresses.add(newPlace, key);
    }
    watchRecords(*entry, key, !unchanged, capturedMs);
    if (m_collectEvents) {
        if (!known) {
            noteEvent(back ? DeviceEventKind::Back : DeviceEventKind::Appeared, *entry);
        } else if (!unchanged && !hasTwoAnswerers(*entry)) {
            // Two devices answering as one MAC change their values at every reply: that is one
            // flapping event, not a change each time.
            DeviceValues after = valuesOf(data);
            if (after != before)
                noteEvent(DeviceEventKind::Changed, *entry, after, &before);
        }
        noteConflictEvents();
    }
    if (m_commands.hasPending() && m_commands.watching(key)) {
        ReplyEvidence evidence;
        evidence.capturedMs = capturedMs;
        evidence.firstCapturedMs = time.firstCapturedMs >= 0 ? time.firstCapturedMs : capturedMs;
        evidence.coveredSinceMs = time.coveredSinceMs;
        evidence.requests = requests;
        m_commands.onReply(key, settingsOf(data), evidence);
    }

    if (!known)
        return {Change::New, int(m_entries.size()) - 1};
    return {unchanged ? Change::Unchanged : Change::Changed, position};
}

namespace {

// FNV-1a over the whole record: two records of one MAC told apart without keeping either.
quint64 recordHash(const cmd_info& info)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    quint64 hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < sizeof info; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

} // namespace

void DeviceRegistry::watchRecords(device_entry& entry, quint64 key, bool changed, qint64 capturedMs)
{
    if (changed) {
        const quint64 hash = recordHash(entry.info);
        // Back to the record before within about one request interval: one device does not answer
        // A, B, A that fast; two devices answering each request as this MAC do.
        if (entry.previousSinceMs != 0 && hash == entry.previousHash &&
            capturedMs - entry.previousSinceMs <= kAlternationMs) {
            const bool marked = hasTwoAnswerers(entry);
            entry.twoAnswerersAtMs = capturedMs;
            if (!marked) {
                noteTwoAnswerers(key);
                if (m_collectEvents)
                    noteEvent(DeviceEventKind::Flapping, entry);
            }
            if (m_commands.hasPending() && m_commands.watching(key))
                m_commands.onTwoAnswerers(key, settingsOf(entry.info));
        }
        if (entry.recordSinceMs != 0) {
            entry.previousHash = entry.recordHash;
            entry.previousSinceMs = entry.recordSinceMs;
        }
        entry.recordHash = hash;
        entry.recordSinceMs = std::max<qint64>(capturedMs, 1);
    }
    if (hasTwoAnswerers(entry) && capturedMs - entry.twoAnswerersAtMs > kTwoAnswerersClearMs) {
        entry.twoAnswerersAtMs = -1;
        noteTwoAnswerers(key);
    }
}

void DeviceRegistry::noteTwoAnswerers(quint64 key)
{
    const bool first = m_twoAnswererChanges.empty();
    m_twoAnswererChanges.push_back(key);
    if (first)
        emit twoAnswerersChanged();
}

std::vector<quint64> DeviceRegistry::takeTwoAnswererChanges()
{
    std::vector<quint64> keys = std::move(m_twoAnswererChanges);
    m_twoAnswererChanges.clear();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

QStringList DeviceRegistry::ageOut(int limit, bool* more)
{
    // Whole seconds on a clock that does not wrap at midnight: 10:00:00.999 to 10:00:07.000 is 7.
    const qint64 tickSeconds = now() / 1000;
    std::vector<size_t> doomed;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (tickSeconds - m_entries[i]->last_seen / 1000 > kMaxSilentSeconds)
            doomed.push_back(i);
    }
    if (more)
        *more = doomed.size() > size_t(std::max(limit, 0));
    // The latest first: in a table kept in order of discovery they are the bottom rows, which go
    // without moving any other row.
    if (doomed.size() > size_t(std::max(limit, 0)))
        doomed.erase(doomed.begin(), doomed.end() - std::max(limit, 0));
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

void DeviceRegistry::setSilentMemory(int devices, qint64 forgetAfterMs)
{
    m_rememberSilent = std::max(devices, 0);
    m_forgetSilentAfterMs = forgetAfterMs;
}

QStringList DeviceRegistry::removeOnAdapters(const QStringList& adapters)
{
    std::vector<size_t> doomed;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (adapters.contains(adapterName(m_entries[i]->adapter)))
            doomed.push_back(i);
    }
    QStringList macs;
    removeEntries(doomed, macs, false);
    return macs;
}

void DeviceRegistry::removeEntries(const std::vector<size_t>& doomed, QStringList& macs, bool fellSilent)
{
    if (doomed.empty())
        return;
    // The latest devices (a segment falling silent, slice by slice): every other entry keeps its
    // place, and only their own keys leave the index.
    if (doomed.front() + doomed.size() == m_entries.size()) {
        std::vector<std::pair<AddressIndex::Place, quint64>> leaving;
        leaving.reserve(doomed.size());
        macs.reserve(macs.size() + int(doomed.size()));
        for (const size_t i : doomed)
            leaveEntry(*m_entries[i], macs, leaving, fellSilent);
        for (const auto& left : leaving)
            m_index.erase(left.second);
        m_entries.resize(doomed.front());
        afterRemoval(leaving, fellSilent);
        return;
    }
    // One pass: the survivors close ranks, and the index is built once.
    std::vector<std::unique_ptr<device_entry>> kept;
    kept.reserve(m_entries.size() - doomed.size());
    std::vector<std::pair<AddressIndex::Place, quint64>> leaving;
    leaving.reserve(doomed.size());
    macs.reserve(macs.size() + int(doomed.size()));
    size_t next = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (next < doomed.size() && doomed[next] == i) {
            leaveEntry(*m_entries[i], macs, leaving, fellSilent);
            ++next;
        } else {
            kept.push_back(std::move(m_entries[i]));
        }
    }
    m_entries = std::move(kept);
    reindex();
    afterRemoval(leaving, fellSilent);
}

void DeviceRegistry::leaveEntry(const device_entry& entry, QStringList& macs,
                                std::vector<std::pair<AddressIndex::Place, quint64>>& leaving, bool fellSilent)
{
    macs.append(macText(macFromBytes(entry.info.mac)));
    if (m_collectEvents && fellSilent)
        noteEvent(DeviceEventKind::Silent, entry);
    leaving.emplace_back(placeOf(entry), macKey(entry.info.mac));
    if (hasTwoAnswerers(entry))
        noteTwoAnswerers(macKey(entry.info.mac));
    remember(entry, fellSilent);
}

void DeviceRegistry::afterRemoval(const std::vector<std::pair<AddressIndex::Place, quint64>>& leaving, bool fellSilent)
{
    m_addresses.removeAll(leaving);
    if (m_collectEvents)
        noteConflictEvents();
    // Nothing can confirm a command on a device whose adapter is no longer heard. Ended once the
    // records are whole again: whoever hears an outcome may look at them.
    if (!fellSilent) {
        for (const auto& left : leaving)
            m_commands.onLeftOut(left.second);
    }
}

void DeviceRegistry::remember(const device_entry& entry, bool fellSilent)
{
    const quint64 key = macKey(entry.info.mac);
    const quint64 stamp = ++m_silentStamp;
    m_silent.insert(key, Silent{entry.firstSeenMs, entry.silences, stamp, fellSilent, now()});
    m_silentOrder.emplace_back(key, stamp);
    while (m_silentOrder.size() > size_t(m_rememberSilent)) {
        const auto [oldKey, oldStamp] = m_silentOrder.front();
        m_silentOrder.pop_front();
        const auto it = m_silent.find(oldKey);
        if (it != m_silent.end() && it->stamp == oldStamp)
            m_silent.erase(it);
    }
}

void DeviceRegistry::reindex()
{
    m_index.clear(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_index.insert(macKey(m_entries[i]->info.mac), int(i));
}

void DeviceRegistry::setCollectEvents(bool collect)
{
    m_collectEvents = collect;
    m_addresses.setTrackConflicts(collect);
    if (!collect) {
        m_events = {};
        m_addresses.takeConflictChanges();
    }
}

QVector<DeviceEvent> DeviceRegistry::takeEvents()
{
    if (m_events.isEmpty())
        return {};
    // Handed on at their number, while the buffer keeps its room for the next slice: a listing
    // then grows no vector (faulting in fresh pages) slice after slice, and what waits to be
    // written holds no spare room. A burst filed at once leaves no large buffer behind.
    QVector<DeviceEvent> events(m_events.cbegin(), m_events.cend());
    if (m_events.capacity() > kEventsKept)
        m_events = {};
    else
        m_events.clear();
    return events;
}

void DeviceRegistry::noteEvent(DeviceEventKind kind, const device_entry& entry)
{
    noteEvent(kind, entry, valuesOf(entry.info));
}

void DeviceRegistry::noteEvent(DeviceEventKind kind, const device_entry& entry, const DeviceValues& after,
                               const DeviceValues* before)
{
    DeviceEvent event;
    event.kind = kind;
    event.mac = macFromBytes(entry.info.mac);
    event.adapter = adapterName(entry.adapter);
    event.after = after;
    event.capturedMs = entry.capturedMs;
    if (before)
        event.changedFrom = QSharedPointer<const DeviceValues>::create(*before);
    m_events.append(std::move(event));
}

void DeviceRegistry::noteConflictEvents()
{
    // At most this many others are named: a factory address can be shared by hundreds.
    constexpr int kOthersNamed = 8;
    for (const AddressIndex::ConflictChange& change : m_addresses.takeConflictChanges()) {
        const device_entry* entry = find(change.mac);
        // A device that left for good (fell silent) has an event of its own.
        if (!entry)
            continue;
        noteEvent(change.began ? DeviceEventKind::Conflict : DeviceEventKind::ConflictEnded, *entry);
        QStringList& others = m_events.last().others;
        for (const quint64 other : m_addresses.usersOf(change.place)) {
            if (other == change.mac || others.size() >= kOthersNamed)
                continue;
            others << (other == AddressIndex::kThisComputer ? QStringLiteral("this-computer")
                                                            : macText(macFromKey(other)));
        }
    }
}
