// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QString>

class DeviceTable;
class listdata;
struct device_entry;

// The tooltip of a discovered device's row (every cell but the IP cell, whose tooltip carries the
// address marks): the adapter it answers on, when it was first seen (by history, in this run or an
// earlier one), when it last answered, and how often it fell silent and came back in this run. Made when asked for, so a reply costs nothing.
class RowToolTip : public QObject {
    Q_OBJECT

public:
    RowToolTip(DeviceTable* table, listdata* aggregator, QObject* parent = nullptr);

    // The tooltip of a row now; empty for loaded rows and devices no longer listed.
    QString textFor(int row) const;
    // The text for one device: `nowMs` on the clock of its times, `wallNow` the time of day then, and
    // when history first saw it (invalid when history does not know it), which an earlier run may
    // have.
    static QString describe(const device_entry& entry, const QString& adapter, qint64 nowMs, const QDateTime& wallNow,
                            const QDateTime& firstSeenEver = QDateTime());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DeviceTable* m_table;
    listdata* m_aggregator;
};
