// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "captureclock.h"
#include "requestlog.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

struct pcap;

// One live capture on one adapter, kept behind a narrow interface so that nothing outside the
// discovery code sees libpcap. Reads wait with poll() on the handle's selectable descriptor, so a
// read timeout is real on every platform libpcap supports that way, and a waiting read can be woken
// for a pause or for shutdown.
class CaptureLink {
public:
    enum class ReadResult { Frame, Timeout, Error, Interrupted };

    struct Options {
        int readTimeoutMs = 1100;
        // Kernel ring for captured frames: large, so a burst of replies from every device on a segment
        // fits while the reader catches up.
        int ringBytes = 32 * 1024 * 1024;
    };

    // Opens a capture on an Ethernet adapter. Returns null and fills `error` when the adapter cannot
    // be opened for capture or its frames are not Ethernet frames.
    static std::shared_ptr<CaptureLink> open(const QString& adapter, const Options& options, QString* error);

    ~CaptureLink();
    CaptureLink(const CaptureLink&) = delete;
    CaptureLink& operator=(const CaptureLink&) = delete;

    // Compiles and installs the reply filter; 0 on success, 1 when it does not compile, 2 when it
    // cannot be set.
    int setReplyFilter(quint32 netmask);
    // True once a reply filter is installed.
    bool hasReplyFilter() const { return m_filtered.load(); }

    // Waits at most the read timeout for one frame that passed the filter.
    ReadResult read(QByteArray& frame);
    // The same with a wait of its own, in milliseconds (0: only what is already waiting). capturedMs,
    // when given, gets the time the frame was captured, on the monotonic clock (monotonicMs).
    ReadResult read(QByteArray& frame, int timeoutMs, qint64* capturedMs = nullptr);

    // Since when (monotonic ms) this capture has heard its adapter without a gap of the program's own
    // making: it was opened then, or its reads failed, the kernel dropped frames, a request could not
    // be sent, or capture was stopped. A device silent within this stretch was silent on the wire.
    qint64 coveredSince() const { return m_coveredSince.load(); }
    // Starts the stretch anew: something kept this capture from hearing, or from asking, until now.
    void markGap();

    // Every frame captured before this time (monotonic ms) has been read, and handed on by whoever
    // read it before its next read: the ring was seen empty then, or the capture failed.
    qint64 readThrough() const { return m_readThrough.load(); }

    // The discovery requests sent on this capture: a device's silence counts only over requests it
    // left unanswered.
    RequestLog& requests() { return m_requests; }
    const RequestLog& requests() const { return m_requests; }

    // The user left this capture's adapter out of discovery: nothing it captures from now on is a
    // reply anyone files, and nothing more is sent on it (a send under way when this is called ends
    // before it returns). Any thread.
    void markLeftOut();
    bool isLeftOut() const { return m_leftOut.load(); }

    // True when the adapter this capture was opened on no longer exists: it was removed, or removed
    // and created again under the same name. Such a capture never delivers again.
    bool adapterGone() const;

    // Injects the first `length` bytes of `frame`. Sends on one handle are serialised; a send never
    // waits for a read. Returns false when libpcap reports a failure, or the adapter was left out.
    bool send(const QByteArray& frame, int length);

    // Makes a waiting read (and every later one until clearInterrupt) return Interrupted at once.
    void interrupt();
    void clearInterrupt();

    // Frames received and dropped by the kernel ring since the capture opened.
    bool stats(quint32& received, quint32& dropped) const;

    // Closes the capture; later sends fail. Only once no thread reads from it any more.
    void close();

    QString adapterName() const { return m_adapter; }

private:
    CaptureLink(pcap* handle, const QString& adapter, int timeoutMs);

    pcap* m_handle;
    QString m_adapter;
    quint32 m_identity = 0;
    int m_timeoutMs;
    int m_selectable = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_filtered{false};
    std::atomic<qint64> m_coveredSince{0};
    std::atomic<qint64> m_readThrough{0};
    // A frame stamped this little before a look that found the ring empty may not have reached the
    // ring yet.
    static constexpr qint64 kRingLagMs = 5;
    CaptureClock m_clock; // the reading thread's only
    std::atomic<bool> m_leftOut{false};
    RequestLog m_requests;
    std::mutex m_sendLock;
};

// Sleeps for `ms` in short steps; returns false as soon as `stop` is set, true after the full time.
bool sleepUnlessStopped(int ms, const std::atomic<bool>& stop);

// The handle a device was last heard on; commands to that device are sent on it.
using CaptureHandle = std::shared_ptr<CaptureLink>;
Q_DECLARE_METATYPE(CaptureHandle)
