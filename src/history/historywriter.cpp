// SPDX-License-Identifier: GPL-3.0-or-later
#include "historywriter.h"

#include <QDir>
#include <QThread>

#include <limits>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kDayMs = 86'400'000;

// An observation of what a session saw: the device's whole values (and, for a change, its whole values
// before), judged against the file when it is written.
HistoryEvent observationOf(const DeviceEvent& event, qint64 ms)
{
    HistoryEvent h;
    h.time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    h.mac = macText(event.mac);
    h.adapter = event.adapter;
    h.kind = eventKindCode(event.kind);
    h.after = valuesJson(event.after);
    if (event.kind == DeviceEventKind::Changed)
        h.before = valuesJson(event.before());
    if (!event.others.isEmpty())
        h.text = event.others.join(QStringLiteral(", "));
    return h;
}

} // namespace

HistoryWriter::HistoryWriter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<HistoryOptions>("HistoryOptions");
    qRegisterMetaType<HistoryEvent>("HistoryEvent");
    qRegisterMetaType<QVector<HistoryEvent>>("QVector<HistoryEvent>");
    qRegisterMetaType<QVector<Sighting>>("QVector<Sighting>");
    qRegisterMetaType<HistoryFilter>("HistoryFilter");
    qRegisterMetaType<QHash<QString, QDateTime>>("QHash<QString,QDateTime>");
    qRegisterMetaType<QVector<DeviceEvent>>("QVector<DeviceEvent>");
    qRegisterMetaType<QVector<SeenNow>>("QVector<SeenNow>");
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
    HistoryTrouble trouble = HistoryTrouble::None;
    const bool open = m_store->open(options.path, &message, &trouble);
    // A newer file or a foreign layout is left alone for the run; anything else is a pause.
    m_kept = open || (trouble != HistoryTrouble::Newer && trouble != HistoryTrouble::Foreign);
    emit opened(open, message, m_kept);
    if (!open) {
        if (m_kept) {
            m_stopped = true;
            m_stoppedWhy = message;
            m_retry->start(std::max(m_options.retryMs, 10));
        }
        return;
    }
    m_trustedAtOpenMs = m_store->trustedClockMs();
    m_sinceOpen.start();
    emit firstSeenLoaded(m_store->firstSeen());
    prune();
    m_prune->start(std::max(options.pruneEveryMs, 1000));
}

void HistoryWriter::reopen()
{
    QString message;
    HistoryTrouble trouble = HistoryTrouble::None;
    if (!m_store->open(m_options.path, &message, &trouble)) {
        if (trouble == HistoryTrouble::Newer || trouble == HistoryTrouble::Foreign) {
            // Another program replaced the file meanwhile with one that is not ours to write.
            m_kept = false;
            emit stopped(message);
        }
        return;
    }
    if (!message.isEmpty())
        emit notice(message);
    if (!m_sinceOpen.isValid()) {
        m_trustedAtOpenMs = m_store->trustedClockMs();
        m_sinceOpen.start();
        emit firstSeenLoaded(m_store->firstSeen());
        m_prune->start(std::max(m_options.pruneEveryMs, 1000));
    }
}

void HistoryWriter::writeSeen(const QVector<DeviceEvent>& events, qint64 wallOffsetMs)
{
    if (!m_kept)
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
            m_events.append(observationOf(event, ms));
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
    bound();
}

void HistoryWriter::bound()
{
    // Bounded: beyond it the oldest go, counted, and the count is said when writing takes up again.
    if (m_events.size() > m_options.maxBacklog) {
        const int over = m_events.size() - m_options.maxBacklog;
        m_events.remove(0, over);
        m_lost += over;
        m_lostInRun += over;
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
    if (waiting() + m_sightings.size() >= kFlushAtOnce || m_firstPending.elapsed() >= kGatherAtMostMs)
        flush();
    else
        m_gather->start();
}

void HistoryWriter::write(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings)
{
    if (!m_kept)
        return;
    m_events += events;
    m_sightings += sightings;
    bound();
    schedule();
}

bool HistoryWriter::writeNow(const HistoryEvent& event)
{
    if (!m_kept)
        return false;
    m_events.append(event);
    bound();
    if (m_retry->isActive())
        return false;
    flush();
    return !m_stopped && !m_retry->isActive() && m_store->isOpen();
}

void HistoryWriter::writeSightings(const QVector<SeenNow>& devices)
{
    QVector<Sighting> sightings;
    sightings.reserve(devices.size());
    for (const SeenNow& device : devices)
        sightings.append(Sighting{macText(macFromKey(device.mac)), device.adapter, device.firstMs, device.lastMs});
    write({}, sightings);
}

void HistoryWriter::flush()
{
    if (!m_kept)
        return;
    if (m_gather)
        m_gather->stop();
    m_firstPending.invalidate();
    if (!m_store->isOpen()) {
        reopen();
        if (!m_store->isOpen()) {
            takeSeen(std::numeric_limits<int>::max());
            if (m_kept)
                m_retry->start(std::max(m_options.retryMs, 10));
            return;
        }
        // The file is back: even with nothing waiting, history goes on, and says so.
        if (waiting() == 0 && m_sightings.isEmpty() && m_stopped) {
            m_stopped = false;
            emit resumed(
                HistoryText::tr("History taken up again in %1.").arg(QDir::toNativeSeparators(m_options.path)));
            return;
        }
    }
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

void HistoryWriter::stop(HistoryTrouble trouble, const QString& error)
{
    // A file found damaged on the way is closed: opening it again proves it and moves it aside.
    if (trouble == HistoryTrouble::Damaged)
        m_store->close();
    if (!m_stopped) {
        m_stopped = true;
        const QString path = QDir::toNativeSeparators(m_options.path);
        m_stoppedWhy = trouble == HistoryTrouble::Full
                           ? HistoryText::tr("History is paused: the disk of %1 is full (%2). Quillscope goes on, "
                                             "keeps up to %3 events in memory, and writes them once there is room.")
                                 .arg(path, error)
                                 .arg(m_options.maxBacklog)
                           : HistoryText::tr("History is paused: %1 cannot be written now (%2). Quillscope goes on, "
                                             "keeps up to %3 events in memory, and tries again.")
                                 .arg(path, error)
                                 .arg(m_options.maxBacklog);
        emit stopped(m_stoppedWhy);
    }
    m_retry->start(std::max(m_options.retryMs, 10));
}

bool HistoryWriter::writeIsolating(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings, int& done)
{
    done = 0;
    const HistoryStore::Written result = m_store->write(events, sightings);
    if (result.ok) {
        done = events.size();
        emit written(result.events.size());
        return true;
    }
    if (result.trouble != HistoryTrouble::Rejected) {
        stop(result.trouble, result.error);
        return false;
    }
    // The file refused what was written, not the write: halves are tried apart, and a single event
    // that is still refused is set apart, counted and said, so the rest is written.
    if (events.isEmpty()) {
        // Only sightings, refused: they are set apart too (a later one says the same again).
        emit notice(
            HistoryText::tr("History left out %n sighting(s) the file refused (%1).", nullptr, int(sightings.size()))
                .arg(result.error));
        return true;
    }
    if (events.size() == 1) {
        m_setApart += 1;
        m_setApartWhy = HistoryText::tr("the file refused them: %1").arg(result.error);
        emit notice(
            HistoryText::tr("History left out %n event(s) the file refused (%1); the others are written.", nullptr, 1)
                .arg(result.error));
        done = 1;
        int none = 0;
        return sightings.isEmpty() || writeIsolating({}, sightings, none);
    }
    const int half = events.size() / 2;
    int first = 0;
    const bool firstWritten = writeIsolating(events.mid(0, half), {}, first);
    done = first;
    if (!firstWritten)
        return false;
    int second = 0;
    const bool secondWritten = writeIsolating(events.mid(half), sightings, second);
    done = half + second;
    return secondWritten;
}

bool HistoryWriter::writeTaken()
{
    if (!m_kept || (m_events.isEmpty() && m_sightings.isEmpty()))
        return true;
    const int count = m_events.size();
    const QVector<HistoryEvent> events = std::move(m_events);
    const QVector<Sighting> sightings = std::move(m_sightings);
    // Emptied to no capacity: a clear() would keep a burst's worth of memory for the whole run.
    m_events = {};
    m_sightings = {};
    int done = 0;
    if (!writeIsolating(events, sightings, done)) {
        // What was not written waits again, in its order, before what came meanwhile.
        m_events = events.mid(done) + m_events;
        m_sightings = sightings + m_sightings;
        m_keptWhileStopped = m_events.size();
        bound();
        return false;
    }
    if (m_stopped) {
        m_stopped = false;
        QString text = HistoryText::tr("History taken up again in %1: %n event(s) kept meanwhile are written.", nullptr,
                                       int(std::min<qint64>(std::max<qint64>(m_keptWhileStopped, count), INT_MAX)))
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

void HistoryWriter::prune()
{
    if (!m_kept || m_stopped || !m_store->isOpen())
        return;
    // Age is the clock's word only as far as this process has seen time pass since the last time a
    // run trusted its clock (a day's slack), and the file remembers that time: a clock set far ahead
    // deletes nothing it should not, in this run or the next.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 trusted = now;
    if (m_trustedAtOpenMs > 0) {
        const qint64 plausible = m_trustedAtOpenMs + m_sinceOpen.elapsed() + kDayMs;
        if (now > plausible) {
            trusted = plausible - kDayMs;
            if (!m_toldClockAhead) {
                m_toldClockAhead = true;
                emit notice(HistoryText::tr("History deletes no events by age for now: the clock reads %1, more than a "
                                            "day past the last time %2 was written by a clock it could trust (%3).")
                                .arg(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate),
                                     QDir::toNativeSeparators(m_options.path),
                                     QDateTime::fromMSecsSinceEpoch(m_trustedAtOpenMs, Qt::UTC).toString(Qt::ISODate)));
            }
        }
    }
    m_store->noteTrustedClock(trusted);
    m_store->prune(QDateTime::fromMSecsSinceEpoch(trusted - qint64(m_options.keepDays) * kDayMs, Qt::UTC),
                   m_options.keepEvents);
}

void HistoryWriter::query(int ticket, const HistoryFilter& filter)
{
    // Whatever waits is written first, so a query sees every event recorded before it.
    flush();
    emit answered(ticket, m_store && m_store->isOpen() ? m_store->query(filter) : QVector<HistoryEvent>());
}

void HistoryWriter::finish(int waitMs)
{
    if (m_prune)
        m_prune->stop();
    if (m_retry)
        m_retry->stop();
    QElapsedTimer waited;
    waited.start();
    if (m_kept) {
        flush();
        // While the file cannot take what waits, it is tried again for the time given.
        while ((waiting() > 0 || !m_sightings.isEmpty()) && waited.elapsed() < waitMs) {
            QThread::msleep(ulong(std::min<qint64>(std::max(m_options.retryMs, 10), waitMs - waited.elapsed())));
            if (m_retry)
                m_retry->stop();
            flush();
        }
        if (m_retry)
            m_retry->stop();
    }
    // Whatever the run could not keep counts, also what was lost or refused while writing went on.
    const qint64 waitingNow = m_kept ? waiting() : 0;
    const qint64 unwritten = waitingNow + m_lostInRun + m_setApart;
    const QString why = waitingNow > 0 || m_lostInRun > 0 ? m_stoppedWhy : m_setApartWhy;
    emit ended(unwritten, unwritten > 0 ? why : QString());
    delete m_store;
    m_store = nullptr;
    m_kept = false;
}
