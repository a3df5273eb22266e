// SPDX-License-Identifier: GPL-3.0-or-later
#include "history.h"

#include "changeplan.h"
#include "devicesession.h"

#include <QUuid>

History::History(const HistoryOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_user(currentUser()), m_host(currentHost())
{
    m_writer = new HistoryWriter;
    m_writer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_writer, &HistoryWriter::opened, this, [this](bool, const QString& message, bool kept) {
        // Paused (a full disk, a file out of reach) is still kept: what comes waits for the file.
        m_writable = kept;
        if (!message.isEmpty())
            emit said(message);
    });
    // Shared, not copied: a file of many devices costs the window nothing here.
    connect(m_writer, &HistoryWriter::firstSeenLoaded, this,
            [this](const QHash<QString, QDateTime>& first) { m_firstSeen = first; });
    connect(m_writer, &HistoryWriter::stopped, this, &History::said);
    connect(m_writer, &HistoryWriter::resumed, this, &History::said);
    connect(m_writer, &HistoryWriter::notice, this, &History::said);
    connect(m_writer, &HistoryWriter::written, this, &History::written);
    // Told in the writer's thread as it ends, and read here once it has.
    connect(
        m_writer, &HistoryWriter::ended, this,
        [this](qint64 unwritten, const QString& why) {
            m_ending = Ending{unwritten, why};
        },
        Qt::DirectConnection);
    connect(m_writer, &HistoryWriter::answered, this, [this](int ticket, const QVector<HistoryEvent>& events) {
        const auto it = m_requests.find(ticket);
        if (it == m_requests.end())
            return;
        auto [context, done] = std::move(it->second);
        m_requests.erase(it);
        if (context)
            done(events);
    });
    m_thread.start();
    QMetaObject::invokeMethod(m_writer, "open", Qt::QueuedConnection, Q_ARG(HistoryOptions, options));
    m_sightings.setInterval(kSightingsEveryMs);
    connect(&m_sightings, &QTimer::timeout, this, &History::writeSightings);
}

History::~History()
{
    finish();
}

void History::attach(DeviceSession& session, const QString& face)
{
    m_session = &session;
    m_face = face;
    session.wantEvents();
    connect(&session, &DeviceSession::deviceEvents, this, &History::onEvents);
    connect(&session, &DeviceSession::commandSending, this, &History::onCommandSending);
    connect(&session, &DeviceSession::commandNotSent, this, &History::onCommandNotSent);
    connect(&session, &DeviceSession::commandSettled, this, &History::onCommandSettled);
    m_sightings.start();
    snapshot();
}

void History::snapshot()
{
    // History taken up while devices answer (kept again after a while off): each is judged against
    // the file now, so an address changed meanwhile is one change with the file's own before.
    const DeviceRegistry& registry = m_session->registry();
    QVector<DeviceEvent> present;
    present.reserve(registry.count());
    for (int i = 0; i < registry.count(); ++i) {
        const device_entry& entry = registry.at(i);
        DeviceEvent event;
        event.kind = DeviceEventKind::Appeared;
        event.mac = macFromBytes(entry.info.mac);
        event.adapter = registry.adapterName(entry.adapter);
        event.after = valuesOf(entry.info);
        event.capturedMs = entry.capturedMs;
        present.append(event);
    }
    if (!present.isEmpty())
        onEvents(present);
}

qint64 History::wallOffsetMs() const
{
    // Capture times are on the registry's clock, which only moves forward; the wall clock is read now.
    return QDateTime::currentMSecsSinceEpoch() - (m_session ? m_session->registry().now() : 0);
}

void History::post(const QVector<HistoryEvent>& events, const QVector<Sighting>& sightings)
{
    if (m_finished || !m_writable || (events.isEmpty() && sightings.isEmpty()))
        return;
    QMetaObject::invokeMethod(m_writer, "write", Qt::QueuedConnection, Q_ARG(QVector<HistoryEvent>, events),
                              Q_ARG(QVector<Sighting>, sightings));
}

void History::onEvents(const QVector<DeviceEvent>& events)
{
    // The events go as they are (shared, not copied); the writer's thread turns them into rows.
    if (m_finished || !m_writable || events.isEmpty())
        return;
    QMetaObject::invokeMethod(m_writer, "writeSeen", Qt::QueuedConnection, Q_ARG(QVector<DeviceEvent>, events),
                              Q_ARG(qint64, wallOffsetMs()));
}

HistoryEvent History::commandRecord(const CommandOutcome& outcome, const QString& reason, const QString& text) const
{
    const auto pending = m_pending.find(outcome.id);
    const QDateTime at = pending != m_pending.end() ? pending->second.sentAt : QDateTime::currentDateTimeUtc();
    HistoryEvent event = historyEventOf(outcome, at, m_user, m_host);
    if (!reason.isEmpty()) {
        event.reason = reason;
        event.text = text;
    }
    if (event.face.isEmpty())
        event.face = m_face;
    if (pending != m_pending.end()) {
        event.adapter = pending->second.adapter;
        event.commandKey = pending->second.key;
    }
    return event;
}

bool History::writeCommand(const HistoryEvent& event, bool wait)
{
    if (m_finished || !m_writable)
        return false;
    if (!wait)
        return QMetaObject::invokeMethod(m_writer, "writeNow", Qt::QueuedConnection, Q_ARG(HistoryEvent, event));
    bool written = false;
    QMetaObject::invokeMethod(m_writer, "writeNow", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, written),
                              Q_ARG(HistoryEvent, event));
    return written;
}

void History::onCommandSending(const CommandOutcome& outcome)
{
    Pending pending;
    pending.sentAt = QDateTime::currentDateTimeUtc();
    pending.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pending.outcome = outcome;
    // The adapter it goes out on, while the device still answers there.
    if (m_session) {
        if (const device_entry* entry = m_session->registry().find(outcome.mac))
            pending.adapter = m_session->registry().adapterName(entry->adapter);
    }
    m_pending[outcome.id] = pending;
    const bool written = writeCommand(
        commandRecord(outcome, reasonCode(RowReason::Waiting), HistoryText::tr("sent; how it ends is not known yet")),
        m_waitForCommandRecords);
    // Where the record must come first, a command history cannot record now does not go out: an
    // audit trail with a change and no command would not say who made it.
    if (m_waitForCommandRecords && !written && m_writable && !m_finished && m_session)
        m_session->registry().commands().forbid(
            outcome.id, HistoryText::tr("history cannot record this command before it goes out, so nothing was sent "
                                        "(--no-history sends it without a record)"));
}

void History::onCommandNotSent(const CommandOutcome& outcome)
{
    writeCommand(commandRecord(outcome, reasonCode(RowReason::Failed), HistoryText::tr("the frame did not go out")),
                 false);
    m_pending.erase(outcome.id);
}

void History::onCommandSettled(const CommandOutcome& outcome)
{
    writeCommand(commandRecord(outcome, QString(), QString()), false);
    m_pending.erase(outcome.id);
}

void History::writeSightings()
{
    if (!m_session || m_finished || !m_writable)
        return;
    const DeviceRegistry& registry = m_session->registry();
    const qint64 offset = wallOffsetMs();
    QVector<SeenNow> devices;
    devices.reserve(registry.count());
    QStringList adapters;
    for (int i = 0; i < registry.count(); ++i) {
        const device_entry& entry = registry.at(i);
        const int a = int(entry.adapter);
        while (adapters.size() <= a)
            adapters << registry.adapterName(quint32(adapters.size()));
        devices.append(
            SeenNow{macKey(entry.info.mac), adapters.at(a), entry.firstSeenMs + offset, entry.capturedMs + offset});
    }
    QMetaObject::invokeMethod(m_writer, "writeSightings", Qt::QueuedConnection, Q_ARG(QVector<SeenNow>, devices));
}

void History::request(const HistoryFilter& filter, QObject* context,
                      std::function<void(const QVector<HistoryEvent>&)> done)
{
    if (m_finished || !m_writable) {
        done({});
        return;
    }
    const int ticket = m_nextTicket++;
    m_requests.emplace(ticket, std::make_pair(QPointer<QObject>(context), std::move(done)));
    QMetaObject::invokeMethod(m_writer, "query", Qt::QueuedConnection, Q_ARG(int, ticket),
                              Q_ARG(HistoryFilter, filter));
}

History::Ending History::finish(int waitMs)
{
    if (m_finished)
        return m_ending;
    m_sightings.stop();
    // A command sent and not yet ended ends with the program: recorded as interrupted.
    for (const auto& [id, pending] : m_pending)
        writeCommand(commandRecord(pending.outcome, reasonCode(RowReason::Interrupted),
                                   HistoryText::tr("the program ended before the device's replies told how it ended")),
                     false);
    m_pending.clear();
    // The last sightings of every device that answers, and what waits, go before the file closes.
    writeSightings();
    m_finished = true;
    // Waited for: the thread's loop, told to quit before it took what was posted, would drop it all
    // (the writes and the finish alike) and the run would end saying nothing was lost.
    QMetaObject::invokeMethod(m_writer, "finish", Qt::BlockingQueuedConnection, Q_ARG(int, waitMs));
    m_thread.quit();
    m_thread.wait();
    return m_ending;
}
