#pragma once

#include "capture.h"
#include "cmdinfo.h"
#include "deviceentry.h"
#include "frame.h"
#include "senddata.h"

#include <QByteArray>
#include <QTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Form;
class QThread;
class QTimer;
class UDPpacket;
struct cmd_sure;

// Sits between the discovery engine and the window: keeps one record per device MAC, tells the
// window about new and returning devices, drops devices that fall silent, and sends the commands
// the configuration dialog builds. Draws nothing.
class listdata : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWatchIntervalMs = 6000;
    static constexpr int kMaxSilentSeconds = 6;

    // Milliseconds on a clock that only moves forward; the watch measures ages on it.
    using Clock = std::function<qint64()>;

    explicit listdata(QWidget* parent = nullptr);
    ~listdata() override;

    static int computePage(int total, int perPage, int page, int& start, int& end);

    UDPpacket* engine() const { return m_engine; }
    Form* configurationDialog() const { return m_form.get(); }
    bool isRunning() const { return running; }
    void setRunning(bool value) { running = value; }

    int entryCount() const { return int(entries.size()); }
    const device_entry& entryAt(int position) const { return *entries.at(size_t(position)); }
    const device_entry* findEntry(const MacAddress& mac) const;

    void showConfiguration(const cmd_sure& sure, quint32 address, const device_message& message);
    quint32 targetIp = 0;

    // True while repeatData is being emitted for a reply whose record is byte for byte the one the
    // device sent before, so the window can leave the row's cells as they are.
    bool repeatUnchanged() const { return m_repeatUnchanged; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Stops discovery for good: receive threads and the engine thread end and are waited for.
    void shutdown();

signals:
    void repeatData(int position, const senddata& datas);
    void sendPolling();
    void nopackage(const QString& mac);
    // Discovery cannot work on this machine as it stands; the text says what to do about it.
    void captureProblem(const QString& text);

public slots:
    void dealdatalists(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device,
                       const MacAddress& mac);
    void sendMsg(QByteArray* buffer, const CaptureHandle& device);
    void reboot(const CaptureHandle& dev, QByteArray* buf);
    void retimer();
    void watchTick();
    void refreshCheck();

private:
    static quint64 macKey(const quint8* mac);
    int positionOf(quint64 key) const;
    void removeEntries(const std::vector<size_t>& doomed);
    qint64 now() const { return m_clock(); }

    std::vector<std::unique_ptr<device_entry>> entries;
    // (MAC, position in entries), sorted by MAC: a compact index that stays in cache, so a reply
    // costs about the same whatever the number of devices.
    std::vector<std::pair<quint64, int>> positions;
    UDPpacket* m_engine = nullptr;
    QThread* m_engineThread = nullptr;
    bool running = true;
    std::unique_ptr<Form> m_form;
    QTimer* watch_timer = nullptr;
    QTime last_tick;
    Clock m_clock;
    bool m_shutDown = false;
    bool m_repeatUnchanged = false;
};
