// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "macindex.h"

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
    int count() const { return int(m_devices.size()); }

private:
    // MAC key → index in m_adapters: one flat table, not an allocation per device scattered over the
    // writer's heap.
    MacIndex m_devices;
    QStringList m_adapters;
};
