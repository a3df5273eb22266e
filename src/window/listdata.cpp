#include "listdata.h"

#include "cmdsure.h"
#include "devicerowsink.h"
#include "form.h"
#include "paging.h"
#include "udppacket.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

QString problemText(UDPpacket::CaptureProblem problem, const QString& detail)
{
    if (problem == UDPpacket::CaptureProblem::NoAdapterAddress)
        return QStringLiteral("No network adapter has an IPv4 address, so no device can be found. "
                              "Connect to the devices' network and give the adapter an address.");
    QString text = QStringLiteral("Cannot capture on any network adapter, so no device can be found");
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text + QStringLiteral(". Run Quillscope as root, or give it the CAP_NET_RAW and CAP_NET_ADMIN "
                                 "capabilities (sudo setcap cap_net_raw,cap_net_admin=eip <path to quillscope>).");
}

} // namespace

listdata::listdata(QWidget* parent) : QWidget(parent), m_clock(monotonicMs)
{
    qRegisterMetaType<senddata>("senddata");
    // A widget only by descent: kept hidden, so it never covers part of the window it lives in.
    hide();
    watch_timer = new QTimer(this);
    m_form = std::make_unique<Form>();

    m_engine = new UDPpacket;
    connect(this, &listdata::sendPolling, m_engine, &UDPpacket::polling);
    // Everything the engine reports is connected before it starts, so not even its first reply or
    // its first word about capture can go unheard.
    connect(m_engine, &UDPpacket::recevice, this, &listdata::dealdatalists, Qt::QueuedConnection);
    connect(m_engine, &UDPpacket::refresh_finished, this, &listdata::refreshCheck, Qt::DirectConnection);
    connect(m_engine, &UDPpacket::captureProblem, this,
            [this](UDPpacket::CaptureProblem problem, const QString& detail) {
                emit captureProblem(problemText(problem, detail));
            });
    m_engineThread = new QThread;
    m_engine->moveToThread(m_engineThread);
    m_engineThread->start(QThread::InheritPriority);
    emit sendPolling();

    connect(m_form.get(), &Form::oks, this, &listdata::sendMsg, Qt::DirectConnection);
    watch_timer->start(kWatchIntervalMs);
    connect(watch_timer, &QTimer::timeout, this, &listdata::watchTick);
    connect(m_form.get(), &Form::sureReboot, this, &listdata::reboot, Qt::DirectConnection);
    connect(m_form.get(), &Form::sureRestore, this, &listdata::reboot, Qt::DirectConnection);
}

listdata::~listdata()
{
    shutdown();
    delete m_engine;
    delete m_engineThread;
}

void listdata::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    watch_timer->stop();
    m_engine->shutdown();
    m_engineThread->quit();
    m_engineThread->wait();
}

int listdata::computePage(int total, int perPage, int page, int& start, int& end)
{
    return ::computePage(total, perPage, page, start, end);
}

quint64 listdata::macKey(const quint8* mac)
{
    quint64 key = 0;
    for (int i = 0; i < 6; ++i)
        key = (key << 8) | mac[i];
    return key;
}

int listdata::positionOf(quint64 key) const
{
    const auto at = std::lower_bound(positions.begin(), positions.end(), std::make_pair(key, 0));
    return at != positions.end() && at->first == key ? at->second : -1;
}

const device_entry* listdata::findEntry(const MacAddress& mac) const
{
    const int position = positionOf(macKey(mac.data()));
    return position < 0 ? nullptr : entries[size_t(position)].get();
}

void listdata::dealdatalists(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device,
                             const MacAddress& mac)
{
    Q_UNUSED(mac) // the frame's source address; devices are filed under the MAC they report
    const senddata texts = senddataFromInfo(data);
    const quint64 key = macKey(data.mac);
    const int position = positionOf(key);
    const bool known = position >= 0;
    // A known device's record is overwritten in place; a new one is appended.
    device_entry* entry = known ? entries[size_t(position)].get() : new device_entry;
    // cmd_info has no padding, so comparing its bytes compares every field.
    const bool unchanged = known && std::memcmp(&entry->info, &data, sizeof data) == 0;
    entry->info = data;
    entry->target.handle = device;
    entry->target.frame = buffer;
    std::copy(std::begin(data.mac), std::end(data.mac), entry->target.mac.begin());
    entry->last_seen = now();
    entry->answered = m_engine->refreshFlag;
    if (known) {
        m_repeatUnchanged = unchanged;
        emit repeatData(position, texts);
        m_repeatUnchanged = false;
        return;
    }
    const auto at = std::lower_bound(positions.begin(), positions.end(), std::make_pair(key, 0));
    positions.insert(at, {key, int(entries.size())});
    entries.emplace_back(entry);
    if (auto* window = dynamic_cast<DeviceRowSink*>(parent()))
        window->singleRecv(texts);
}

void listdata::removeEntries(const std::vector<size_t>& doomed)
{
    if (doomed.empty())
        return;
    QStringList macs;
    std::vector<std::unique_ptr<device_entry>> kept;
    kept.reserve(entries.size() - doomed.size());
    size_t next = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (next < doomed.size() && doomed[next] == i) {
            MacAddress mac;
            std::copy(std::begin(entries[i]->info.mac), std::end(entries[i]->info.mac), mac.begin());
            macs.append(macText(mac));
            ++next;
        } else {
            kept.push_back(std::move(entries[i]));
        }
    }
    entries = std::move(kept);
    positions.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        positions.emplace_back(macKey(entries[i]->info.mac), int(i));
    std::sort(positions.begin(), positions.end());
    for (const QString& mac : macs)
        emit nopackage(mac);
}

void listdata::watchTick()
{
    if (!running) {
        watch_timer->stop();
        return;
    }
    last_tick = QTime::currentTime();
    // Whole seconds on a clock that does not wrap at midnight: 10:00:00.999 to 10:00:07.000 is 7.
    const qint64 tickSeconds = now() / 1000;
    std::vector<size_t> doomed;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (tickSeconds - entries[i]->last_seen / 1000 > kMaxSilentSeconds)
            doomed.push_back(i);
    }
    removeEntries(doomed);
}

void listdata::refreshCheck()
{
    std::vector<size_t> doomed;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->answered)
            entries[i]->answered = false;
        else
            doomed.push_back(i);
    }
    removeEntries(doomed);
}

void listdata::retimer()
{
    watch_timer->start(kWatchIntervalMs);
}

void listdata::showConfiguration(const cmd_sure& sure, quint32 address, const device_message& message)
{
    targetIp = address;
    m_form->show();
    m_form->deal(sure, message);
}

void listdata::sendMsg(QByteArray* buffer, const CaptureHandle& device)
{
    if (!buffer || !retarget(*buffer, wire::kConfigFrame, targetIp) || !device ||
        !device->send(*buffer, wire::kConfigFrame))
        qDebug() << "[pcap_sendpacket error]" << 139;
}

void listdata::reboot(const CaptureHandle& dev, QByteArray* buf)
{
    if (!buf || !retarget(*buf, wire::kShortFrame, targetIp) || !dev || !dev->send(*buf, wire::kShortFrame))
        qDebug() << "[pcap_sendpacket error]" << 182;
}
