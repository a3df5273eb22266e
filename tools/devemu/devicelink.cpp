// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicelink.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace devemu {

namespace {

// Upper limit on the captured bytes per frame; anything longer reaches collect() cut to this size.
constexpr int kSnapshotLength = 512;
constexpr int kRingBytes = 32 * 1024 * 1024;
constexpr int kReadTimeoutMs = 100;
// Upper bound of pcap_dispatch rounds per readPending, so a flood cannot starve signals and timers.
constexpr int kMaxRounds = 64;
// The waits grow by 100 microseconds each, so 49 of them add up to 122.5 ms before the 50th
// failure is reported.
constexpr int kSendAttempts = 50;

// Callback for pcap_dispatch; user is the vector that readPending passed in. libpcap's buffer is
// valid only during the call, so the bytes are copied out.
void collect(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
{
    auto* frames = reinterpret_cast<std::vector<CapturedFrame>*>(user);
    CapturedFrame frame;
    frame.bytes = QByteArray(reinterpret_cast<const char*>(bytes), int(header->caplen));
    // Widened before multiplying, because seconds since the epoch times 1000000 exceeds 32 bits.
    frame.micros = qint64(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
    frames->push_back(std::move(frame));
}

} // namespace

DeviceLink::~DeviceLink()
{
    close();
}

// Resetting both members makes a second call harmless. The descriptor belongs to the pcap handle,
// so it is not closed separately.
void DeviceLink::close()
{
    if (m_handle)
        pcap_close(m_handle);
    m_handle = nullptr;
    m_fd = -1;
}

// Each failing step after pcap_create copies its message before calling close(), because
// pcap_geterr points into the handle that close() frees.
bool DeviceLink::open(const QString& interfaceName, const char* filter, QString& error)
{
    close();
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    const QByteArray name = interfaceName.toLocal8Bit();
    m_handle = pcap_create(name.constData(), errbuf);
    if (!m_handle) {
        error = QString::fromLocal8Bit(errbuf);
        return false;
    }
    // These settings must be made between pcap_create and pcap_activate; libpcap refuses them on
    // an active handle.
    pcap_set_snaplen(m_handle, kSnapshotLength);
    pcap_set_promisc(m_handle, 1);
    pcap_set_timeout(m_handle, kReadTimeoutMs);
    pcap_set_immediate_mode(m_handle, 1);
    pcap_set_buffer_size(m_handle, kRingBytes);
    const int status = pcap_activate(m_handle);
    // Positive values are warnings, and the open goes on.
    if (status < 0) {
        error = QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(pcap_statustostr(status)),
                                              QString::fromLocal8Bit(pcap_geterr(m_handle)));
        close();
        return false;
    }
    if (pcap_datalink(m_handle) != DLT_EN10MB) {
        error = QStringLiteral("not an Ethernet interface");
        close();
        return false;
    }
    if (pcap_setdirection(m_handle, PCAP_D_IN) != 0) {
        error = QStringLiteral("cannot capture incoming frames only: %1")
                    .arg(QString::fromLocal8Bit(pcap_geterr(m_handle)));
        close();
        return false;
    }
    bpf_program program{};
    if (pcap_compile(m_handle, &program, filter, 1, PCAP_NETMASK_UNKNOWN) != 0) {
        error = QStringLiteral("filter: %1").arg(QString::fromLocal8Bit(pcap_geterr(m_handle)));
        close();
        return false;
    }
    const int set = pcap_setfilter(m_handle, &program);
    // The installed filter does not need the compiled program any more, and freeing it before the
    // check covers both outcomes.
    pcap_freecode(&program);
    if (set != 0) {
        error = QStringLiteral("filter: %1").arg(QString::fromLocal8Bit(pcap_geterr(m_handle)));
        close();
        return false;
    }
    if (pcap_setnonblock(m_handle, 1, errbuf) != 0) {
        error = QString::fromLocal8Bit(errbuf);
        close();
        return false;
    }
    m_fd = pcap_get_selectable_fd(m_handle);
    if (m_fd < 0) {
        error = QStringLiteral("the capture offers no descriptor to wait on");
        close();
        return false;
    }
    return true;
}

// Frames appended before an error stay in the vector. After kMaxRounds the call returns true even
// if more frames wait; they are left for the next call.
bool DeviceLink::readPending(std::vector<CapturedFrame>& frames, QString& error)
{
    if (!m_handle) {
        error = QStringLiteral("capture closed");
        return false;
    }
    for (int round = 0; round < kMaxRounds; ++round) {
        const int rc = pcap_dispatch(m_handle, -1, collect, reinterpret_cast<u_char*>(&frames));
        if (rc == PCAP_ERROR) {
            error = QString::fromLocal8Bit(pcap_geterr(m_handle));
            return false;
        }
        // Zero means nothing is waiting, which is the normal way out in non-blocking mode.
        if (rc <= 0)
            break;
    }
    return true;
}

bool DeviceLink::send(const QByteArray& frame, QString& error)
{
    if (!m_handle) {
        error = QStringLiteral("capture closed");
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        if (pcap_inject(m_handle, frame.constData(), size_t(frame.size())) == frame.size())
            return true;
        // Saved at once, before another call can overwrite errno.
        const int code = errno;
        if (attempt >= kSendAttempts || (code != ENOBUFS && code != EAGAIN && code != EINTR)) {
            error = QString::fromLocal8Bit(pcap_geterr(m_handle));
            return false;
        }
        // A full transmit queue drains within microseconds on any link fast enough to matter.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * attempt));
    }
}

} // namespace devemu
