// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture.h"
#include "cmdinfo.h"
#include "frame.h"
#include "replyqueue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class mythread;
class QTimer;

// The discovery engine. Lives in a thread of its own: `polling` probes every Ethernet adapter that
// has an IPv4 address with a discovery request, starts a receive thread on each adapter that
// answered (reading on, from the probe's own capture), and goes on probing the adapters that have no running receive
// thread every 8 s, so an adapter that appears later, or comes back, is served again. Every captured frame is checked
// (`jiexiUDP`, in the receive thread that captured it) and accepted replies wait in a queue that
// holds at most one reply per device until the record keeper takes them.
// `pauseCapture`, `refresh` and `shutdown` are called from the GUI thread.
class UDPpacket : public QObject {
    Q_OBJECT

public:
    static constexpr int kSlots = 20;
    static constexpr int kProbeTimeoutMs = 400;
    static constexpr int kLastingTimeoutMs = 1100;
    static constexpr int kPassWaitMs = 8000;

    // Why discovery cannot run at all; reported once per kind so the window can say so.
    enum class CaptureProblem { NoAdapterOpens, NoAdapterAddress };
    Q_ENUM(CaptureProblem)

    explicit UDPpacket(QObject* parent = nullptr);
    ~UDPpacket() override;

    // True during the listening part of a refresh window. Written and read in the GUI thread only.
    bool refreshFlag = false;

    void pauseCapture(bool stop);
    void refresh();
    // Stops and waits for every receive thread, closes their captures and ends the passes. After
    // this the engine thread can be quit and waited for. No receive thread starts once it has begun.
    void shutdown();

    int runningThreads() const;
    // Frames the kernel dropped on the running receive threads' captures since they opened.
    quint64 droppedFrames() const;
    static quint32 ipToInt(const QString& text);

    // Probes only the named adapters (every adapter when the list is empty). Set before polling.
    void setAdapterNames(const QStringList& names);
    // Adapters the user left out: never probed, and a receive thread that serves one ends (its
    // capture closes). Any thread, at any time; an adapter taken back in is probed at once.
    void setExcludedAdapters(const QStringList& names);
    QStringList excludedAdapters() const;

    // Every reply waiting, at most one per device (the newest), in order of first arrival; any thread.
    ReplyBatch takeReplies();
    // Every reply captured before this time (monotonic ms) on a capture still read is in the queue
    // now (or was taken): what the slowest receive thread has read through. Any thread.
    qint64 readThroughMs() const;
    bool repliesPending() const;

public slots:
    void polling();
    // capturedMs: when the frame was captured (monotonic ms); -1 for now.
    void jiexiUDP(const QByteArray& udpSOCKET, int len, const QByteArray& buffer, const CaptureHandle& devices,
                  qint64 capturedMs = -1);

signals:
    // Each accepted reply, as it is checked. Emitted only while something is connected to it (tests,
    // benchmarks): the window takes its replies from the queue instead.
    void recevice(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device, const MacAddress& mac);
    // Replies wait in the queue; emitted once for the first reply after each takeReplies, so at most
    // one notice is ever on its way, however fast devices answer.
    void repliesWaiting();
    void refresh_finished();
    void isrefreshing();
    void captureProblem(UDPpacket::CaptureProblem problem, const QString& detail);

private:
    using ThreadRef = std::shared_ptr<mythread>;
    struct Slot {
        ThreadRef thread;
        QString adapter;
    };

    void runPass();
    bool serving(const QString& adapter) const;
    bool leftOut(const QString& adapter) const;
    bool maySend(const QString& adapter) const;
    // Sends a pass's request unless capture is stopped or the adapter left out, as one step under the
    // lock those choices are made under.
    enum class ProbeSend { Sent, NotNow, Failed };
    ProbeSend sendProbe(const QString& adapter, CaptureLink& probe, const QByteArray& request);
    bool startThread(const QString& adapter, const CaptureHandle& lasting, const QByteArray& request,
                     const QString& address, quint32 netmask, const QByteArray& firstFrame, qint64 firstCapturedMs);
    std::vector<ThreadRef> runningThreadRefs() const;
    void lockGates();
    void unlockGates();

    std::array<Slot, kSlots> m_slots;
    // Guards m_slots, m_gatesHeld, m_adapterNames, m_excluded and the start of threads against shutdown.
    mutable std::mutex m_slotsLock;
    std::atomic<bool> m_stop{false};
    bool m_gatesHeld = false;
    std::vector<ThreadRef> m_heldGates; // GUI thread only
    QStringList m_adapterNames;
    QStringList m_excluded;
    // Set when the adapter choice changed: the pass that waits runs now.
    std::atomic<bool> m_passSoon{false};
    ReplyQueue m_replies;
    std::unique_ptr<QTimer> m_listenTimer;
    std::unique_ptr<QTimer> m_closeTimer;
    bool m_reportedNoOpen = false;
    bool m_reportedNoAddress = false;
};
