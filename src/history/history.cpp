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
    connect(m_writer, &HistoryWriter::firstSeenLoaded, this, [this](const QHash<QString, QDateTime>& first) {
        // What this run saw before the file answered stays; the file knows the earlier times.
        for (auto it = first.constBegin(); it != first.constEnd(); ++it) {
            const QDateTime known = m_firstSeen.value(it.key());
            if (!known.isValid() || it.value() < known)
                m_firstSeen.insert(it.key(), it.value());
        }
    });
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

QDateTime History::wallTime(qint64 capturedMs) const
{
    // Capture times are on the registry's clock, which only moves forward; the wall clock is read now.
    const qint64 nowMs = m_session ? m_session->registry().now() : capturedMs;
    return QDateTime::currentDateTimeUtc().addMSecs(capturedMs - nowMs);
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
    QVector<HistoryEvent> kept;
    QVector<Sighting> sightings;
    kept.reserve(events.size());
    for (const DeviceEvent& event : events) {
        const QDateTime time = wallTime(event.capturedMs);
        kept.append(historyEventOf(event, time));
        const QString mac = kept.last().mac;
        // When a device appears, comes back or falls silent is a sighting worth writing at once.
        if (event.kind == DeviceEventKind::Appeared || event.kind == DeviceEventKind::Back ||
            event.kind == DeviceEventKind::Silent) {
            const qint64 ms = time.toMSecsSinceEpoch();
            sightings.append(Sighting{mac, event.adapter, ms, ms});
            if (!m_firstSeen.contains(mac))
                m_firstSeen.insert(mac, time);
        }
    }
    post(kept, sightings);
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
    if (!m_session)
        return;
    const DeviceRegistry& registry = m_session->registry();
    QVector<Sighting> sightings;
    sightings.reserve(registry.count());
    for (int i = 0; i < registry.count(); ++i) {
        const device_entry& entry = registry.at(i);
        sightings.append(Sighting{macText(macFromBytes(entry.info.mac)), registry.adapterName(entry.adapter),
                                  wallTime(entry.firstSeenMs).toMSecsSinceEpoch(),
                                  wallTime(entry.capturedMs).toMSecsSinceEpoch()});
    }
    post({}, sightings);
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
