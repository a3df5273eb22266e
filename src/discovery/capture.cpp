// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"

#include "adaptermac.h"
#include "captureclock.h"
#include "frame.h"
#include "monotonicclock.h"

#include <pcap.h>

#include <QDeadlineTimer>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Replies are 251 bytes; a small snapshot keeps each ring slot small, so the ring holds tens of
// thousands of replies and a burst from every device on a segment is not dropped.
constexpr int kSnapshotLength = 512;
constexpr int kPromiscuous = 9;

} // namespace

std::shared_ptr<CaptureLink> CaptureLink::open(const QString& adapter, const Options& options, QString* error)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    const QByteArray name = adapter.toLocal8Bit();
    pcap_t* handle = pcap_create(name.constData(), errbuf);
    if (!handle) {
        if (error)
            *error = QString::fromLocal8Bit(errbuf);
        return nullptr;
    }
    pcap_set_snaplen(handle, kSnapshotLength);
    pcap_set_promisc(handle, kPromiscuous);
    pcap_set_timeout(handle, options.readTimeoutMs);
    // Immediate delivery: a reply is handed over as soon as it arrives, not when a block fills.
    pcap_set_immediate_mode(handle, 1);
    pcap_set_buffer_size(handle, options.ringBytes);
    const int status = pcap_activate(handle);
    if (status < 0) {
        if (error)
            *error = QString::fromLocal8Bit(pcap_geterr(handle));
        pcap_close(handle);
        return nullptr;
    }
    // The device protocol is Ethernet frames at fixed offsets; on any other link they mean nothing.
    if (pcap_datalink(handle) != DLT_EN10MB) {
        if (error)
            *error = QStringLiteral("%1 is not an Ethernet adapter").arg(adapter);
        pcap_close(handle);
        return nullptr;
    }
    if (pcap_setnonblock(handle, 1, errbuf) != 0 || pcap_get_selectable_fd(handle) < 0) {
        if (error)
            *error = QStringLiteral("capture on %1 cannot be waited on").arg(adapter);
        pcap_close(handle);
        return nullptr;
    }
    std::shared_ptr<CaptureLink> link(new CaptureLink(handle, adapter, options.readTimeoutMs));
    if (link->m_wakeFd < 0) {
        if (error)
            *error = QStringLiteral("no wake-up descriptor");
        return nullptr;
    }
    return link;
}

CaptureLink::CaptureLink(pcap* handle, const QString& adapter, int timeoutMs)
    : m_handle(handle), m_adapter(adapter), m_timeoutMs(timeoutMs)
{
    m_selectable = pcap_get_selectable_fd(m_handle);
    m_identity = adapterIdentity(adapter);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_coveredSince.store(monotonicMs());
    m_clock = CaptureClock(m_coveredSince.load());
    m_readThrough.store(m_coveredSince.load());
}

void CaptureLink::markGap()
{
    m_coveredSince.store(monotonicMs());
}

CaptureLink::~CaptureLink()
{
    close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void CaptureLink::close()
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_handle) {
        pcap_close(m_handle);
        m_handle = nullptr;
    }
}

int CaptureLink::setReplyFilter(quint32 netmask)
{
    bpf_program program{};
    if (pcap_compile(m_handle, &program, wire::kCaptureFilter, 1, netmask) != 0)
        return 1;
    const int rc = pcap_setfilter(m_handle, &program);
    pcap_freecode(&program);
    if (rc != 0)
        return 2;
    m_filtered.store(true);
    return 0;
}

bool CaptureLink::adapterGone() const
{
    return m_identity == 0 || adapterIdentity(m_adapter) != m_identity;
}

CaptureLink::ReadResult CaptureLink::read(QByteArray& frame)
{
    return read(frame, m_timeoutMs);
}

CaptureLink::ReadResult CaptureLink::read(QByteArray& frame, int timeoutMs, qint64* capturedMs)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        if (m_interrupted.load())
            return ReadResult::Interrupted;
        // The clocks as the ring is looked at: a jump of the time of day, or a sleep of the machine,
        // since the last look is a gap in what this capture can vouch for.
        const CaptureClock::Now now = CaptureClock::read();
        if (m_clock.sample(now))
            markGap();
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int rc = pcap_next_ex(m_handle, &header, &data);
        if (rc == 1) {
            // libpcap reuses its buffer at the next read: the frame leaves here as an owned copy.
            frame = QByteArray(reinterpret_cast<const char*>(data), int(header->caplen));
            const qint64 stampMs = qint64(header->ts.tv_sec) * 1000 + qint64(header->ts.tv_usec) / 1000;
            const qint64 captured = m_clock.toMonotonic(stampMs);
            if (capturedMs)
                *capturedMs = captured;
            return ReadResult::Frame;
        }
        // Nothing waits, or nothing more can be read: everything captured before this look was read.
        m_readThrough.store(now.monotonicMs - kRingLagMs);
        if (rc < 0) {
            markGap();
            return ReadResult::Error;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return ReadResult::Timeout;
        pollfd fds[2] = {{m_selectable, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(remaining));
        if (ready < 0 && errno != EINTR) {
            markGap();
            return ReadResult::Error;
        }
        if (ready > 0 && (fds[1].revents & POLLIN))
            return ReadResult::Interrupted;
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) {
            // Take the pending socket error (the adapter went down, or away), so that the capture
            // works again once the adapter is back instead of reporting the same error for ever.
            int pending = 0;
            socklen_t length = sizeof pending;
            ::getsockopt(m_selectable, SOL_SOCKET, SO_ERROR, &pending, &length);
            markGap();
            return ReadResult::Error;
        }
    }
}

void CaptureLink::markLeftOut()
{
    // Under the send lock: once this returns, no send is under way and none will start.
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_leftOut.store(true);
}

bool CaptureLink::send(const QByteArray& frame, int length)
{
    if (length < 0 || length > frame.size())
        return false;
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (!m_handle || m_leftOut.load())
        return false;
    return pcap_sendpacket(m_handle, reinterpret_cast<const u_char*>(frame.constData()), length) != -1;
}

void CaptureLink::interrupt()
{
    m_interrupted.store(true);
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void CaptureLink::clearInterrupt()
{
    m_interrupted.store(false);
    quint64 count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
}

bool CaptureLink::stats(quint32& received, quint32& dropped) const
{
    pcap_stat st{};
    if (!m_handle || pcap_stats(m_handle, &st) != 0)
        return false;
    received = st.ps_recv;
    dropped = st.ps_drop + st.ps_ifdrop;
    return true;
}

bool sleepUnlessStopped(int ms, const std::atomic<bool>& stop)
{
    const QDeadlineTimer deadline(ms);
    while (!stop.load()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(std::min<qint64>(left, 20)));
    }
    return false;
}
