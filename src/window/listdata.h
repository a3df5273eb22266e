// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "adapterchoice.h"
#include "adapters.h"
#include "capture.h"
#include "cmdinfo.h"
#include "deviceentry.h"
#include "deviceregistry.h"
#include "devicesession.h"
#include "frame.h"
#include "replyqueue.h"
#include "senddata.h"

#include <QByteArray>
#include <QTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Form;
class History;
class QThread;
class QTimer;
class UDPpacket;
struct cmd_sure;

// Sits between the discovery session and the window: the session keeps one record per device MAC,
// takes the replies in (in batches, worked in slices so the window keeps answering while ten
// thousand devices arrive) and drops devices that fall silent; the aggregator tells the window about
// new, changed and dropped devices, runs the watch by the window's run controls, and sends the
// commands the configuration dialog builds. Draws nothing.
class listdata : public QWidget, public DeviceSession::Sink {
    Q_OBJECT

public:
    static constexpr int kWatchIntervalMs = DeviceRegistry::kWatchIntervalMs;
    static constexpr int kMaxSilentSeconds = DeviceRegistry::kMaxSilentSeconds;
    static constexpr int kIntakeIntervalMs = DeviceSession::kIntakeIntervalMs;
    static constexpr int kSliceMs = DeviceSession::kSliceMs;
    static constexpr int kSliceNewDevices = DeviceSession::kSliceNewDevices;
    static constexpr int kDropSlice = DeviceSession::kDropSlice;
    // How long closing the window, or turning history off, waits for events a file cannot take now.
    static constexpr int kHistoryFinishMs = 2000;

    using Clock = DeviceRegistry::Clock;
    // The Ethernet adapters of this machine (tests give a list of their own).
    using AdapterLister = std::function<QVector<AdapterInfo>()>;

    explicit listdata(QWidget* parent = nullptr);
    ~listdata() override;

    static int computePage(int total, int perPage, int page, int& start, int& end);

    UDPpacket* engine() const { return m_session.engine(); }
    DeviceSession& session() { return m_session; }
    DeviceRegistry& registry() { return m_session.registry(); }
    const DeviceRegistry& registry() const { return m_session.registry(); }
    Form* configurationDialog() const { return m_form.get(); }
    bool isRunning() const { return running; }
    void setRunning(bool value);

    int entryCount() const { return registry().count(); }
    const device_entry& entryAt(int position) const { return registry().at(position); }
    const device_entry* findEntry(const MacAddress& mac) const { return registry().find(mac); }
    // The device a table row's MAC text names; null for no text or no such device now.
    const device_entry* findEntry(const QString& macText) const;

    void showConfiguration(const cmd_sure& sure, quint32 address, const device_message& message);
    quint32 targetIp = 0;

    void setClock(Clock clock) { registry().setClock(std::move(clock)); }

    // The adapters discovery may run on, and the user's choice among them.
    void setAdapterLister(AdapterLister lister);
    QVector<AdapterRow> adapterRows() const;
    // Unchecked adapters (of those present) are left out of discovery from now on, and in later runs.
    void chooseAdapters(const QStringList& present, const QStringList& unchecked);
    // "Discovery on eth1 only", or empty when discovery runs on every adapter.
    QString discoveryScope() const;
    // Takes and handles every reply the engine holds now, in one go (tests; the refresh check).
    void drainReplies();

    // What the window saw and did is kept in history unless the user turned it off (a setting kept
    // between runs).
    History* history() const { return m_history.get(); }
    bool historyEnabled() const { return m_history != nullptr; }
    // The history file the window's command line named (empty: the usual one), and whether this run
    // keeps none; before the window is made.
    static void chooseHistory(const QString& file, bool off);
    void setHistoryEnabled(bool enabled);
    // Stops discovery for good: receive threads and the engine thread end and are waited for.
    void shutdown();

signals:
    void repeatData(int position, const senddata& datas);
    void sendPolling();
    void nopackage(const QString& mac);
    // Discovery cannot work on this machine as it stands: a short text, and the whole advice.
    void captureProblem(const QString& text, const QString& details);
    // A command went out; its outcome follows as commandSettled.
    void commandSent(int id, CommandKind kind, const MacAddress& mac, const DeviceSettings& sent);
    void commandSettled(const CommandOutcome& outcome);
    // The user confirmed settings the device already has: nothing was sent.
    void commandUnchanged(const MacAddress& mac, const DeviceSettings& settings);
    void discoveryScopeChanged(const QString& text);
    // The user left these adapters out, and the devices that answered on them left the list.
    void devicesLeftWithAdapters(int count, const QStringList& adapters);
    // History has something to say: it stopped, took up again, or its file was replaced.
    void historySaid(const QString& text);

public slots:
    void dealdatalists(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device,
                       const MacAddress& mac);
    void sendMsg(QByteArray* buffer, const CaptureHandle& device);
    void reboot(const CaptureHandle& dev, QByteArray* buf);
    void retimer();
    void watchTick();
    void refreshCheck();

private:
    // The session's sink: the window's rows.
    void beginBatch() override;
    void endBatch() override;
    qint64 newDevicesCostNs(int rows) const override;
    void filed(const cmd_info& info, const DeviceRegistry::Applied& applied) override;
    void dropped(const QStringList& macs) override;

    void send(QByteArray* frame, int length, const CaptureHandle& device, int failurePlace);

    void startHistory();

    DeviceSession m_session;
    std::unique_ptr<History> m_history;
    bool running = true;
    std::unique_ptr<Form> m_form;
    QTimer* watch_timer = nullptr;
    QTime last_tick;
    AdapterChoice m_adapterChoice;
    AdapterLister m_listAdapters;
};
