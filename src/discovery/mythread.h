// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

// The start message of a receive thread: the adapter's lasting capture, its discovery request,
// its address text and the netmask the pass compiled its filter with.
struct UDPmes {
    CaptureHandle device;
    QByteArray buffer;
    QString ip;
    quint32 netmask = 0;
};
Q_DECLARE_METATYPE(UDPmes)

// Keeps a capture open on one adapter where a device answered (the capture of the pass that found
// it, so no reply to the pass's request is lost): hands every captured reply to the engine, asks
// again 500 ms after it starts and then every 1100 ms, noting each request that went out and marking
// a gap when one goes out late. Ends by itself when its adapter disappears.
class mythread : public QThread {
    Q_OBJECT

public:
    static constexpr int kResendIntervalMs = 1100;
    static constexpr int kFirstRequestDelayMs = 500;
    // A request this much later than it was due marks a gap in what the capture heard.
    static constexpr int kLateRequestMs = kResendIntervalMs / 2;
    // Failures in a row are counted up to here: the back-off stays at most 1 s and never overflows.
    static constexpr int kMaxCountedFailures = 20;

    explicit mythread(QObject* parent = nullptr);
    ~mythread() override;

    // Held by the thread during each read and the hand-over that follows; the GUI thread holds it
    // while capture is stopped.
    std::mutex gate;

    // Ends the loop at the next read and wakes a waiting one.
    void requestStop();
    // As requestStop, and the thread closes its capture as it ends: its adapter is no longer wanted.
    void retire();
    // Wakes a waiting read without a resend, so whoever wants the gate gets it promptly.
    void wakeRead();
    void clearWake();

    CaptureHandle capture() const { return m_handle; }

public slots:
    void UDPfisished(const UDPmes& mess);

signals:
    // One captured frame, owned by the message, with the thread's request template and capture, and
    // the time it was captured (monotonic ms).
    void receivefinish(const QByteArray& udpSOCKET, int len, const QByteArray& buffer, const CaptureHandle& devices,
                       qint64 capturedMs);

protected:
    void run() override;

private:
    UDPmes m_mess;
    CaptureHandle m_handle;
    QByteArray m_buffer;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_retired{false};
};
