#include "deviceregistry.h"

#include "devicesettings.h"
#include "wirebytes.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace {

MacAddress macOfRecord(const cmd_info& info)
{
    MacAddress mac{};
    std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
    return mac;
}

} // namespace

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool isUnicastMac(const MacAddress& mac)
{
    const bool group = (mac[0] & 0x01) != 0;
    const bool zero = std::all_of(mac.begin(), mac.end(), [](quint8 b) { return b == 0; });
    return !group && !zero;
}

DeviceRegistry::DeviceRegistry(QObject* parent) : QObject(parent), m_clock(monotonicMs)
{
    qRegisterMetaType<CommandOutcome>("CommandOutcome");
}

DeviceRegistry::~DeviceRegistry() = default;

DeviceRegistry::AddressKey DeviceRegistry::addressKey(const quint8* ip)
{
    return (quint32(ip[0]) << 24) | (quint32(ip[1]) << 16) | (quint32(ip[2]) << 8) | ip[3];
}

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
    const AddressKey oldAddress = known ? addressKey(entry->info.ip) : 0;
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
        entry->target.mac = macOfRecord(data);
    entry->last_seen = now();
    entry->answered = answered;

    const AddressKey newAddress = addressKey(data.ip);
    if (!known || oldAddress != newAddress) {
        if (known)
            removeAddress(oldAddress, key);
        addAddress(newAddress, key);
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
    std::vector<std::pair<AddressKey, quint64>> leaving;
    leaving.reserve(doomed.size());
    macs.reserve(macs.size() + int(doomed.size()));
    size_t next = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (next < doomed.size() && doomed[next] == i) {
            const device_entry& entry = *m_entries[i];
            macs.append(macText(macOfRecord(entry.info)));
            leaving.emplace_back(addressKey(entry.info.ip), macKey(entry.info.mac));
            ++next;
        } else {
            kept.push_back(std::move(m_entries[i]));
        }
    }
    m_entries = std::move(kept);
    reindex();
    // Each address loses all its leavers at once, whatever their number.
    std::sort(leaving.begin(), leaving.end());
    for (size_t first = 0; first < leaving.size();) {
        size_t end = first + 1;
        while (end < leaving.size() && leaving[end].first == leaving[first].first)
            ++end;
        const AddressKey address = leaving[first].first;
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

void DeviceRegistry::reindex()
{
    m_index.clear(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_index.insert(macKey(m_entries[i]->info.mac), int(i));
}

void DeviceRegistry::noteChange(AddressKey address, const quint64* leaving)
{
    const bool first = m_changedAddresses.empty() && m_leftConflict.empty();
    m_changedAddresses.insert(address);
    if (leaving)
        m_leftConflict.push_back(*leaving);
    if (first)
        emit conflictsChanged();
}

void DeviceRegistry::addAddress(AddressKey address, quint64 mac)
{
    std::vector<quint64>& users = m_byAddress[address];
    users.push_back(mac);
    if (users.size() == 2)
        ++m_conflicts;
    if (users.size() >= 2)
        noteChange(address);
}

void DeviceRegistry::removeAddress(AddressKey address, quint64 mac)
{
    const auto it = m_byAddress.find(address);
    if (it == m_byAddress.end())
        return;
    std::vector<quint64>& users = it->second;
    const auto at = std::find(users.begin(), users.end(), mac);
    if (at == users.end())
        return;
    const bool wasShared = users.size() >= 2;
    users.erase(at);
    if (wasShared) {
        noteChange(address, &mac);
        if (users.size() == 1)
            --m_conflicts;
    }
    if (users.empty())
        m_byAddress.erase(it);
}

std::vector<quint64> DeviceRegistry::takeConflictChanges()
{
    std::vector<quint64> macs = std::move(m_leftConflict);
    m_leftConflict.clear();
    for (const AddressKey address : m_changedAddresses) {
        const auto it = m_byAddress.find(address);
        if (it != m_byAddress.end())
            macs.insert(macs.end(), it->second.begin(), it->second.end());
    }
    m_changedAddresses.clear();
    std::sort(macs.begin(), macs.end());
    macs.erase(std::unique(macs.begin(), macs.end()), macs.end());
    return macs;
}

std::vector<quint64> DeviceRegistry::sharingAddressWith(quint64 key) const
{
    const device_entry* entry = find(key);
    if (!entry)
        return {};
    const auto it = m_byAddress.find(addressKey(entry->info.ip));
    if (it == m_byAddress.end() || it->second.size() < 2)
        return {};
    std::vector<quint64> others;
    for (quint64 mac : it->second) {
        if (mac != key)
            others.push_back(mac);
    }
    return others;
}

std::vector<quint64> DeviceRegistry::answeringWith(const std::array<quint8, 4>& ip) const
{
    const auto it = m_byAddress.find(addressKey(ip.data()));
    if (it == m_byAddress.end())
        return {};
    std::vector<quint64> users = it->second;
    std::sort(users.begin(), users.end());
    return users;
}

DeviceRegistry::SendResult DeviceRegistry::sendCommand(QByteArray& frame, int length, const CaptureHandle& device,
                                                       quint32 targetIp, QString* error, int* commandId, int confirmMs)
{
    if (commandId)
        *commandId = 0;
    const WireReader in(frame);
    MacAddress target{};
    quint8 opcode = 0;
    if (!in.bytes(wire::kTargetMac, wire::kMacSize, target.data()) || !in.u8(wire::kOpcode, opcode)) {
        if (error)
            *error = QStringLiteral("the frame is too short to be a command");
        return SendResult::Refused;
    }
    // A last guard: a group or empty target would reach every device that honours it.
    if (!isUnicastMac(target)) {
        if (error)
            *error = QStringLiteral("the target MAC %1 names no single device; nothing sent").arg(macText(target));
        return SendResult::Refused;
    }
    if (!retarget(frame, length, targetIp)) {
        if (error)
            *error = QStringLiteral("the frame cannot be addressed");
        return SendResult::Refused;
    }
    if (!device || !device->send(frame, length)) {
        if (error)
            *error = QStringLiteral("the capture did not take the frame");
        return SendResult::Failed;
    }

    const device_entry* entry = find(target);
    const DeviceSettings before = entry ? settingsOf(entry->info) : DeviceSettings();
    DeviceSettings sent;
    CommandKind kind = CommandKind::SetConfiguration;
    if (opcode == wire::kOpSetConfig && settingsOfSetFrame(frame, sent)) {
        sent.dhcp = before.dhcp;
    } else if (opcode == wire::kOpReboot) {
        kind = CommandKind::Reboot;
    } else if (opcode == wire::kOpRestore) {
        kind = CommandKind::Restore;
    } else {
        return SendResult::Sent; // sent, but nothing this system knows how to confirm
    }
    if (confirmMs < 0)
        confirmMs = kind == CommandKind::Reboot ? kRebootConfirmMs : kConfirmMs;
    const int id = m_commands.track(kind, target, before, sent, now(), confirmMs);
    if (commandId)
        *commandId = id;
    return SendResult::Sent;
}
