// SPDX-License-Identifier: GPL-3.0-or-later
#include "listloader.h"

#include "devicetable.h"
#include "jsonfile.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

// Brings a device-list file into the table, either in one call or through a thread and a
// zero-interval timer. For a large file the thread's queued call runs parsed on this object's
// thread, takeParsed moves the result over, and addSlice repeats until done reports the end. The
// thread writes only the two m_parsed fields, which other code touches only after joining it.
// Raising the generation lets cancel return without waiting for the read.
ListLoader::ListLoader(DeviceTable* table, QObject* parent) : QObject(parent), m_table(table)
{
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &ListLoader::addSlice);
}

// Destroying a joinable std::thread would end the program.
ListLoader::~ListLoader()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ListLoader::load(const QString& path)
{
    finish();
    // A file whose load was cancelled may still be being read.
    dropCancelled();
    // A file too large to be a device list is refused at once, unread.
    const qint64 size = QFileInfo(path).size();
    if (size < kInBackgroundBytes || size > jsonfile::kMaxFileBytes) {
        QString message;
        const QJsonArray rows = jsonfile::loadFrom(path, &message);
        if (!rows.isEmpty() && m_table->appendLoaded(rows) > 0)
            emit rowsAdded();
        emit loaded(message);
        return;
    }
    m_going = true;
    const quint64 generation = ++m_generation;
    // The calls to finish and dropCancelled above leave no joinable thread, which this assignment
    // requires.
    m_thread = std::thread([this, path, generation] {
        m_parsedRows = jsonfile::loadFrom(path, &m_parsedMessage);
        QMetaObject::invokeMethod(
            this, [this, generation] { parsed(generation); }, Qt::QueuedConnection);
    });
}

void ListLoader::finish()
{
    if (!m_going)
        return;
    m_slice.stop();
    if (m_thread.joinable())
        takeParsed();
    if (m_next < m_rows.size() && m_table->appendLoaded(m_rows, m_next) > 0)
        emit rowsAdded();
    done();
}

void ListLoader::cancel()
{
    if (!m_going)
        return;
    // What the thread still reads is dropped when it arrives.
    ++m_generation;
    m_going = false;
    m_slice.stop();
    m_rows = QJsonArray();
    m_next = 0;
    m_message.clear();
}

void ListLoader::parsed(quint64 generation)
{
    // If a newer load is already going, dropCancelled sees m_going and leaves its thread alone.
    if (generation != m_generation) {
        dropCancelled();
        return;
    }
    // finish() took it already.
    if (!m_thread.joinable())
        return;
    takeParsed();
    addSlice();
}

void ListLoader::dropCancelled()
{
    if (m_going || !m_thread.joinable())
        return;
    m_thread.join();
    m_parsedRows = QJsonArray();
    m_parsedMessage.clear();
}

void ListLoader::takeParsed()
{
    m_thread.join();
    m_rows = std::exchange(m_parsedRows, QJsonArray());
    m_message = std::exchange(m_parsedMessage, QString());
    m_next = 0;
}

void ListLoader::addSlice()
{
    const int from = m_next;
    // With 5000 rows and slices of 2000, the turns add 2000, 2000 and 1000. The sum is 64-bit so a
    // huge slice size cannot overflow.
    m_next = int(std::min<qint64>(m_rows.size(), qint64(m_next) + m_rowsPerSlice));
    if (m_next > from && m_table->appendLoaded(m_rows, from, m_next - from) > 0)
        emit rowsAdded();
    if (m_next < m_rows.size())
        m_slice.start();
    else
        done();
}

// State is cleared before the signal, so a handler may start another load.
void ListLoader::done()
{
    m_going = false;
    m_rows = QJsonArray();
    m_next = 0;
    emit loaded(std::exchange(m_message, QString()));
}
