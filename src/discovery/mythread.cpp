// SPDX-License-Identifier: GPL-3.0-or-later
#include "mythread.h"

#include "frame.h"
#include "monotonicclock.h"

#include <QDeadlineTimer>
#include <QDebug>

#include <algorithm>

mythread::mythread(QObject* parent) : QThread(parent) {}

mythread::~mythread()
{
    requestStop();
    wait();
}

void mythread::UDPfisished(const UDPmes& mess)
{
    m_mess = mess;
    // Taken here, before the thread starts, so other threads may look at the capture safely.
    m_handle = m_mess.device;
    m_buffer = m_mess.buffer;
    qDebug() << "true";
}

void mythread::requestStop()
{
    m_stop.store(true);
    if (m_handle)
        m_handle->interrupt();
}

void mythread::retire()
{
    m_retired.store(true);
    // What it captures from now on is no reply anyone files, even before the loop sees the stop.
    if (m_handle)
        m_handle->markLeftOut();
    requestStop();
}

void mythread::wakeRead()
{
    if (m_handle)
        m_handle->interrupt();
}

void mythread::clearWake()
{
    if (m_handle && !m_stop.load())
        m_handle->clearInterrupt();
}

void mythread::run()
{
    if (!m_handle)
        return;

    // The pass's capture already filters, and installing a filter again would throw away the replies
    // to its request that wait in the ring.
    if (!m_handle->hasReplyFilter()) {
        const int filter = m_handle->setReplyFilter(0);
        if (filter == 1)
            qDebug() << "Error" << 34;
        else if (filter == 2)
            qDebug() << "Error" << 40;
    }

    // The first request of its own goes out after kFirstRequestDelayMs; until then the thread reads
    // what the pass's request brought. Later requests go out whenever one resend interval has passed
    // since the last one, however much arrived meanwhile: a device that answers on its own, or a
    // stranger's frames that pass the filter, must not keep every other device from being asked.
    QDeadlineTimer nextRequest(kFirstRequestDelayMs);
    // When the next request is due, on the monotonic clock: one that goes out much later means the
    // program itself stood still (stopped, suspended, starved), and nobody asked or heard meanwhile.
    qint64 dueMs = monotonicMs() + kFirstRequestDelayMs;
    bool asked = false;
    int failures = 0;
    quint32 received = 0;
    quint32 dropped = 0;
    m_handle->stats(received, dropped);
    while (!m_stop.load()) {
        gate.lock();
        if (m_stop.load()) {
            gate.unlock();
            break;
        }
        QByteArray frame;
        qint64 capturedMs = 0;
        const CaptureLink::ReadResult result = m_handle->read(frame, int(nextRequest.remainingTime()), &capturedMs);
        switch (result) {
        case CaptureLink::ReadResult::Frame:
            failures = 0;
            emit receivefinish(frame, frame.size(), m_buffer, m_handle, capturedMs);
            break;
        case CaptureLink::ReadResult::Timeout:
            failures = 0;
            break;
        case CaptureLink::ReadResult::Error:
            failures = std::min(failures + 1, kMaxCountedFailures);
            break;
        case CaptureLink::ReadResult::Interrupted:
            break;
        }
        if (result != CaptureLink::ReadResult::Error && nextRequest.hasExpired()) {
            const qint64 nowMs = monotonicMs();
            if (nowMs - dueMs > kLateRequestMs)
                m_handle->markGap();
            if (m_handle->send(m_buffer, wire::kShortFrame)) {
                m_handle->requests().note(monotonicMs());
            } else if (!m_handle->isLeftOut()) {
                qDebug() << "[pcap_sendpacket error]" << (asked ? 73 : 50);
                m_handle->markGap();
            }
            asked = true;
            nextRequest.setRemainingTime(kResendIntervalMs);
            dueMs = nowMs + kResendIntervalMs;
            // Frames the kernel dropped are replies nobody heard: not a device's silence.
            quint32 droppedNow = dropped;
            if (m_handle->stats(received, droppedNow) && droppedNow != dropped) {
                dropped = droppedNow;
                m_handle->markGap();
            }
        }
        gate.unlock();
        if (result == CaptureLink::ReadResult::Error) {
            // An adapter that was removed (or removed and made again) never delivers on this capture:
            // the thread ends and frees its slot, and the discovery passes find the adapter anew.
            if (m_handle->adapterGone()) {
                qDebug().noquote() << "receive thread for" << m_handle->adapterName() << "ended: the adapter is gone";
                m_handle->close();
                break;
            }
            // A failing adapter (gone down) is retried, but not in a tight loop.
            sleepUnlessStopped(failures * 50, m_stop);
        } else if (result == CaptureLink::ReadResult::Interrupted) {
            // Someone is taking the gate; let them have it.
            QThread::msleep(1);
        }
    }
    if (m_retired.load()) {
        qDebug().noquote() << "receive thread for" << m_handle->adapterName() << "ended: the adapter was left out";
        m_handle->close();
    }
}
