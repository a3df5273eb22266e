// SPDX-License-Identifier: GPL-3.0-or-later
#include "history.h"

#include "devicesession.h"

History::History(const HistoryOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_user(currentUser()), m_host(currentHost())
{
    m_writer = new HistoryWriter;
    m_writer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_writer, &HistoryWriter::opened, this, [this](bool writable, const QString& message) {
        m_writable = writable;
        if (!message.isEmpty())
            emit said(message);
    });
    // Shared, not copied: a file of many devices costs the window nothing here.
    connect(m_writer, &HistoryWriter::firstSeenLoaded, this,
            [this](const QHash<QString, QDateTime>& first) { m_firstSeen = first; });
    connect(m_writer, &HistoryWriter::stopped, this, &History::said);
    connect(m_writer, &HistoryWriter::resumed, this, &History::said);
    connect(m_writer, &HistoryWriter::written, this, &History::written);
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
    connect(&session, &DeviceSession::commandStarted, this, &History::onCommandStarted);
    connect(&session, &DeviceSession::commandSettled, this, &History::onCommandSettled);
    m_sightings.start();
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

void History::onCommandStarted(const CommandOutcome& outcome)
{
    m_sentAt[outcome.id] = QDateTime::currentDateTimeUtc();
}

void History::onCommandSettled(const CommandOutcome& outcome)
{
    const auto sent = m_sentAt.find(outcome.id);
    const QDateTime at = sent != m_sentAt.end() ? sent->second : QDateTime::currentDateTimeUtc();
    if (sent != m_sentAt.end())
        m_sentAt.erase(sent);
    HistoryEvent event = historyEventOf(outcome, at, m_user, m_host);
    if (event.face.isEmpty())
        event.face = m_face;
    if (m_session) {
        if (const device_entry* entry = m_session->registry().find(outcome.mac))
            event.adapter = m_session->registry().adapterName(entry->adapter);
    }
    post({event}, {});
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

void History::finish()
{
    if (m_finished)
        return;
    m_sightings.stop();
    // The last sightings of every device that answers, and what waits, go before the file closes.
    writeSightings();
    m_finished = true;
    QMetaObject::invokeMethod(m_writer, "finish", Qt::QueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
