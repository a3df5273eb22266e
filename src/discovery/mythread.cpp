#include "mythread.h"

#include "frame.h"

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

    const int filter = m_handle->setReplyFilter(0);
    if (filter == 1)
        qDebug() << "Error" << 34;
    else if (filter == 2)
        qDebug() << "Error" << 40;

    if (!sleepUnlessStopped(500, m_stop))
        return;
    if (!m_handle->send(m_buffer, wire::kShortFrame))
        qDebug() << "[pcap_sendpacket error]" << 50;

    int failures = 0;
    while (!m_stop.load()) {
        gate.lock();
        if (m_stop.load()) {
            gate.unlock();
            break;
        }
        QByteArray frame;
        const CaptureLink::ReadResult result = m_handle->read(frame);
        switch (result) {
        case CaptureLink::ReadResult::Frame:
            failures = 0;
            emit receivefinish(frame, frame.size(), m_buffer, m_handle);
            break;
        case CaptureLink::ReadResult::Timeout:
            failures = 0;
            if (!m_handle->send(m_buffer, wire::kShortFrame))
                qDebug() << "[pcap_sendpacket error]" << 73;
            break;
        case CaptureLink::ReadResult::Error:
            ++failures;
            break;
        case CaptureLink::ReadResult::Interrupted:
            break;
        }
        gate.unlock();
        if (result == CaptureLink::ReadResult::Error) {
            // A failing adapter (unplugged, gone down) is retried, but not in a tight loop.
            sleepUnlessStopped(std::min(failures * 50, 1000), m_stop);
        } else if (result == CaptureLink::ReadResult::Interrupted) {
            // Someone is taking the gate; let them have it.
            QThread::msleep(1);
        }
    }
}
