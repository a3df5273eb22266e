// SPDX-License-Identifier: GPL-3.0-or-later
#include "rowtooltip.h"

#include "devicetable.h"
#include "history.h"
#include "listdata.h"

#include <QHelpEvent>
#include <QTableWidget>
#include <QToolTip>

#include <algorithm>

namespace {

// Builds a row's tooltip when the pointer rests on it, so the ages are current at each showing.
// The event filter turns the pointer position into a row, textFor looks up that row's device by
// MAC and reads the clocks, and describe makes the lines from the values it is handed. Entry times
// count milliseconds on the registry's clock; their distance from now, taken off the wall time,
// gives the date shown.
QString age(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    if (seconds < 60)
        return RowToolTip::tr("%1 s ago").arg(seconds);
    if (seconds < 3600)
        return RowToolTip::tr("%1 min %2 s ago").arg(seconds / 60).arg(seconds % 60);
    if (seconds < 86400)
        return RowToolTip::tr("%1 h %2 min ago").arg(seconds / 3600).arg(seconds / 60 % 60);
    // 93784 s gives 1 day and 26 % 24 = 2, so "1 d 2 h ago"; smaller units are cut off, not
    // rounded.
    return RowToolTip::tr("%1 d %2 h ago").arg(seconds / 86400).arg(seconds / 3600 % 24);
}

QString when(qint64 atMs, qint64 nowMs, const QDateTime& wallNow)
{
    const QString time = wallNow.addMSecs(atMs - nowMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("%1 (%2)").arg(time, age(nowMs - atMs));
}

} // namespace

RowToolTip::RowToolTip(DeviceTable* table, listdata* aggregator, QObject* parent)
    : QObject(parent), m_table(table), m_aggregator(aggregator)
{
    // Help events reach the viewport, and their positions are in its coordinates, as indexAt
    // expects.
    m_table->widget()->viewport()->installEventFilter(this);
}

QString RowToolTip::describe(const device_entry& entry, const QString& adapter, qint64 nowMs, const QDateTime& wallNow,
                             const QDateTime& firstSeenEver)
{
    QStringList lines;
    lines << tr("Adapter: %1").arg(adapter.isEmpty() ? tr("unknown") : adapter);
    // History may know the device from before this run.
    const QDateTime thisRun = wallNow.addMSecs(entry.firstSeenMs - nowMs);
    // An earlier date from history is moved onto the registry's clock and may turn negative: with
    // now at 5000 and a first sight 60 s back it is -55000, which when() still shows as 1 min 0 s
    // ago.
    const qint64 firstMs = firstSeenEver.isValid() && firstSeenEver < thisRun
                               ? nowMs - firstSeenEver.msecsTo(wallNow)
                               : entry.firstSeenMs;
    lines << tr("First seen: %1").arg(when(firstMs, nowMs, wallNow));
    lines << tr("Last answered: %1").arg(when(entry.capturedMs, nowMs, wallNow));
    lines << tr("Fell silent and came back: %1 times").arg(entry.silences);
    return lines.join(QLatin1Char('\n'));
}

QString RowToolTip::textFor(int row) const
{
    const device_entry* entry = m_aggregator->findEntry(m_table->macAt(row));
    if (!entry)
        return QString();
    const DeviceRegistry& registry = m_aggregator->registry();
    const QDateTime ever =
        m_aggregator->history() ? m_aggregator->history()->firstSeen(m_table->macAt(row)) : QDateTime();
    return describe(*entry, registry.adapterName(entry->adapter), registry.now(), QDateTime::currentDateTime(),
                    ever.toLocalTime());
}

bool RowToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    QTableWidget* table = m_table->widget();
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = table->indexAt(help->pos());
    // The IP cell keeps its own tooltip: the address marks.
    if (!index.isValid() || index.column() == DeviceTable::kIpColumn)
        return false;
    const QString text = textFor(index.row());
    // A row without a listed device also takes down a tip left from another row.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Given the cell's rectangle, Qt hides the tip once the pointer leaves that cell.
    QToolTip::showText(help->globalPos(), text, table->viewport(), table->visualRect(index));
    return true;
}
