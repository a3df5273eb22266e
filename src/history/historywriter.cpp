// SPDX-License-Identifier: GPL-3.0-or-later
#include "historywriter.h"

#include <QDir>

#include <limits>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

HistoryWriter::HistoryWriter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<HistoryOptions>("HistoryOptions");
    qRegisterMetaType<QVector<HistoryEvent>>("QVector<HistoryEvent>");
    qRegisterMetaType<QVector<Sighting>>("QVector<Sighting>");
    qRegisterMetaType<HistoryFilter>("HistoryFilter");
    qRegisterMetaType<QHash<QString, QDateTime>>("QHash<QString,QDateTime>");
    qRegisterMetaType<QVector<DeviceEvent>>("QVector<DeviceEvent>");
    qRegisterMetaType<QVector<SeenNow>>("QVector<SeenNow>");
}

void HistoryWriter::writeSeen(const QVector<DeviceEvent>& events, qint64 wallOffsetMs)
{
    if (!m_writable)
        return;
    // Kept as they came (shared with the session, not copied) and turned into rows when written.
    m_seen.append(qMakePair(events, wallOffsetMs));
    m_seenCount += events.size();
    schedule();
}

void HistoryWriter::takeSeen(int most)
{
    int taken = 0;
    while (!m_seen.isEmpty() && taken < most) {
        const QVector<DeviceEvent>& events = m_seen.first().first;
        const qint64 wallOffsetMs = m_seen.first().second;
        for (; m_seenNext < events.size() && taken < most; ++m_seenNext, ++taken) {
            const DeviceEvent& event = events.at(m_seenNext);
            const qint64 ms = event.capturedMs + wallOffsetMs;
            m_events.append(historyEventOf(event, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)));
            // When a device appears, comes back or falls silent is a sighting worth writing at once.
            if (event.kind == DeviceEventKind::Appeared || event.kind == DeviceEventKind::Back ||
                event.kind == DeviceEventKind::Silent)
                m_sightings.append(Sighting{m_events.last().mac, event.adapter, ms, ms});
        }
        if (m_seenNext >= events.size()) {
            m_seen.removeFirst();
            m_seenNext = 0;
        }
    }
    m_seenCount = m_seen.isEmpty() ? 0 : m_seenCount - taken;
    if (m_seen.isEmpty())
        m_seen = {};
    // Bounded: beyond it the oldest go, counted, and the count is said when writing takes up again.
    if (m_events.size() > m_options.maxBacklog) {
        const int over = m_events.size() - m_options.maxBacklog;
        m_events.remove(0, over);
        m_lost += over;
    }
    if (m_sightings.size() > m_options.maxBacklog)
        m_sightings.remove(0, m_sightings.size() - m_options.maxBacklog);
}

void HistoryWriter::schedule()
{
    // While stopped, the retry takes what came meanwhile along.
    if (m_retry->isActive())
        return;
    // A burst (a segment listing, a segment falling silent) is written once it pauses, in one
    // transaction, so writing does not compete with the capture; a long burst still goes every few
    // seconds, and a large one at once.
    if (!m_firstPending.isValid())
        m_firstPending.start();
    if (m_seenCount + m_events.size() + m_sightings.size() >= kFlushAtOnce ||
        m_firstPending.elapsed() >= kGatherAtMostMs)
        flush();
    else
        m_gather->start();
}

void HistoryWriter::writeSightings(const QVector<SeenNow>& devices)
{
    QVector<Sighting> sightings;
    sightings.reserve(devices.size());
    for (const SeenNow& device : devices)
        sightings.append(Sighting{macText(macFromKey(device.mac)), device.adapter, device.firstMs, device.lastMs});
    write({}, sightings);
}

HistoryWriter::~HistoryWriter()
{
    delete m_store;
}

void HistoryWriter::open(const HistoryOptions& options)
{
    m_options = options;
#ifdef Q_OS_LINUX
    // Writing history may wait while the capture and the window are busy: this thread yields to them.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
#endif
    // Made here, in the writer's thread: a database connection belongs to the thread that opens it.
    m_store = new HistoryStore;
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &HistoryWriter::flush);
    m_gather = new QTimer(this);
    m_gather->setSingleShot(true);
    m_gather->setInterval(kGatherMs);
    connect(m_gather, &QTimer::timeout, this, &HistoryWriter::flush);
    m_prune = new QTimer(this);
    connect(m_prune, &QTimer::timeout, this, &HistoryWriter::prune);
    QString message;
    m_writable = m_store->open(options.path, &message);
    emit opened(m_writable, message);
    if (!m_writable)
        return;
    emit firstSeenLoaded(m_store->firstSeen());
    m_known.load(*m_store);
    prune();
    m_prune->start(std::max(options.pruneEveryMs, 1000));
}

void HistoryWriter::write(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings)
{
    if (!m_writable)
        return;
    m_events += events;
    m_sightings += sightings;
    schedule();
}

void HistoryWriter::flush()
{
    if (m_gather)
        m_gather->stop();
    m_firstPending.invalidate();
    // A burst is turned into rows and written a part at a time, each part in a transaction of its
    // own: what waits as rows never exceeds a part, so this thread's memory stays small however
    // large the burst.
    do {
        takeSeen(kRowsPerWrite);
        if (!writeTaken()) {
            // Stopped: everything waits as rows, within the backlog's bound, for the next try.
            takeSeen(std::numeric_limits<int>::max());
            return;
        }
    } while (m_seenCount > 0);
}

bool HistoryWriter::writeTaken()
{
    if (!m_writable || (m_events.isEmpty() && m_sightings.isEmpty()))
        return true;
    // A device the file knew before this run is back, not new, on the adapter it was last seen on.
    for (HistoryEvent& event : m_events) {
        if (event.kind == QLatin1String("appeared")) {
            if (m_known.knows(event.mac, event.adapter))
                event.kind = QStringLiteral("back");
        }
    }
    QString error;
    bool full = false;
    const int count = m_events.size();
    if (m_store->write(m_events, m_sightings, &error, &full)) {
        for (const Sighting& sighting : m_sightings)
            m_known.note(sighting.mac, sighting.adapter);
        // Emptied to no capacity: a clear() would keep a burst's worth of memory for the whole run.
        m_events = {};
        m_sightings = {};
        emit written(count);
        if (m_stopped) {
            m_stopped = false;
            QString text = HistoryText::tr("History taken up again in %1: %n event(s) kept meanwhile are written.",
                                           nullptr, int(std::min<qint64>(m_keptWhileStopped + count, INT_MAX)))
                               .arg(QDir::toNativeSeparators(m_options.path));
            if (m_lost > 0)
                text += QLatin1Char(' ') +
                        HistoryText::tr("%n older event(s) did not fit in memory and are lost.", nullptr, int(m_lost));
            m_lost = 0;
            m_keptWhileStopped = 0;
            emit resumed(text);
        }
        return true;
    }
    if (!m_stopped) {
        m_stopped = true;
        emit stopped(full ? HistoryText::tr("History stopped: the disk of %1 is full (%2). Quillscope goes on, keeps "
                                            "the events in memory, and writes them once there is room.")
                                .arg(QDir::toNativeSeparators(m_options.path), error)
                          : HistoryText::tr("History stopped: %1 cannot be written (%2). Quillscope goes on, keeps the "
                                            "events in memory, and tries again.")
                                .arg(QDir::toNativeSeparators(m_options.path), error));
    }
    m_retry->start(std::max(m_options.retryMs, 10));
    return false;
}

void HistoryWriter::prune()
{
    if (!m_writable || m_stopped)
        return;
    m_store->prune(QDateTime::currentDateTimeUtc().addDays(-m_options.keepDays), m_options.keepEvents);
}

void HistoryWriter::query(int ticket, const HistoryFilter& filter)
{
    // Whatever waits is written first, so a query sees every event recorded before it.
    flush();
    emit answered(ticket, m_writable ? m_store->query(filter) : QVector<HistoryEvent>());
}

void HistoryWriter::finish()
{
    if (m_retry)
        m_retry->stop();
    if (m_prune)
        m_prune->stop();
    flush();
    delete m_store;
    m_store = nullptr;
    m_writable = false;
}
