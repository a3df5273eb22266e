// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "adapterchoice.h"
#include "adapters.h"
#include "capture.h"
#include "cmdinfo.h"
#include "deviceentry.h"
#include "deviceregistry.h"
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
class QThread;
class QTimer;
class UDPpacket;
struct cmd_sure;

// Sits between the discovery engine and the window: keeps one record per device MAC (in the
// registry), tells the window about new and returning devices, drops devices that fall silent, and
// sends the commands the configuration dialog builds. Draws nothing.
//
// Replies reach it in batches, at most one per device, a few times a second; a large batch is
// worked in slices so the window keeps answering while ten thousand devices arrive.
class listdata : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWatchIntervalMs = DeviceRegistry::kWatchIntervalMs;
    static constexpr int kMaxSilentSeconds = DeviceRegistry::kMaxSilentSeconds;
    // Replies are taken from the engine at most this often.
    static constexpr int kIntakeIntervalMs = 50;
    // One slice of a batch, with the rows of its new devices, aims to take at most this long, and
    // takes at most this many new devices.
    static constexpr int kSliceMs = 20;
    static constexpr int kSliceNewDevices = 4000;
    // Devices that fell silent leave at most this many at a time; the rest in the turns that follow.
    static constexpr int kDropSlice = 2000;

    using Clock = DeviceRegistry::Clock;
    // The Ethernet adapters of this machine (tests give a list of their own).
    using AdapterLister = std::function<QVector<AdapterInfo>()>;

    explicit listdata(QWidget* parent = nullptr);
    ~listdata() override;

    static int computePage(int total, int perPage, int page, int& start, int& end);

    UDPpacket* engine() const { return m_engine; }
    DeviceRegistry& registry() { return m_registry; }
    const DeviceRegistry& registry() const { return m_registry; }
    Form* configurationDialog() const { return m_form.get(); }
    bool isRunning() const { return running; }
    void setRunning(bool value);

    int entryCount() const { return m_registry.count(); }
    const device_entry& entryAt(int position) const { return m_registry.at(position); }
    const device_entry* findEntry(const MacAddress& mac) const { return m_registry.find(mac); }
    // The device a table row's MAC text names; null for no text or no such device now.
    const device_entry* findEntry(const QString& macText) const;

    void showConfiguration(const cmd_sure& sure, quint32 address, const device_message& message);
    quint32 targetIp = 0;

    void setClock(Clock clock) { m_registry.setClock(std::move(clock)); }

    // The adapters discovery may run on, and the user's choice among them.
    void setAdapterLister(AdapterLister lister);
    QVector<AdapterRow> adapterRows() const;
    // Unchecked adapters (of those present) are left out of discovery from now on, and in later runs.
    void chooseAdapters(const QStringList& present, const QStringList& unchecked);
    // "Discovery on eth1 only", or empty when discovery runs on every adapter.
    QString discoveryScope() const;
    // Takes and handles every reply the engine holds now, in one go (tests; the refresh check).
    void drainReplies();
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

public slots:
    void dealdatalists(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device,
                       const MacAddress& mac);
    void sendMsg(QByteArray* buffer, const CaptureHandle& device);
    void reboot(const CaptureHandle& dev, QByteArray* buf);
    void retimer();
    void watchTick();
    void refreshCheck();

private:
    void fileReply(const cmd_info& data, const DeviceReply& reply, DeviceRegistry::ReplyTime time);
    void scheduleIntake();
    void takeBatch();
    void workSlice(bool wholeBatch);
    void dropDevices(const QStringList& macs);
    void send(QByteArray* frame, int length, const CaptureHandle& device, int failurePlace);

    DeviceRegistry m_registry;
    UDPpacket* m_engine = nullptr;
    QThread* m_engineThread = nullptr;
    bool running = true;
    std::unique_ptr<Form> m_form;
    QTimer* watch_timer = nullptr;
    QTime last_tick;
    QTimer* m_intakeTimer = nullptr;
    QTimer* m_sliceTimer = nullptr;
    QTimer* m_dropTimer = nullptr;
    QTimer* m_confirmTimer = nullptr;
    qint64 m_lastIntakeMs = -kIntakeIntervalMs;
    std::vector<DeviceReply> m_batch;
    size_t m_batchNext = 0;
    bool m_tickWaiting = false;
    bool m_shutDown = false;
    AdapterChoice m_adapterChoice;
    AdapterLister m_listAdapters;
};
