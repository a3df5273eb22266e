// SPDX-License-Identifier: GPL-3.0-or-later
#include "knowndevices.h"

#include "historystore.h"
#include "macaddress.h"

namespace {

// Turns MAC text into a 64-bit key and maps it to the index of an adapter name, so devices on one
// adapter share a single stored string. Loading from a store goes through the same step as noting
// one device, and text that does not parse as a MAC is skipped there and unknown in lookups.
bool keyOf(const QString& mac, quint64& key)
{
    MacAddress bytes{};
    if (!parseMac(mac, bytes))
        return false;
    key = 0;
    for (quint8 byte : bytes)
        key = key << 8 | byte;
    return true;
}

} // namespace

void KnownDevices::load(const HistoryStore& store)
{
    const QHash<QString, QString> known = store.knownAdapters();
    for (auto it = known.constBegin(); it != known.constEnd(); ++it)
        note(it.key(), it.value());
}

bool KnownDevices::loadFile(const QString& path)
{
    HistoryStore store;
    if (!store.openToRead(path, nullptr))
        return false;
    load(store);
    return true;
}

bool KnownDevices::knows(const QString& mac, const QString& adapter) const
{
    quint64 key = 0;
    if (!keyOf(mac, key))
        return false;
    const int index = m_devices.find(key);
    // A MAC that is present but noted on another adapter gives false too.
    return index >= 0 && m_adapters.at(index) == adapter;
}

void KnownDevices::note(const QString& mac, const QString& adapter)
{
    quint64 key = 0;
    if (!keyOf(mac, key))
        return;
    // Names are only appended, so indexes already held in m_devices stay valid.
    int index = m_adapters.indexOf(adapter);
    if (index < 0) {
        index = m_adapters.size();
        m_adapters << adapter;
    }
    m_devices.insert(key, index);
}
