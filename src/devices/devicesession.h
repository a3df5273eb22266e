// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandtracker.h"
#include "deviceevent.h"
#include "deviceregistry.h"
#include "replyqueue.h"
#include "udppacket.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <functional>
#include <limits>
#include <vector>

// Discovery as every face runs it: the engine in its thread, the replies taken in (in batches, at
// most every 50 ms, and worked in slices so a window keeps answering while ten thousand devices
// arrive), filed in the registry, silent devices dropped (in slices too), commands followed to their
// outcome, and the order things stop in. What happens to the devices leaves as events, in batches:
// whoever keeps a history or watches a segment subscribes to them. Knows nothing of windows: the
// window's aggregator draws rows through a Sink, the command line needs none.
class DeviceSession : public QObject {
    Q_OBJECT

public:
    // Replies are taken from the engine at most this often.
    static constexpr int kIntakeIntervalMs = 50;
    // One slice of a batch aims to take at most this long, with what the sink expects its new rows
    // to cost, and takes at most this many new devices.
    static constexpr int kSliceMs = 14;
    static constexpr int kSliceNewDevices = 4000;
    // Devices that fell silent leave at most this many at a time; the rest in the turns that follow.
    static constexpr int kDropSlice = 1000;
    // While a command waits, its deadline is looked at this often.
    static constexpr int kConfirmTickMs = 250;
    // A capture that has read nothing new for this many looks at the deadlines (its thread starved or
    // stuck) is no longer waited for before a deadline is judged.
    static constexpr int kReadStuckTicks = 40;

    // What a face does with the records as they change (the window: rows of its table).
    class Sink {
    public:
        virtual ~Sink() = default;
        // Around every slice of filing or dropping: the face may gather its changes and apply them once.
        virtual void beginBatch() {}
        virtual void endBatch() {}
        // What `rows` new devices are expected to cost the face, in ns, counted against a slice.
        virtual qint64 newDevicesCostNs(int rows) const
        {
            (void)rows;
            return 0;
        }
        // A reply brought a new device or changed values (never a plain repeat).
        virtual void filed(const cmd_info& info, const DeviceRegistry::Applied& applied) = 0;
        // Devices were dropped (silent, unanswered in a refresh, or their adapter left out).
        virtual void dropped(const QStringList& macs) = 0;
    };

    explicit DeviceSession(QObject* parent = nullptr);
    ~DeviceSession() override;

    void setSink(Sink* sink) { m_sink = sink; }

    DeviceRegistry& registry() { return m_registry; }
    const DeviceRegistry& registry() const { return m_registry; }
    UDPpacket* engine() const { return m_engine; }

    // Starts discovery (on the named adapters only, when given). The engine runs in its own thread;
    // without `poll`, the face starts its passes itself (UDPpacket::polling, queued).
    void start(const QStringList& adapters = {}, bool poll = true);
    // Starts a watch timer of the session's own: every 6 s, the devices silent by the window's rule
    // are dropped (a face with a timer of its own calls watchTick instead).
    void startWatch();
    // Drops the devices silent for more than 6 whole seconds, in slices; a batch still being worked
    // is filed first, since replies already captured count.
    void watchTick();
    // Drops the devices that did not answer during the refresh window.
    void refreshCheck();
    // Ends the commands whose deadline has passed, once every reply captured before the deadline is
    // filed (what waits is taken in first). Runs every kConfirmTickMs while a command waits.
    void judgeDeadlines();
    // While capture is stopped no reply can arrive: commands' deadlines stand still.
    void setRunning(bool running);
    // Leaves these adapters out of discovery, and drops the devices that answer on them now.
    QStringList leaveOut(const QStringList& adapters, const QStringList& newlyLeftOut);

    // Takes and files every reply waiting now, in one go.
    void drain();
    // Files one reply as it comes, outside any batch (the per-reply path that tests and benchmarks
    // drive), with its events handed out at once.
    void file(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device);
    // Stops discovery for good: receive threads and the engine thread end and are waited for. Events
    // gathered so far are handed out first.
    void shutdown();
    bool isShutDown() const { return m_shutDown; }

    // Whoever wants events (a history, a watch) says so; without anyone, none are gathered.
    void wantEvents();

    // Why discovery cannot run here, as the engine found it; empty while it can.
    QString captureProblem() const { return m_problem; }

    // Runs the event loop until `done` holds or `ms` pass; true when `done` held.
    bool waitFor(const std::function<bool()>& done, int ms);

signals:
    // What happened to the devices, in the order it happened: one batch per slice or tick.
    void deviceEvents(const QVector<DeviceEvent>& events);
    // A command is about to go out; its frame did not go out after all.
    void commandSending(const CommandOutcome& outcome);
    void commandNotSent(const CommandOutcome& outcome);
    // A command went out and is followed; it ended (as its outcome says).
    void commandStarted(const CommandOutcome& outcome);
    void commandSettled(const CommandOutcome& outcome);
    // Discovery cannot work here: a short line and the whole advice.
    void captureProblemFound(const QString& text, const QString& details);

private:
    void scheduleIntake();
    void takeBatch();
    void workSlice(bool wholeBatch);
    void fileReply(const cmd_info& data, const DeviceReply& reply, DeviceRegistry::ReplyTime time);
    void drop(const QStringList& macs);
    void flushEvents();

    DeviceRegistry m_registry;
    UDPpacket* m_engine = nullptr;
    QThread m_thread;
    Sink* m_sink = nullptr;
    QTimer m_intake;
    QTimer m_slice;
    QTimer m_dropMore;
    QTimer m_confirm;
    QTimer m_watch;
    qint64 m_lastIntakeMs = -kIntakeIntervalMs;
    ReplyBatch m_batch;
    size_t m_batchNext = 0;
    bool m_tickWaiting = false;
    // Deadlines up to this time (the registry's clock) are judged once the batch under way is filed.
    qint64 m_judgeCutoff = -1;
    qint64 m_lastReadThrough = -1;
    int m_readStuckTicks = 0;
    bool m_started = false;
    bool m_shutDown = false;
    QString m_problem;
};
