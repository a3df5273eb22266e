// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicesession.h"

#include "captureadvice.h"
#include "monotonicclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

DeviceSession::DeviceSession(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<DeviceEvent>("DeviceEvent");
    qRegisterMetaType<QVector<DeviceEvent>>("QVector<DeviceEvent>");
    m_engine = new UDPpacket;
    m_engine->moveToThread(&m_thread);
    m_intake.setSingleShot(true);
    connect(&m_intake, &QTimer::timeout, this, &DeviceSession::takeBatch);
    // The next slice of a long batch, or of a segment's silence, runs from a timer rather than a
    // posted call: posted calls run back to back, a timer lets the window have its turn first.
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, [this] { workSlice(false); });
    m_dropMore.setSingleShot(true);
    m_dropMore.setInterval(0);
    connect(&m_dropMore, &QTimer::timeout, this, &DeviceSession::watchTick);
    m_confirm.setInterval(kConfirmTickMs);
    connect(&m_confirm, &QTimer::timeout, this, &DeviceSession::judgeDeadlines);
    m_watch.setInterval(DeviceRegistry::kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &DeviceSession::watchTick);
    connect(&m_registry.commands(), &CommandTracker::sending, this, &DeviceSession::commandSending);
    connect(&m_registry.commands(), &CommandTracker::unsent, this, &DeviceSession::commandNotSent);
    connect(&m_registry.commands(), &CommandTracker::settled, this, &DeviceSession::commandSettled);
    // Whoever sent it, a command's deadline is watched.
    connect(&m_registry.commands(), &CommandTracker::started, this, [this](const CommandOutcome& outcome) {
        if (!m_confirm.isActive())
            m_confirm.start();
        emit commandStarted(outcome);
    });
    // Everything the engine reports is connected before it starts, so not even its first reply or
    // its first word about capture can go unheard.
    connect(m_engine, &UDPpacket::repliesWaiting, this, &DeviceSession::scheduleIntake, Qt::QueuedConnection);
    connect(m_engine, &UDPpacket::captureProblem, this,
            [this](UDPpacket::CaptureProblem problem, const QString& detail) {
                if (problem == UDPpacket::CaptureProblem::NoAdapterAddress) {
                    m_problem = CaptureAdvice::noAddress();
                    emit captureProblemFound(m_problem, m_problem);
                    return;
                }
                m_problem = CaptureAdvice::noCaptureDetails(QCoreApplication::applicationFilePath(), detail);
                emit captureProblemFound(CaptureAdvice::noCapture(), m_problem);
            });
}

DeviceSession::~DeviceSession()
{
    shutdown();
    delete m_engine;
}

void DeviceSession::start(const QStringList& adapters, bool poll)
{
    if (m_started)
        return;
    m_started = true;
    m_engine->setAdapterNames(adapters);
    m_thread.start(QThread::InheritPriority);
    if (poll)
        QMetaObject::invokeMethod(m_engine, &UDPpacket::polling, Qt::QueuedConnection);
}

void DeviceSession::startWatch()
{
    m_watch.start();
}

void DeviceSession::wantEvents()
{
    m_registry.setCollectEvents(true);
}

void DeviceSession::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (QTimer* timer : {&m_intake, &m_slice, &m_dropMore, &m_confirm, &m_watch})
        timer->stop();
    m_engine->shutdown();
    m_thread.quit();
    m_thread.wait();
    m_batch = ReplyBatch();
    m_batchNext = 0;
    flushEvents();
}

void DeviceSession::setRunning(bool running)
{
    if (running)
        m_registry.commands().resume(m_registry.now());
    else
        m_registry.commands().pause(m_registry.now());
}

// ---- replies -----------------------------------------------------------------------------------

void DeviceSession::scheduleIntake()
{
    // A batch still being worked takes the next one itself when it is done.
    if (m_shutDown || m_batchNext < m_batch.size() || m_intake.isActive())
        return;
    // Real time for pacing, even where tests give the registry a clock of their own.
    const qint64 wait = kIntakeIntervalMs - (monotonicMs() - m_lastIntakeMs);
    m_intake.start(int(std::max<qint64>(wait, 0)));
}

void DeviceSession::takeBatch()
{
    if (m_shutDown)
        return;
    m_lastIntakeMs = monotonicMs();
    m_batch = m_engine->takeReplies();
    m_batchNext = 0;
    workSlice(false);
}

void DeviceSession::workSlice(bool wholeBatch)
{
    if (m_sink)
        m_sink->beginBatch();
    QElapsedTimer timer;
    timer.start();
    int fresh = 0;
    // The rows of new devices are made when the slice ends: what the face expects them to cost
    // counts against the slice's time from the start.
    const qint64 budgetNs = qint64(kSliceMs) * 1000000;
    while (m_batchNext < m_batch.size()) {
        if (!wholeBatch && (fresh >= kSliceNewDevices ||
                            timer.nsecsElapsed() + (m_sink ? m_sink->newDevicesCostNs(fresh) : 0) >= budgetNs))
            break;
        const DeviceReply& reply = m_batch[m_batchNext++];
        // Taken before its adapter was left out: it goes with the adapter.
        if (reply.device && reply.device->isLeftOut())
            continue;
        const int before = m_registry.count();
        if (reply.earlier)
            fileReply(reply.earlier->info, reply,
                      {reply.earlier->capturedMs, reply.coveredSinceMs, reply.firstCapturedMs});
        fileReply(reply.info, reply, {reply.capturedMs, reply.coveredSinceMs, reply.firstCapturedMs});
        fresh += m_registry.count() - before;
    }
    // The replies filed so far are not read again: their memory goes back as the batch is worked.
    m_batch.releaseBefore(m_batchNext);
    if (m_sink)
        m_sink->endBatch();
    flushEvents();
    if (m_batchNext < m_batch.size()) {
        m_slice.start();
        return;
    }
    m_batch = ReplyBatch();
    m_batchNext = 0;
    if (m_judgeCutoff >= 0) {
        const qint64 cutoff = m_judgeCutoff;
        m_judgeCutoff = -1;
        m_registry.commands().expire(cutoff);
    }
    if (m_tickWaiting) {
        m_tickWaiting = false;
        watchTick();
    }
    if (m_engine->repliesPending())
        scheduleIntake();
}

void DeviceSession::drain()
{
    if (m_batchNext < m_batch.size())
        workSlice(true);
    m_intake.stop();
    if (!m_engine->repliesPending())
        return;
    m_lastIntakeMs = monotonicMs();
    m_batch = m_engine->takeReplies();
    m_batchNext = 0;
    workSlice(true);
}

void DeviceSession::file(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device)
{
    DeviceReply reply;
    reply.buffer = buffer;
    reply.device = device;
    fileReply(data, reply, {});
    flushEvents();
}

void DeviceSession::fileReply(const cmd_info& data, const DeviceReply& reply, DeviceRegistry::ReplyTime time)
{
    const DeviceRegistry::Applied applied =
        m_registry.apply(data, reply.buffer, reply.device, m_engine->refreshFlag, time);
    // A repeat that changes nothing only renews the device's age: the face already shows it.
    if (applied.change != DeviceRegistry::Change::Unchanged && m_sink)
        m_sink->filed(data, applied);
}

// ---- deadlines ---------------------------------------------------------------------------------

void DeviceSession::judgeDeadlines()
{
    CommandTracker& commands = m_registry.commands();
    if (!commands.hasPending()) {
        m_confirm.stop();
        m_judgeCutoff = -1;
        return;
    }
    const qint64 now = m_registry.now();
    // How far the captures have read: taken before the waiting replies, so that every reply they read
    // up to then is among those filed below. A capture whose reading has not moved for a long while
    // of this thread's own running (its thread starved or stuck) is waited for no longer.
    const qint64 readThrough = m_engine->readThroughMs();
    m_readStuckTicks = readThrough == m_lastReadThrough ? m_readStuckTicks + 1 : 0;
    m_lastReadThrough = readThrough;
    const qint64 lag = m_readStuckTicks >= kReadStuckTicks ? 0 : std::max<qint64>(0, monotonicMs() - readThrough);
    const qint64 cutoff = now - lag;
    if (!commands.anyDue(cutoff))
        return;
    // Replies first: a deadline is judged once every reply captured before it is filed.
    if (m_batchNext >= m_batch.size() && m_engine->repliesPending()) {
        m_intake.stop();
        m_judgeCutoff = cutoff;
        takeBatch();
        return; // judged where the batch ends
    }
    // A batch under way was taken before this look: its end judges what an earlier look asked, and
    // the next tick the rest.
    if (m_batchNext < m_batch.size())
        return;
    commands.expire(cutoff);
}

// ---- silence -----------------------------------------------------------------------------------

void DeviceSession::drop(const QStringList& macs)
{
    if (macs.isEmpty()) {
        flushEvents();
        return;
    }
    // The face removes all the rows of one slice together.
    if (m_sink) {
        m_sink->beginBatch();
        m_sink->dropped(macs);
        m_sink->endBatch();
    }
    flushEvents();
}

void DeviceSession::watchTick()
{
    if (m_shutDown)
        return;
    // Replies already captured count: a device whose answer still waits is not silent.
    if (m_batchNext < m_batch.size() || m_engine->repliesPending()) {
        m_tickWaiting = true;
        if (m_batchNext >= m_batch.size()) {
            m_intake.stop();
            takeBatch();
        }
        return;
    }
    bool more = false;
    drop(m_registry.ageOut(kDropSlice, &more));
    // A whole segment that fell silent leaves a slice at a time, and the face has its turn between.
    if (more)
        m_dropMore.start();
}

void DeviceSession::refreshCheck()
{
    drain();
    drop(m_registry.removeUnanswered());
}

QStringList DeviceSession::leaveOut(const QStringList& adapters, const QStringList& newlyLeftOut)
{
    m_engine->setExcludedAdapters(adapters);
    if (newlyLeftOut.isEmpty())
        return {};
    // What was captured on them and waits goes with them.
    drain();
    const QStringList macs = m_registry.removeOnAdapters(newlyLeftOut);
    drop(macs);
    return macs;
}

// ---- events ------------------------------------------------------------------------------------

void DeviceSession::flushEvents()
{
    if (!m_registry.collectsEvents())
        return;
    QVector<DeviceEvent> events = m_registry.takeEvents();
    if (!events.isEmpty())
        emit deviceEvents(events);
}

bool DeviceSession::waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, 50)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
