// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class HistoryStore;

// The devices history has seen, and the adapter each was last seen on: a device it knows is back
// when it answers there again, never new. Compact (a MAC key and an adapter number each), so a
// file of a million devices fits.
class KnownDevices {
public:
    // What the file's table of devices holds (nothing when it cannot be read).
    void load(const HistoryStore& store);
    bool loadFile(const QString& path);

    bool knows(const QString& mac, const QString& adapter) const;
    void note(const QString& mac, const QString& adapter);
    int count() const { return m_devices.size(); }

private:
    QHash<quint64, int> m_devices; // MAC key → index in m_adapters
    QStringList m_adapters;
};
