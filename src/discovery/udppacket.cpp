#include "udppacket.h"

#include "adaptermac.h"
#include "adapters.h"
#include "mythread.h"

#include <QDeadlineTimer>
#include <QDebug>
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

void UDPpacket::polling()
{
    for (auto& slot : m_slots) {
        if (!slot)
            slot = std::make_unique<mythread>();
    }
    while (!m_stop.load()) {
        QString listError;
        const QVector<AdapterInfo> adapters = listAdapters(&listError);
        if (!listError.isEmpty())
            qDebug().noquote() << listError;

        bool anyOpened = false;
        bool anyAddress = false;
        QString openError;
        for (const AdapterInfo& adapter : adapters) {
            if (m_stop.load())
                return;
            MacAddress mac{};
            adapterMac(adapter.name, mac.data());

            QString error;
            CaptureLink::Options probeOptions;
            probeOptions.readTimeoutMs = kProbeTimeoutMs;
            probeOptions.ringBytes = 2 * 1024 * 1024;
            CaptureHandle probe = CaptureLink::open(adapter.name, probeOptions, &error);
            if (!probe) {
                qDebug() << "pcap_open error";
                openError = error;
                continue;
            }
            anyOpened = true;
            if (adapter.address.isEmpty())
                continue; // the probe closes as it goes out of scope
            anyAddress = true;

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
            if (!probe->send(request, wire::kShortFrame)) {
                qDebug().noquote() << "[pcap_sendpacket error]\n" << adapter.name;
                continue;
            }
            QByteArray frame;
            if (probe->read(frame) != CaptureLink::ReadResult::Frame)
                continue;
            qDebug() << frame.size();
            probe.reset();

            int slot;
            {
                std::lock_guard<std::mutex> lock(m_slotsLock);
                slot = m_started;
            }
            if (slot >= kSlots) {
                qDebug().noquote() << "no receive thread left for" << adapter.name;
                continue;
            }
            CaptureLink::Options lastingOptions;
            lastingOptions.readTimeoutMs = kLastingTimeoutMs;
            CaptureHandle lasting = CaptureLink::open(adapter.name, lastingOptions, &error);
            if (!lasting) {
                qDebug().noquote() << "pcap_open error" << adapter.address;
                continue;
            }
            mythread* thread = m_slots[size_t(slot)].get();
            thread->UDPfisished(UDPmes{lasting, request, adapter.address, adapter.netmask});
            // Connected before the thread starts, so no reply it captures is lost.
            connect(thread, &mythread::receivefinish, this, &UDPpacket::jiexiUDP, Qt::QueuedConnection);
            jiexiUDP(frame, frame.size(), request, lasting);
            qDebug().noquote() << adapter.address << 169;
            thread->start();
            std::lock_guard<std::mutex> lock(m_slotsLock);
            ++m_started;
        }

        if (runningThreads() > 0)
            return;
        if (!anyOpened && !m_reportedNoOpen) {
            m_reportedNoOpen = true;
            emit captureProblem(CaptureProblem::NoAdapterOpens, openError);
        } else if (anyOpened && !anyAddress && !m_reportedNoAddress) {
            m_reportedNoAddress = true;
            emit captureProblem(CaptureProblem::NoAdapterAddress, QString());
        }
        if (!sleepUnlessStopped(kPassWaitMs, m_stop))
            return;
    }
}

void UDPpacket::jiexiUDP(const QByteArray& udpSOCKET, int len, const QByteArray& buffer, const CaptureHandle& devices)
{
    cmd_info info{};
    MacAddress mac{};
    const QByteArray frame = len < udpSOCKET.size() ? udpSOCKET.left(std::max(len, 0)) : udpSOCKET;
    if (checkReply(frame, info, mac) == ReplyCheck::Accepted)
        emit recevice(info, buffer, devices, mac);
}

QVector<mythread*> UDPpacket::startedThreads() const
{
    std::lock_guard<std::mutex> lock(m_slotsLock);
    QVector<mythread*> threads;
    for (int i = 0; i < m_started; ++i)
        threads.append(m_slots[size_t(i)].get());
    return threads;
}

int UDPpacket::runningThreads() const
{
    int count = 0;
    for (mythread* thread : startedThreads())
        count += thread->isRunning() ? 1 : 0;
    return count;
}

void UDPpacket::lockGates()
{
    if (m_gatesHeld)
        return;
    m_gatesHeld = true;
    for (mythread* thread : startedThreads()) {
        if (!thread->isRunning())
            continue;
        // Wake the read in progress so the gate comes free at once instead of after the timeout.
        thread->wakeRead();
        thread->gate.lock();
        thread->clearWake();
        m_heldGates.append(thread);
    }
}

void UDPpacket::unlockGates()
{
    // Exactly the gates taken above: a thread started since then was never held.
    for (mythread* thread : std::as_const(m_heldGates))
        thread->gate.unlock();
    m_heldGates.clear();
    m_gatesHeld = false;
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
    m_stop.store(true);
    if (m_listenTimer)
        m_listenTimer->stop();
    if (m_closeTimer)
        m_closeTimer->stop();
    const QVector<mythread*> threads = startedThreads();
    for (int i = 0; i < threads.size(); ++i) {
        mythread* thread = threads.at(i);
        if (!thread->isRunning())
            continue;
        thread->requestStop();
        qDebug() << "thread close" << i;
    }
    // A paused thread waits for its gate: let it go so it can see the stop.
    unlockGates();
    for (mythread* thread : threads) {
        thread->wait();
        if (thread->capture())
            thread->capture()->close();
    }
}
