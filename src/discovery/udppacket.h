#pragma once

#include "capture.h"
#include "cmdinfo.h"
#include "frame.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class mythread;
class QTimer;

// The discovery engine. Lives in a thread of its own: `polling` probes every capture adapter with a
// discovery request until at least one answers, starts a receive thread on each adapter that
// answered, and from then on checks every captured frame (`jiexiUDP`) and hands accepted replies on.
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
    // this the engine thread can be quit and waited for.
    void shutdown();

    int runningThreads() const;
    static quint32 ipToInt(const QString& text);

public slots:
    void polling();
    void jiexiUDP(const QByteArray& udpSOCKET, int len, const QByteArray& buffer, const CaptureHandle& devices);

signals:
    void recevice(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device, const MacAddress& mac);
    void refresh_finished();
    void isrefreshing();
    void captureProblem(UDPpacket::CaptureProblem problem, const QString& detail);

private:
    QVector<mythread*> startedThreads() const;
    void lockGates();
    void unlockGates();

    std::array<std::unique_ptr<mythread>, kSlots> m_slots;
    int m_started = 0;
    mutable std::mutex m_slotsLock; // guards m_started between the engine and GUI threads
    std::atomic<bool> m_stop{false};
    bool m_gatesHeld = false;       // GUI thread only
    QVector<mythread*> m_heldGates; // GUI thread only
    std::unique_ptr<QTimer> m_listenTimer;
    std::unique_ptr<QTimer> m_closeTimer;
    bool m_reportedNoOpen = false;
    bool m_reportedNoAddress = false;
};
