// SPDX-License-Identifier: GPL-3.0-or-later
#include "udppacket.h"

#include "adaptermac.h"
#include "adapters.h"
#include "capturerights.h"
#include "monotonicclock.h"
#include "mythread.h"

#include <QDebug>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>

#include <algorithm>

UDPpacket::UDPpacket(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<cmd_info>("cmd_info");
    qRegisterMetaType<CaptureHandle>("CaptureHandle");
    qRegisterMetaType<MacAddress>("MacAddress");
    qRegisterMetaType<UDPmes>("UDPmes");
    qRegisterMetaType<UDPpacket::CaptureProblem>("UDPpacket::CaptureProblem");
}

UDPpacket::~UDPpacket()
{
    shutdown();
}

quint32 UDPpacket::ipToInt(const QString& text)
{
    return ::ipToInt(text);
}

void UDPpacket::setAdapterNames(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    m_adapterNames = names;
}

void UDPpacket::setExcludedAdapters(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    m_excluded = names;
    for (const Slot& slot : m_slots) {
        // Not waited for here: a thread held at its gate (capture stopped) ends when it is let go.
        if (slot.thread && names.contains(slot.adapter))
            slot.thread->retire();
    }
    m_passSoon.store(true);
}

QStringList UDPpacket::excludedAdapters() const
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    return m_excluded;
}

void UDPpacket::polling()
{
    constexpr int kStepMs = 100;
    while (!m_stop.load()) {
        m_passSoon.store(false);
        runPass();
        for (int waited = 0; waited < kPassWaitMs && !m_passSoon.load(); waited += kStepMs) {
            if (!sleepUnlessStopped(kStepMs, m_stop))
                return;
        }
    }
}

bool UDPpacket::serving(const QString& adapter) const
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    return std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& slot) {
        return slot.thread && slot.adapter == adapter && slot.thread->isRunning();
    });
}

bool UDPpacket::leftOut(const QString& adapter) const
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    return m_excluded.contains(adapter);
}

bool UDPpacket::maySend(const QString& adapter) const
{
    // While the user has capture stopped, or has left the adapter out, nothing goes out on it.
    std::lock_guard<std::mutex> lock(m_slotsLock);
    return !m_gatesHeld && !m_excluded.contains(adapter);
}

UDPpacket::ProbeSend UDPpacket::sendProbe(const QString& adapter, CaptureLink& probe, const QByteArray& request)
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    if (m_gatesHeld || m_excluded.contains(adapter))
        return ProbeSend::NotNow;
    return probe.send(request, wire::kShortFrame) ? ProbeSend::Sent : ProbeSend::Failed;
}

void UDPpacket::runPass()
{
    QStringList wanted;
    {
        std::lock_guard<std::mutex> lock(m_slotsLock);
        wanted = m_adapterNames;
    }
    // Without capture rights no adapter can be served; say so, rather than whatever error some
    // adapter happened to give last.
    if (!haveCaptureRights()) {
        if (!m_reportedNoOpen) {
            m_reportedNoOpen = true;
            emit captureProblem(CaptureProblem::NoAdapterOpens, QString());
        }
        return;
    }
    QString listError;
    const QVector<AdapterInfo> adapters = listAdapters(&listError);
    if (!listError.isEmpty())
        qDebug().noquote() << listError;

    bool anyCandidate = false;
    bool anyExcluded = false;
    bool anyOpened = false;
    QString openError;
    for (const AdapterInfo& adapter : adapters) {
        if (m_stop.load())
            return;
        if (!wanted.isEmpty() && !wanted.contains(adapter.name))
            continue;
        // Only Ethernet adapters with an IPv4 address can carry a request; nothing else is opened.
        if (adapter.address.isEmpty() || !adapterIsEthernet(adapter.name))
            continue;
        // Asked afresh for every adapter: the user may leave one out while this pass runs.
        if (leftOut(adapter.name)) {
            anyExcluded = true;
            continue;
        }
        anyCandidate = true;
        if (serving(adapter.name)) {
            anyOpened = true;
            continue;
        }
        if (!maySend(adapter.name))
            continue;
        MacAddress mac{};
        adapterMac(adapter.name, mac.data());

        // The probe is the capture that will serve the adapter: it reads from before the request leaves
        // and keeps every reply to it, so the first round reaches the table whole.
        QString error;
        CaptureLink::Options options;
        options.readTimeoutMs = kLastingTimeoutMs;
        CaptureHandle probe = CaptureLink::open(adapter.name, options, &error);
        if (!probe) {
            qDebug() << "pcap_open error";
            openError = error;
            continue;
        }
        anyOpened = true;

        // The filter goes on before the request goes out: installing it flushes what was captured
        // so far, and a quick device's answer would be lost with it.
        const int filter = probe->setReplyFilter(adapter.netmask);
        if (filter == 1) {
            qDebug() << "Error" << 129;
            continue;
        }
        if (filter == 2) {
            qDebug() << "Error" << 135;
            continue;
        }
        const QByteArray request = buildDiscoveryRequest(mac, ipToInt(adapter.address));
        // Sent under the lock the user's choice is made under: capture stopped, or the adapter left
        // out, a moment before, and nothing goes out.
        const ProbeSend sent = sendProbe(adapter.name, *probe, request);
        if (sent == ProbeSend::NotNow) {
            probe->close();
            continue;
        }
        if (sent == ProbeSend::Failed) {
            qDebug().noquote() << "[pcap_sendpacket error]\n" << adapter.name;
            continue;
        }
        probe->requests().note(monotonicMs());
        QByteArray frame;
        qint64 capturedMs = 0;
        if (probe->read(frame, kProbeTimeoutMs, &capturedMs) != CaptureLink::ReadResult::Frame)
            continue;
        qDebug() << frame.size();
        if (!startThread(adapter.name, probe, request, adapter.address, adapter.netmask, frame, capturedMs))
            probe->close();
    }

    // Adapters the user left out are no capture problem.
    if (runningThreads() > 0 || (!anyCandidate && anyExcluded))
        return;
    if (!anyCandidate && !m_reportedNoAddress) {
        m_reportedNoAddress = true;
        emit captureProblem(CaptureProblem::NoAdapterAddress, QString());
    } else if (anyCandidate && !anyOpened && !m_reportedNoOpen) {
        m_reportedNoOpen = true;
        emit captureProblem(CaptureProblem::NoAdapterOpens, openError);
    }
}

bool UDPpacket::startThread(const QString& adapter, const CaptureHandle& lasting, const QByteArray& request,
                            const QString& address, quint32 netmask, const QByteArray& firstFrame,
                            qint64 firstCapturedMs)
{
    // One lock from the checks to the start: shutdown and a pause either see the new thread or keep
    // it from starting.
    std::lock_guard<std::mutex> lock(m_slotsLock);
    // Under the lock setExcludedAdapters takes: an adapter left out at any moment before this gets
    // no thread, and one left out after it finds the thread in its slot and ends it.
    if (m_stop.load() || m_gatesHeld || m_excluded.contains(adapter))
        return false;
    const auto free = std::find_if(m_slots.begin(), m_slots.end(),
                                   [](const Slot& slot) { return !slot.thread || slot.thread->isFinished(); });
    if (free == m_slots.end()) {
        qDebug().noquote() << "no receive thread left for" << adapter;
        return false;
    }
    // A thread that ended (its adapter went away) is replaced; the GUI thread may still hold its gate.
    auto thread = std::make_shared<mythread>();
    thread->UDPfisished(UDPmes{lasting, request, address, netmask});
    // Checked where it is captured: no queue between the capture and the reply queue.
    connect(thread.get(), &mythread::receivefinish, this, &UDPpacket::jiexiUDP, Qt::DirectConnection);
    jiexiUDP(firstFrame, firstFrame.size(), request, lasting, firstCapturedMs);
    qDebug().noquote() << address << 169;
    thread->start();
    *free = Slot{thread, adapter};
    return true;
}

void UDPpacket::jiexiUDP(const QByteArray& udpSOCKET, int len, const QByteArray& buffer, const CaptureHandle& devices,
                         qint64 capturedMs)
{
    static const QMetaMethod replySignal = QMetaMethod::fromSignal(&UDPpacket::recevice);
    // Captured on an adapter the user has left out: nobody's reply any more.
    if (devices && devices->isLeftOut())
        return;
    DeviceReply reply;
    const QByteArray frame = len < udpSOCKET.size() ? udpSOCKET.left(std::max(len, 0)) : udpSOCKET;
    if (checkReply(frame, reply.info, reply.mac) != ReplyCheck::Accepted)
        return;
    if (isSignalConnected(replySignal))
        emit recevice(reply.info, buffer, devices, reply.mac);
    reply.buffer = buffer;
    reply.device = devices;
    reply.capturedMs = capturedMs >= 0 ? capturedMs : monotonicMs();
    reply.coveredSinceMs = devices ? devices->coveredSince() : 0;
    if (m_replies.push(std::move(reply)))
        emit repliesWaiting();
}

ReplyBatch UDPpacket::takeReplies()
{
    ReplyBatch replies = m_replies.take();
    // What waited from an adapter left out since it was captured goes with the adapter.
    replies.keepIf([](const DeviceReply& reply) { return !reply.device || !reply.device->isLeftOut(); });
    return replies;
}

qint64 UDPpacket::readThroughMs() const
{
    qint64 through = monotonicMs();
    std::lock_guard<std::mutex> lock(m_slotsLock);
    for (const Slot& slot : m_slots) {
        // A capture left out, or whose thread ended, delivers nothing more to wait for.
        if (slot.thread && slot.thread->isRunning() && slot.thread->capture() && !slot.thread->capture()->isLeftOut())
            through = std::min(through, slot.thread->capture()->readThrough());
    }
    return through;
}

bool UDPpacket::repliesPending() const
{
    return !m_replies.empty();
}

std::vector<UDPpacket::ThreadRef> UDPpacket::runningThreadRefs() const
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    std::vector<ThreadRef> threads;
    for (const Slot& slot : m_slots) {
        if (slot.thread && slot.thread->isRunning())
            threads.push_back(slot.thread);
    }
    return threads;
}

int UDPpacket::runningThreads() const
{
    return int(runningThreadRefs().size());
}

quint64 UDPpacket::droppedFrames() const
{
    quint64 total = 0;
    for (const ThreadRef& thread : runningThreadRefs()) {
        quint32 received = 0;
        quint32 dropped = 0;
        if (thread->capture() && thread->capture()->stats(received, dropped))
            total += dropped;
    }
    return total;
}

void UDPpacket::lockGates()
{
    std::vector<ThreadRef> threads;
    {
        std::lock_guard<std::mutex> lock(m_slotsLock);
        if (m_gatesHeld)
            return;
        m_gatesHeld = true;
        for (const Slot& slot : m_slots) {
            if (slot.thread && slot.thread->isRunning())
                threads.push_back(slot.thread);
        }
    }
    for (const ThreadRef& thread : threads) {
        // Wake the read in progress so the gate comes free at once instead of after the timeout.
        thread->wakeRead();
        thread->gate.lock();
        thread->clearWake();
        m_heldGates.push_back(thread);
    }
}

void UDPpacket::unlockGates()
{
    {
        std::lock_guard<std::mutex> lock(m_slotsLock);
        m_gatesHeld = false;
    }
    // Exactly the gates taken above: a thread started since then was never held. While held, a thread
    // neither asked nor heard: a device's silence over that time is of the program's making.
    for (const ThreadRef& thread : m_heldGates) {
        if (thread->capture())
            thread->capture()->markGap();
        thread->gate.unlock();
    }
    m_heldGates.clear();
}

void UDPpacket::pauseCapture(bool stop)
{
    if (stop) {
        lockGates();
    } else {
        unlockGates();
        refreshFlag = false;
    }
}

void UDPpacket::refresh()
{
    unlockGates();
    m_listenTimer = std::make_unique<QTimer>();
    m_listenTimer->setSingleShot(true);
    m_listenTimer->setTimerType(Qt::PreciseTimer);
    connect(m_listenTimer.get(), &QTimer::timeout, m_listenTimer.get(), [this] {
        m_listenTimer->stop();
        refreshFlag = true;
        m_closeTimer = std::make_unique<QTimer>();
        m_closeTimer->setSingleShot(true);
        m_closeTimer->setTimerType(Qt::PreciseTimer);
        connect(m_closeTimer.get(), &QTimer::timeout, m_closeTimer.get(), [this] {
            lockGates();
            emit refresh_finished();
            m_closeTimer->stop();
            refreshFlag = false;
            emit isrefreshing();
        });
        m_closeTimer->start(3800);
    });
    m_listenTimer->start(1200);
}

void UDPpacket::shutdown()
{
    std::array<Slot, kSlots> taken;
    {
        std::lock_guard<std::mutex> lock(m_slotsLock);
        m_stop.store(true);
        taken = m_slots;
    }
    if (m_listenTimer)
        m_listenTimer->stop();
    if (m_closeTimer)
        m_closeTimer->stop();
    for (size_t i = 0; i < taken.size(); ++i) {
        const ThreadRef& thread = taken[i].thread;
        if (!thread || !thread->isRunning())
            continue;
        thread->requestStop();
        qDebug() << "thread close" << int(i);
    }
    // A paused thread waits for its gate: let it go so it can see the stop.
    unlockGates();
    for (const Slot& slot : taken) {
        if (!slot.thread)
            continue;
        slot.thread->wait();
        if (slot.thread->capture())
            slot.thread->capture()->close();
    }
}
