// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicetable.h"

#include "centreditem.h"
#include "devicelist.h"
#include "deviceregistry.h"
#include "freememory.h"
#include "ipcell.h"
#include "mytablewidgetitem.h"
#include "senddata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QJsonObject>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <map>

namespace {

// A row position after rows [first, first + count) went: rows below move up, rows inside collapse
// onto `first`.
int afterRemoval(int position, int first, int count)
{
    if (position < first)
        return position;
    if (position < first + count)
        return first;
    return position - count;
}

QTableWidgetItem* numberItem(int number)
{
    auto* item = new CentredItem;
    item->setData(Qt::EditRole, number);
    return item;
}

// Holds the vertical header's updates while many rows change at once: with them on, every row
// shown, hidden, added or removed makes the header work out again where its sections start (hiding
// 20,000 rows one by one costs a hundred times more). The view's own updates stay on, so it redraws
// only what changed on screen.
class UpdatesHeld {
public:
    UpdatesHeld(QTableWidget* table, int rows)
        : m_header(rows > kFewRows && table->verticalHeader()->updatesEnabled() ? table->verticalHeader() : nullptr)
    {
        if (m_header)
            m_header->setUpdatesEnabled(false);
    }
    ~UpdatesHeld()
    {
        if (m_header)
            m_header->setUpdatesEnabled(true);
    }
    UpdatesHeld(const UpdatesHeld&) = delete;
    UpdatesHeld& operator=(const UpdatesHeld&) = delete;

private:
    static constexpr int kFewRows = 16;
    QHeaderView* m_header;
};

QString loadedCell(const QJsonObject& object, const QString& key)
{
    QString text = object.value(key).toString();
    if (text.size() > DeviceTable::kMaxLoadedCellChars)
        text.truncate(DeviceTable::kMaxLoadedCellChars);
    return text;
}

} // namespace

DeviceTable::DeviceTable(QTableWidget* table, const QStringList& headerLabels, QObject* parent)
    : QObject(parent), m_table(table), m_headerLabels(headerLabels)
{
    m_renumberTimer.setSingleShot(true);
    m_renumberTimer.setInterval(0);
    connect(&m_renumberTimer, &QTimer::timeout, this, &DeviceTable::renumberSome);
    m_deleteTimer.setSingleShot(true);
    m_deleteTimer.setInterval(0);
    connect(&m_deleteTimer, &QTimer::timeout, this, &DeviceTable::deleteSomeCells);
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(kReleaseAfterMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, [] { releaseFreeMemory(); });
    m_settledTimer.setSingleShot(true);
    m_settledTimer.setInterval(kSettledAfterMs);
    connect(&m_settledTimer, &QTimer::timeout, this, [this] {
        m_rowsSinceSettled = 0;
        releaseFreeMemory();
    });
}

DeviceTable::~DeviceTable() = default;

int DeviceTable::rowCount() const
{
    return m_table->rowCount();
}

// ---- batches -----------------------------------------------------------------------------------

void DeviceTable::beginBatch()
{
    ++m_batchDepth;
}

void DeviceTable::endBatch()
{
    if (m_batchDepth > 0 && --m_batchDepth > 0)
        return;
    flushRemovals();
    flushAdds();
}

// ---- discovered devices ------------------------------------------------------------------------

void DeviceTable::addDevice(const senddata& d)
{
    // A removal gathered earlier goes first, so the rows keep the order of events.
    flushRemovals();
    m_pendingAddIndex.insert(d.mac, m_pendingAdds.size());
    m_pendingAdds.append(d);
    if (m_batchDepth == 0)
        flushAdds();
}

void DeviceTable::updateDevice(const senddata& d)
{
    const auto pending = m_pendingAddIndex.constFind(d.mac);
    if (pending != m_pendingAddIndex.constEnd()) {
        m_pendingAdds[*pending] = d;
        return;
    }
    flushRemovals();
    const int row = m_macRows.value(d.mac, -1);
    if (row >= 0)
        writeRowCells(row, d);
}

void DeviceTable::removeDevice(const QString& mac)
{
    // A device added in this batch gets its row first, so removing it is exact.
    flushAdds();
    m_pendingRemovals.insert(mac);
    if (m_batchDepth == 0)
        flushRemovals();
}

int DeviceTable::rowOf(const QString& mac)
{
    flushRemovals();
    flushAdds();
    return m_macRows.value(mac, -1);
}

bool DeviceTable::isLoadedRow(int row) const
{
    const QTableWidgetItem* mac = m_table->item(row, kMacColumn);
    return mac && mac->data(kLoadedRole).toBool();
}

void DeviceTable::flushAdds()
{
    if (m_pendingAdds.isEmpty())
        return;
    const QVector<senddata> adds = std::move(m_pendingAdds);
    m_pendingAdds.clear();
    m_pendingAddIndex.clear();
    const int first = m_table->rowCount();
    const UpdatesHeld held(m_table, adds.size());
    // One insertion for the whole batch: the view and its header adjust once, not once per row.
    QAbstractItemModel* model = m_table->model();
    QElapsedTimer timer;
    timer.start();
    model->insertRows(first, adds.size());
    const qint64 insertNs = timer.nsecsElapsed();
    {
        // The rows are new and empty, so the view hears of their cells once, as one change, instead
        // of once per cell.
        const QSignalBlocker quiet(model);
        for (int i = 0; i < adds.size(); ++i) {
            const senddata& d = adds.at(i);
            const int row = first + i;
            m_table->setItem(row, kMacColumn, new CentredItem(d.mac));
            writeRowCells(row, d);
            m_macRows.insert(d.mac, row);
        }
    }
    emit model->dataChanged(model->index(first, 0), model->index(first + adds.size() - 1, model->columnCount() - 1));
    // What it cost, for the next estimate; recent batches count most.
    m_insertNs = (m_insertNs + insertNs) / 2;
    if (adds.size() >= kRowsToMeasure)
        m_rowNs = (m_rowNs + (timer.nsecsElapsed() - insertNs) / adds.size()) / 2;
    // Many rows came (a segment answered): what carried them to the table goes back to the system
    // once no new rows have come for a while, never between the turns of a listing.
    m_rowsSinceSettled += size_t(adds.size());
    if (m_rowsSinceSettled >= kRowsWorthReleasing)
        m_settledTimer.start();
}

void DeviceTable::flushRemovals()
{
    if (m_pendingRemovals.isEmpty())
        return;
    const QSet<QString> macs = std::move(m_pendingRemovals);
    m_pendingRemovals.clear();
    std::vector<int> rows;
    rows.reserve(size_t(macs.size()));
    for (const QString& mac : macs) {
        const int row = m_macRows.value(mac, -1);
        if (row >= 0)
            rows.push_back(row);
    }
    removeRows(std::move(rows));
}

void DeviceTable::removeRows(std::vector<int> rows)
{
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Rows that go from the bottom of the table leave every other row where it is: nothing to number
    // again, and only their own index entries go.
    const int total = m_table->rowCount();
    const bool fromBottom = rows.back() == total - 1 && rows.back() - rows.front() + 1 == int(rows.size());
    QStringList bottomMacs;
    if (fromBottom) {
        bottomMacs.reserve(int(rows.size()));
        // The loaded rows among them are known by their places; only the others' cells are read.
        auto loaded = std::lower_bound(m_loadedRows.cbegin(), m_loadedRows.cend(), rows.front());
        for (const int row : rows) {
            if (loaded != m_loadedRows.cend() && *loaded == row) {
                ++loaded;
                continue;
            }
            if (const QTableWidgetItem* cell = m_table->item(row, kMacColumn))
                bottomMacs.append(cell->text());
        }
    }
    const UpdatesHeld held(m_table, int(rows.size()));
    // From the bottom up, a block of adjacent rows at a time.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int first = rows[begin];
        const int count = int(end - begin);
        if (count >= kRowsDeletedLater)
            takeCells(first, count);
        m_table->model()->removeRows(first, count);
        m_shownBegin = afterRemoval(m_shownBegin, first, count);
        m_shownEnd = afterRemoval(m_shownEnd, first, count);
        m_tailBegin = afterRemoval(m_tailBegin, first, count);
        end = begin;
    }
    if (fromBottom) {
        for (const QString& mac : bottomMacs) {
            const auto it = m_macRows.find(mac);
            if (it != m_macRows.end() && *it >= rows.front())
                m_macRows.erase(it);
        }
        while (!m_loadedRows.isEmpty() && m_loadedRows.constLast() >= rows.front())
            m_loadedRows.removeLast();
    } else {
        renumberFrom(rows.front());
        shiftIndex(rows);
    }
    // Many rows at once (a segment fell silent): their memory goes back to the system once the
    // removals are over, not after every slice of them.
    if (rows.size() >= kRowsWorthReleasing)
        m_releaseTimer.start();
}

// Takes the cells of rows about to go out of the table, to be deleted in the turns that follow:
// deleting a /16's cells in the turn that removes their rows held the window for some 35 ms more.
void DeviceTable::takeCells(int first, int count)
{
    // The rows go next; nothing needs to hear of their cells going one by one first.
    const QSignalBlocker quiet(m_table->model());
    const int columns = m_table->columnCount();
    m_leftCells.reserve(m_leftCells.size() + size_t(count) * size_t(columns));
    for (int row = first; row < first + count; ++row) {
        for (int c = 0; c < columns; ++c) {
            if (QTableWidgetItem* cell = m_table->takeItem(row, c))
                m_leftCells.emplace_back(cell);
        }
    }
    m_deleteTimer.start();
}

void DeviceTable::deleteSomeCells()
{
    const size_t now = std::min(m_leftCells.size(), kCellsDeletedPerTurn);
    m_leftCells.erase(m_leftCells.end() - std::ptrdiff_t(now), m_leftCells.end());
    if (!m_leftCells.empty()) {
        m_deleteTimer.start();
        return;
    }
    m_leftCells.shrink_to_fit();
    // Their memory goes back to the system now that it is free.
    releaseFreeMemory();
}

void DeviceTable::writeRowCells(int row, const senddata& d)
{
    // A cell that already holds an item of the right kind gets its value rewritten in place: a
    // device that answers with changed values then costs little, however large the table.
    auto put = [&](int column, const QVariant& value, bool address) {
        QTableWidgetItem* item = itemToChange(row, column);
        const bool reusable = item && (dynamic_cast<MYTablewidgetItem*>(item) != nullptr) == address &&
                              item->data(Qt::EditRole).userType() == value.userType();
        if (!reusable) {
            // Filled before it joins the table, so the view hears of it once.
            item = address ? new MYTablewidgetItem(QString()) : new CentredItem;
            item->setData(Qt::EditRole, value);
            m_table->setItem(row, column, item);
            return;
        }
        item->setData(Qt::EditRole, value);
    };
    put(0, row + 1, false);
    put(1, d.device_name, false);
    put(2, shared(d.model_number), false);
    const bool dhcp = d.ip_mode == QLatin1String("DHCP");
    const QString ipText = ipCellText(d.ip, dhcp);
    const QTableWidgetItem* ipBefore = m_table->item(row, kIpColumn);
    const bool ipSame = ipBefore && ipBefore->data(kAddressRole).isValid() && ipBefore->text() == ipText;
    put(kIpColumn, ipText, true);
    if (!ipSame) {
        // The address and mode as values; the text above is for the eye and the file.
        Ipv4Address address;
        Ipv4Address::parse(d.ip, address);
        QTableWidgetItem* ipCell = m_table->item(row, kIpColumn);
        ipCell->setData(kAddressRole, address.number());
        ipCell->setData(kDhcpRole, dhcp);
    }
    put(5, shared(d.netmask), true);
    put(6, shared(d.gateway), true);
    put(3, shared(d.version + QLatin1Char(' ') + d.version_extra), false);
    if (m_marks.contains(d.mac) || m_twinMarks.contains(d.mac))
        applyMark(row, d.mac);
    if (m_table->editTriggers() != QAbstractItemView::NoEditTriggers)
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QString DeviceTable::shared(const QString& text)
{
    // A cell's text is its own copy otherwise: 65,536 devices of one model hold its name 65,536 times.
    const auto it = m_sharedTexts.constFind(text);
    if (it != m_sharedTexts.constEnd())
        return *it;
    if (m_sharedTexts.size() >= kMaxSharedTexts)
        m_sharedTexts.clear();
    m_sharedTexts.insert(text, text);
    return text;
}

void DeviceTable::renumberFrom(int first)
{
    first = std::max(first, 0);
    const int total = m_table->rowCount();
    if (first >= total)
        return;
    if (total - first <= kRenumberRows || !m_shownKnown) {
        renumberRows(first, total);
        if (m_staleFrom >= first)
            m_staleFrom = std::numeric_limits<int>::max();
        return;
    }
    // Many rows below (a slice of a large table fell silent from its middle): the rows the view shows
    // get their numbers now, the others a slice at a time in the turns that follow.
    renumberRows(std::max(first, m_shownBegin), std::min(m_shownEnd, total));
    renumberRows(std::max(first, m_tailBegin), total);
    m_staleFrom = std::min(m_staleFrom, first);
    m_renumberTimer.start();
}

void DeviceTable::renumberSome()
{
    const int total = m_table->rowCount();
    if (m_staleFrom >= total) {
        // Numbered meanwhile, by a sort, or the rows left have all been numbered.
        m_staleFrom = std::numeric_limits<int>::max();
        return;
    }
    const int end = std::min(total, m_staleFrom + kRenumberRows);
    renumberRows(m_staleFrom, end);
    if (end < total) {
        m_staleFrom = end;
        m_renumberTimer.start();
    } else {
        m_staleFrom = std::numeric_limits<int>::max();
    }
}

void DeviceTable::renumberRows(int first, int end)
{
    if (first >= end)
        return;
    QAbstractItemModel* model = m_table->model();
    const int columns = m_table->columnCount();
    {
        // The view hears of the new numbers once, as one change: a change per row costs the view a
        // look-up of the row's place each.
        const QSignalBlocker quiet(model);
        for (int row = first; row < end; ++row) {
            for (int c = 0; c < columns; ++c) {
                // The rows below a removal or a sort moved, and the model finds a moved cell by
                // searching every cell, at each change of it (rows leaving from the middle of 65,536
                // took seconds): taken out and put back, each is found at once again.
                QTableWidgetItem* item = m_table->takeItem(row, c);
                // The index column always holds the row's number, as a number.
                if (c == 0) {
                    if (item && item->data(Qt::EditRole).userType() == QMetaType::Int) {
                        item->setData(Qt::EditRole, row + 1);
                    } else {
                        QTableWidgetItem* fresh = numberItem(row + 1);
                        if (item)
                            fresh->setFlags(item->flags());
                        delete item;
                        item = fresh;
                    }
                }
                if (item)
                    m_table->setItem(row, c, item);
            }
        }
    }
    emit model->dataChanged(model->index(first, 0), model->index(end - 1, columns - 1));
}

QTableWidgetItem* DeviceTable::itemToChange(int row, int column)
{
    QTableWidgetItem* item = m_table->item(row, column);
    if (item && row >= m_staleFrom) {
        // A row still to be numbered again: the model would search every cell for this one at each
        // change of it; put back in place, it is found at once.
        m_table->takeItem(row, column);
        m_table->setItem(row, column, item);
    }
    return item;
}

void DeviceTable::shiftIndex(const std::vector<int>& removed)
{
    // Each row below a removed one moved up by the number of removed rows above it: worked out from
    // the index itself, without reading a cell (reading every MAC cell below cost more than the
    // removal).
    auto rowAfter = [&removed](int row) {
        const auto above = std::lower_bound(removed.begin(), removed.end(), row);
        return above != removed.end() && *above == row ? -1 : row - int(above - removed.begin());
    };
    for (auto it = m_macRows.begin(); it != m_macRows.end();) {
        const int row = *it < removed.front() ? *it : rowAfter(*it);
        if (row < 0) {
            it = m_macRows.erase(it);
        } else {
            *it = row;
            ++it;
        }
    }
    QList<int> loaded;
    loaded.reserve(m_loadedRows.size());
    for (const int row : qAsConst(m_loadedRows)) {
        const int after = rowAfter(row);
        if (after >= 0)
            loaded.append(after);
    }
    m_loadedRows = std::move(loaded);
}

void DeviceTable::reindex()
{
    m_macRows.clear();
    m_loadedRows.clear();
    m_macRows.reserve(m_table->rowCount());
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* cell = m_table->item(row, kMacColumn);
        if (!cell)
            continue;
        if (cell->data(kLoadedRole).toBool())
            m_loadedRows.append(row);
        else if (!m_macRows.contains(cell->text()))
            m_macRows.insert(cell->text(), row);
    }
}

// ---- loaded rows -------------------------------------------------------------------------------

int DeviceTable::appendLoaded(const QJsonArray& rows, int first, int count)
{
    flushRemovals();
    flushAdds();
    first = std::clamp(first, 0, int(rows.size()));
    const int end = count < 0 ? rows.size() : std::min(rows.size(), first + count);
    QVector<QJsonObject> objects;
    objects.reserve(end - first);
    for (int i = first; i < end; ++i) {
        const QJsonValue element = rows.at(i);
        if (element.isObject())
            objects.append(element.toObject());
    }
    if (objects.isEmpty())
        return 0;
    const int top = m_table->rowCount();
    const UpdatesHeld held(m_table, objects.size());
    m_table->model()->insertRows(top, objects.size());
    const int columns = m_headerLabels.size();
    for (int i = 0; i < objects.size(); ++i) {
        const QJsonObject& object = objects.at(i);
        const int p = top + i;
        QTableWidgetItem* cells[8] = {};
        cells[0] = numberItem(p + 1);
        // The file's keys are the column titles (the translated ones as the catalogue has them).
        for (int c = 1; c < 8 && c < columns; ++c) {
            const QString text = loadedCell(object, c == kMacColumn ? QStringLiteral("MAC") : m_headerLabels.at(c));
            const bool oftenShared = c == 2 || c == 3 || c == 5 || c == 6;
            cells[c] = new CentredItem(oftenShared ? shared(text) : text);
        }
        cells[kMacColumn]->setData(kLoadedRole, true);
        for (int c = 0; c < columns && c < 8; ++c) {
            cells[c]->setFlags(cells[c]->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
            m_table->setItem(p, c, cells[c]);
        }
        m_loadedRows.append(p);
    }
    return objects.size();
}

void DeviceTable::clearLoaded()
{
    flushRemovals();
    flushAdds();
    // Their places are known: no cell is read to find them.
    removeRows(std::vector<int>(m_loadedRows.cbegin(), m_loadedRows.cend()));
    m_loadedRows.clear();
}

// ---- sorting, paging, files --------------------------------------------------------------------

void DeviceTable::sort(int column, bool ascending)
{
    flushRemovals();
    flushAdds();
    const UpdatesHeld held(m_table, m_table->rowCount());
    // Rows still to be numbered are numbered first: the index column may be the one sorted by.
    if (m_staleFrom < m_table->rowCount())
        renumberRows(m_staleFrom, m_table->rowCount());
    m_table->sortItems(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (int c = 0; c < m_table->columnCount(); ++c) {
            QTableWidgetItem* item = m_table->item(row, c);
            if (item && item->textAlignment() != Qt::AlignCenter)
                item->setTextAlignment(Qt::AlignCenter);
        }
    }
    // Hidden rows moved with their items: which rows show is no longer known, so every row is
    // numbered now.
    m_shownKnown = false;
    renumberFrom(0);
    reindex();
}

void DeviceTable::showOnly(int start, int end)
{
    flushRemovals();
    flushAdds();
    const int total = m_table->rowCount();
    start = std::clamp(start, 0, total);
    end = std::clamp(end, start, total);
    auto setShown = [this](int row, bool shown) {
        if (m_table->isRowHidden(row) == shown)
            m_table->setRowHidden(row, !shown);
    };
    // Every row may change when the state is not known; otherwise the old and new page and the tail.
    const int touched =
        !m_shownKnown ? total : (m_shownEnd - m_shownBegin) + (total - std::min(m_tailBegin, total)) + (end - start);
    const UpdatesHeld held(m_table, touched);
    if (!m_shownKnown) {
        for (int row = 0; row < total; ++row)
            setShown(row, row >= start && row < end);
        m_shownKnown = true;
    } else {
        const int tail = std::min(m_tailBegin, total);
        auto inTarget = [&](int row) { return row >= start && row < end; };
        auto wasShown = [&](int row) { return (row >= m_shownBegin && row < m_shownEnd) || row >= tail; };
        for (int row = m_shownBegin; row < std::min(m_shownEnd, total); ++row) {
            if (!inTarget(row))
                setShown(row, false);
        }
        for (int row = std::max(tail, m_shownEnd); row < total; ++row) {
            if (!inTarget(row))
                setShown(row, false);
        }
        for (int row = start; row < end; ++row) {
            if (!wasShown(row))
                setShown(row, true);
        }
    }
    m_shownBegin = start;
    m_shownEnd = end;
    m_tailBegin = total;
    // Rows that come into view before their turn to be numbered get their numbers now.
    renumberRows(std::max(start, m_staleFrom), end);
}

QJsonArray DeviceTable::toJson() const
{
    return jsonOf(m_headerLabels, cells());
}

QVector<QVariant> DeviceTable::cells() const
{
    // The cells' values, not their texts: a copy shares each value's storage and costs no text
    // conversion here, on the window's thread; jsonOf turns them into texts, wherever it runs.
    const int columns = m_headerLabels.size();
    QVector<QVariant> values;
    values.reserve(m_table->rowCount() * columns);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* item = m_table->item(row, c);
            // A row not yet numbered again has its number here all the same.
            if (c == 0 && row >= m_staleFrom && item)
                values.append(QVariant(row + 1));
            else
                values.append(item ? item->data(Qt::DisplayRole) : QVariant());
        }
    }
    return values;
}

namespace {

// Row `row` of the cells as the file keeps it. A fresh object per row: one object reused for every
// row costs quadratic time and memory.
QJsonObject rowObject(const QStringList& headers, const QVector<QVariant>& cells, int row)
{
    QJsonObject object;
    const int first = row * headers.size();
    for (int c = 0; c < headers.size(); ++c)
        object.insert(headers.at(c), cells.at(first + c).toString());
    return object;
}

int rowsOf(const QStringList& headers, const QVector<QVariant>& cells)
{
    return headers.isEmpty() ? 0 : cells.size() / headers.size();
}

} // namespace

QJsonArray DeviceTable::jsonOf(const QStringList& headers, const QVector<QVariant>& cells)
{
    QJsonArray rows;
    for (int row = 0; row < rowsOf(headers, cells); ++row)
        rows.append(rowObject(headers, cells, row));
    return rows;
}

QByteArray DeviceTable::jsonTextOf(const QStringList& headers, const QVector<QVariant>& cells)
{
    return devicelist::textOf(rowsOf(headers, cells), [&](int row) { return rowObject(headers, cells, row); });
}

// ---- address marks -----------------------------------------------------------------------------

void DeviceTable::setMark(QHash<QString, QString>& marks, const QString& mac, const QString& tooltip)
{
    if (tooltip.isEmpty()) {
        if (!marks.remove(mac))
            return;
    } else {
        marks.insert(mac, tooltip);
    }
    // A row still to be added in this batch gets its mark when it is written; a row still to be
    // removed is still where the index says.
    if (m_pendingAddIndex.contains(mac))
        return;
    const int row = m_macRows.value(mac, -1);
    if (row >= 0)
        applyMark(row, mac);
}

void DeviceTable::setAddressMark(const QString& mac, const QString& tooltip)
{
    setMark(m_marks, mac, tooltip);
}

void DeviceTable::setTwoAnswererMark(const QString& mac, const QString& tooltip)
{
    setMark(m_twinMarks, mac, tooltip);
}

QString DeviceTable::macAt(int row) const
{
    const QTableWidgetItem* cell = m_table->item(row, kMacColumn);
    if (!cell || isLoadedRow(row))
        return QString();
    return cell->text();
}

bool DeviceTable::addressOf(int row, Ipv4Address& address) const
{
    const QTableWidgetItem* cell = m_table->item(row, kIpColumn);
    if (!cell || isLoadedRow(row))
        return false;
    const QVariant value = cell->data(kAddressRole);
    if (!value.isValid())
        return false;
    address = Ipv4Address::fromNumber(value.toUInt());
    return true;
}

void DeviceTable::updateAddressMarks(const DeviceRegistry& registry, const std::vector<quint64>& changed,
                                     bool nameAdapters)
{
    // At most this many other MACs are named in a mark: a factory address can be shared by hundreds.
    constexpr int kMarkListsMacs = 8;
    // Device by device, grouped by where each answers now, so every group is read once.
    std::map<std::pair<quint32, quint32>, std::vector<quint64>> byPlace;
    for (const quint64 key : changed) {
        if (key == AddressIndex::kThisComputer)
            continue;
        const device_entry* entry = registry.find(key);
        if (!entry) {
            setAddressMark(macText(macFromKey(key)), QString());
            continue;
        }
        const AddressIndex::Place place = DeviceRegistry::placeOf(*entry);
        byPlace[{place.adapter, place.address.number()}].push_back(key);
    }
    for (const auto& [where, keys] : byPlace) {
        const AddressIndex::Place place{where.first, Ipv4Address::fromNumber(where.second)};
        const std::vector<quint64> users = registry.addresses().usersOf(place);
        // This computer's own address on the adapter is filed among the users, after every device.
        const bool thisComputer = !users.empty() && users.back() == AddressIndex::kThisComputer;
        const int devices = int(users.size()) - (thisComputer ? 1 : 0);
        for (const quint64 key : keys) {
            QStringList lines;
            if (thisComputer)
                lines << tr("Address of this computer on %1: the device and this computer answer with the same "
                            "address")
                             .arg(registry.adapterName(place.adapter));
            if (devices >= 2) {
                QStringList others;
                for (int i = 0; i < devices; ++i) {
                    if (users[size_t(i)] != key && others.size() < kMarkListsMacs)
                        others << macText(macFromKey(users[size_t(i)]));
                }
                const int more = devices - 1 - others.size();
                const QString list = others.join(QStringLiteral(", "));
                const QString who = more > 0 ? tr("%1 and %2 more").arg(list).arg(more) : list;
                lines << (nameAdapters
                              ? tr("Address also used by %1 on %2").arg(who, registry.adapterName(place.adapter))
                              : tr("Address also used by %1").arg(who));
            }
            setAddressMark(macText(macFromKey(key)), lines.join(QLatin1Char('\n')));
        }
    }
}

void DeviceTable::updateTwoAnswererMarks(const DeviceRegistry& registry, const std::vector<quint64>& changed)
{
    for (const quint64 key : changed) {
        const device_entry* entry = registry.find(key);
        const QString mac = macText(macFromKey(key));
        setTwoAnswererMark(mac, entry && DeviceRegistry::hasTwoAnswerers(*entry)
                                    ? tr("Two devices answer as %1: their replies alternate between two sets "
                                         "of values.")
                                          .arg(mac)
                                    : QString());
    }
}

void DeviceTable::applyMark(int row, const QString& mac)
{
    QTableWidgetItem* item = itemToChange(row, kIpColumn);
    if (!item)
        return;
    QStringList lines;
    for (const QHash<QString, QString>* marks : {&m_marks, &m_twinMarks}) {
        const auto it = marks->constFind(mac);
        if (it != marks->constEnd())
            lines << *it;
    }
    if (lines.isEmpty()) {
        item->setData(Qt::DecorationRole, QVariant());
        item->setData(Qt::ToolTipRole, QVariant());
        return;
    }
    static const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    item->setData(Qt::DecorationRole, warning);
    item->setData(Qt::ToolTipRole, lines.join(QLatin1Char('\n')));
}
