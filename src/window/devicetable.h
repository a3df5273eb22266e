// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ipv4address.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <limits>
#include <memory>
#include <vector>

class DeviceRegistry;
class QTableWidget;
class QTableWidgetItem;
struct senddata;

// The rows of the device table and what is known about them: which row shows which discovered
// device (found by the MAC column), which rows came from device-list files, and which rows the view
// shows. The table's cells stay the only copy of what is shown; this class keeps them in order.
//
// Inside a batch (beginBatch .. endBatch) new rows and removals are gathered and applied together:
// one insertion for all new rows, one removal per block of adjacent rows, one renumbering.
class DeviceTable : public QObject {
    Q_OBJECT

public:
    static constexpr int kMacColumn = 7;
    static constexpr int kIpColumn = 4;
    // Marks the MAC cell of a row that came from a device-list file; discovery never finds such a row.
    static constexpr int kLoadedRole = Qt::UserRole + 1;
    // The IP cell of a discovered device keeps its address (Ipv4Address::number) and whether it is in
    // DHCP mode as values beside the text, so nothing reads them back out of the text.
    static constexpr int kAddressRole = Qt::UserRole + 2;
    static constexpr int kDhcpRole = Qt::UserRole + 3;
    // No real cell comes near this; a longer text loaded from a file is cut here.
    static constexpr int kMaxLoadedCellChars = 255;
    // Memory goes back to the system after this many rows: 200 ms after they left, or once no new
    // rows have come for 3 s, longer than a listing waits between its requests.
    static constexpr size_t kRowsWorthReleasing = 1000;
    static constexpr int kReleaseAfterMs = 200;
    static constexpr int kSettledAfterMs = 3000;
    // Batches of at least this many new rows tell what one row costs.
    static constexpr int kRowsToMeasure = 50;
    // Texts that many devices share (model, version, netmask, gateway) are kept once, up to this many
    // different ones; past it the list starts again.
    static constexpr int kMaxSharedTexts = 4096;
    // Rows below a removal are numbered again at once up to this many; beyond it the rows the view
    // shows are numbered at once and the others this many at a time, each in a turn of its own.
    static constexpr int kRenumberRows = 2048;
    // A block of at least this many rows leaving at once (a large file cleared) leaves its cells to
    // be deleted in the turns that follow, this many cells a turn.
    static constexpr int kRowsDeletedLater = 4096;
    static constexpr size_t kCellsDeletedPerTurn = 16384;

    DeviceTable(QTableWidget* table, const QStringList& headerLabels, QObject* parent = nullptr);
    ~DeviceTable() override;

    QTableWidget* widget() const { return m_table; }

    void beginBatch();
    void endBatch();
    // What adding `rows` new rows at once is expected to cost, in ns, from what it lately cost: one
    // insertion (whose cost grows with the rows already hidden) and the cells of each row.
    qint64 expectedAddNs(int rows) const { return rows > 0 ? m_insertNs + rows * m_rowNs : 0; }

    // A device seen for the first time: a row at the end.
    void addDevice(const senddata& d);
    // A device that answered with changed values: columns 0 to 6 of its row are rewritten.
    void updateDevice(const senddata& d);
    // A device that fell silent: its row goes and the rows below are renumbered (the rows the view
    // does not show, beyond kRenumberRows of them, in the turns that follow).
    void removeDevice(const QString& mac);

    // The row of the discovered device with this MAC text, or -1 (loaded rows are never found).
    int rowOf(const QString& mac);
    bool isLoadedRow(int row) const;
    int rowCount() const;

    // Rows from a device-list file, at the end of the table; elements that are not objects add no row.
    // Returns the number of rows added. With `first` and `count`, only those elements of rows.
    int appendLoaded(const QJsonArray& rows, int first = 0, int count = -1);
    // Removes every row that came from a file, wherever it stands now.
    void clearLoaded();
    // Table positions of the loaded rows, in table order.
    QList<int> loadedRows() const { return m_loadedRows; }

    // Sorts the whole table and numbers the rows again (as numbers, so the index column sorts
    // numerically too).
    void sort(int column, bool ascending);

    // Shows exactly rows [start, end) and hides the others, touching only rows whose state changes.
    void showOnly(int start, int end);

    // Every row as the file keeps it: an object per row, keyed by the column titles.
    QJsonArray toJson() const;
    // The same in two steps: the cells' values, row after row, taken quickly here; and the array made
    // of them, which needs no widgets and may be made on another thread.
    QVector<QVariant> cells() const;
    QStringList headerLabels() const { return m_headerLabels; }
    static QJsonArray jsonOf(const QStringList& headers, const QVector<QVariant>& cells);
    // The file's text of them, made a few rows at a time (devicelist::textOf).
    static QByteArray jsonTextOf(const QStringList& headers, const QVector<QVariant>& cells);

    // The MAC text of a discovered device's row; empty for loaded rows and rows out of range.
    QString macAt(int row) const;
    // The address a discovered device's row shows; false for loaded rows and rows without one.
    bool addressOf(int row, Ipv4Address& address) const;

    // A warning mark on the IP cell of a discovered device (empty text: no mark). The mark lives in
    // the icon and tooltip only: the cell's text, the saved file and sorting do not see it.
    void setAddressMark(const QString& mac, const QString& tooltip);
    // The same for a MAC that two devices answer as; a cell with both marks shows both lines.
    void setTwoAnswererMark(const QString& mac, const QString& tooltip);
    // Marks again the devices whose share of an address changed (MAC keys): each device that answers
    // with another device's address on its adapter is marked with the others' MACs (and the adapter,
    // with nameAdapters), every other one is unmarked.
    void updateAddressMarks(const DeviceRegistry& registry, const std::vector<quint64>& changed, bool nameAdapters);
    // Marks or unmarks the devices whose MAC began or stopped to be answered by two devices.
    void updateTwoAnswererMarks(const DeviceRegistry& registry, const std::vector<quint64>& changed);

private:
    void flushAdds();
    void flushRemovals();
    void writeRowCells(int row, const senddata& d);
    void removeRows(std::vector<int> rows);
    void renumberFrom(int row);
    void renumberRows(int first, int end);
    void renumberSome();
    void takeCells(int first, int count);
    void deleteSomeCells();
    QTableWidgetItem* itemToChange(int row, int column);
    void reindex();
    void shiftIndex(const std::vector<int>& removed);
    void setMark(QHash<QString, QString>& marks, const QString& mac, const QString& tooltip);
    void applyMark(int row, const QString& mac);
    QString shared(const QString& text);

    QTableWidget* m_table;
    QStringList m_headerLabels;
    QHash<QString, int> m_macRows; // MAC text -> row of a discovered device
    QList<int> m_loadedRows;
    QHash<QString, QString> m_marks;     // MAC text -> tooltip of its address mark
    QHash<QString, QString> m_twinMarks; // MAC text -> tooltip of its two-answerer mark

    int m_batchDepth = 0;
    QVector<senddata> m_pendingAdds;
    QHash<QString, int> m_pendingAddIndex;
    QSet<QString> m_pendingRemovals;

    // Which rows the view shows, while known: [m_shownBegin, m_shownEnd) as the last showOnly left
    // them, plus every row added since ([m_tailBegin, rowCount)); all others are hidden.
    bool m_shownKnown = true;
    int m_shownBegin = 0;
    int m_shownEnd = 0;
    int m_tailBegin = 0;
    // Rows from here down may still show their old numbers, and the model no longer knows where
    // their cells are; INT_MAX when every row is numbered.
    int m_staleFrom = std::numeric_limits<int>::max();
    QTimer m_renumberTimer;
    // Cells of rows that left, still to be deleted.
    std::vector<std::unique_ptr<QTableWidgetItem>> m_leftCells;
    QTimer m_deleteTimer;
    QTimer m_releaseTimer;
    QTimer m_settledTimer;
    size_t m_rowsSinceSettled = 0;
    QHash<QString, QString> m_sharedTexts;
    qint64 m_insertNs = 1000000;
    qint64 m_rowNs = 10000;
};
