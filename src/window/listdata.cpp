// SPDX-License-Identifier: GPL-3.0-or-later
#include "listdata.h"

#include "adaptermac.h"
#include "cmdsure.h"
#include "commandframes.h"
#include "commandsender.h"
#include "devicerowsink.h"
#include "devicesettings.h"
#include "form.h"
#include "paging.h"
#include "udppacket.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QTimer>

namespace {

// Real time for pacing the intake, even where tests give the registry a clock of their own.
qint64 pacingMs()
{
    return monotonicMs();
}

QString capabilityCommand()
{
    return QStringLiteral("sudo setcap cap_net_raw,cap_net_admin=eip ") + QCoreApplication::applicationFilePath();
}

} // namespace

listdata::listdata(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<senddata>("senddata");
    // A widget only by descent: kept hidden, so it never covers part of the window it lives in.
    hide();
    watch_timer = new QTimer(this);
    m_form = std::make_unique<Form>();
    m_intakeTimer = new QTimer(this);
    m_intakeTimer->setSingleShot(true);
    connect(m_intakeTimer, &QTimer::timeout, this, &listdata::takeBatch);
    // The next slice of a long batch, or of a segment's silence, runs from a timer rather than a
    // posted call: posted calls run back to back, a timer lets the window have its turn first.
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, [this] { workSlice(false); });
    m_dropTimer = new QTimer(this);
    m_dropTimer->setSingleShot(true);
    m_dropTimer->setInterval(0);
    connect(m_dropTimer, &QTimer::timeout, this, &listdata::watchTick);
    m_confirmTimer = new QTimer(this);
    m_confirmTimer->setInterval(250);
    connect(m_confirmTimer, &QTimer::timeout, this, [this] {
        m_registry.commands().expire(m_registry.now());
        if (!m_registry.commands().hasPending())
            m_confirmTimer->stop();
    });
    connect(&m_registry.commands(), &CommandTracker::settled, this, &listdata::commandSettled);
    // Whoever sent it, a command's deadline is watched.
    connect(&m_registry.commands(), &CommandTracker::tracking, m_confirmTimer, [this] {
        if (!m_confirmTimer->isActive())
            m_confirmTimer->start();
    });
    m_form->setAddressUsers([this](const Ipv4Address& address, const MacAddress& self) {
        QStringList users;
        const device_entry* entry = m_registry.find(self);
        const quint32 adapter = entry ? entry->adapter : 0;
        for (const quint64 key : m_registry.addresses().usersOf({adapter, address})) {
            // This computer's own address is a cut-off risk of its own, asked about by the dialog.
            if (key != macKey(self) && key != AddressIndex::kThisComputer)
                users << macText(macFromKey(key));
        }
        return users;
    });
    m_form->setDeviceLookup([this](const MacAddress& mac) -> std::optional<Form::DeviceNow> {
        // What is captured and waiting counts: the device is taken as it answers at this moment.
        drainReplies();
        const device_entry* entry = m_registry.find(mac);
        if (!entry)
            return std::nullopt;
        Form::DeviceNow device;
        device.frameTemplate = entry->target.frame;
        device.handle = entry->target.handle;
        device.address = Ipv4Address::fromBytes(entry->info.ip);
        device.settings = settingsOf(entry->info);
        device.nameBytes = recordNameBytes(entry->info);
        // The commands that follow go to the address the device has now.
        targetIp = device.address.frameOrder();
        return device;
    });
    connect(m_form.get(), &Form::nothingToSend, this, &listdata::commandUnchanged);

    m_engine = new UDPpacket;
    connect(this, &listdata::sendPolling, m_engine, &UDPpacket::polling);
    // Everything the engine reports is connected before it starts, so not even its first reply or
    // its first word about capture can go unheard.
    connect(m_engine, &UDPpacket::repliesWaiting, this, &listdata::scheduleIntake, Qt::QueuedConnection);
    connect(m_engine, &UDPpacket::refresh_finished, this, &listdata::refreshCheck, Qt::DirectConnection);
    connect(m_engine, &UDPpacket::captureProblem, this,
            [this](UDPpacket::CaptureProblem problem, const QString& detail) {
                if (problem == UDPpacket::CaptureProblem::NoAdapterAddress) {
                    const QString text = tr("No network adapter has an IPv4 address, so no device can be found. "
                                            "Connect to the devices' network and give the adapter an address.");
                    emit captureProblem(text, text);
                    return;
                }
                const QString text = tr("Cannot capture on any network adapter: run Quillscope as root or give it "
                                        "CAP_NET_RAW and CAP_NET_ADMIN (see the tooltip).");
                QString details = tr("Cannot capture on any network adapter, so no device can be found. Run "
                                     "Quillscope as root, or give it the CAP_NET_RAW and CAP_NET_ADMIN capabilities:")
                                      .append(QLatin1Char('\n'))
                                      .append(capabilityCommand());
                if (!detail.isEmpty())
                    details.append(QLatin1Char('\n')).append(tr("The capture library said: %1").arg(detail));
                emit captureProblem(text, details);
            });
    // The adapters the user left out are never probed, not even by the first pass.
    m_engine->setExcludedAdapters(m_adapterChoice.leftOut());
    m_listAdapters = [] {
        QVector<AdapterInfo> ethernet;
        for (const AdapterInfo& adapter : listAdapters(nullptr)) {
            if (adapterIsEthernet(adapter.name))
                ethernet << adapter;
        }
        return ethernet;
    };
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

const device_entry* listdata::findEntry(const QString& macText) const
{
    MacAddress mac{};
    return parseMac(macText, mac) ? m_registry.find(mac) : nullptr;
}

void listdata::setAdapterLister(AdapterLister lister)
{
    m_listAdapters = std::move(lister);
    emit discoveryScopeChanged(discoveryScope());
}

QVector<AdapterRow> listdata::adapterRows() const
{
    QHash<quint32, int> answering;
    for (int i = 0; i < m_registry.count(); ++i)
        ++answering[m_registry.at(i).adapter];
    QHash<QString, int> byName;
    for (auto it = answering.cbegin(); it != answering.cend(); ++it)
        byName[m_registry.adapterName(it.key())] += it.value();
    QVector<AdapterRow> rows;
    for (const AdapterInfo& adapter : m_listAdapters()) {
        rows.append(AdapterRow{adapter.name, adapter.address, byName.value(adapter.name),
                               m_adapterChoice.isChosen(adapter.name)});
    }
    return rows;
}

void listdata::chooseAdapters(const QStringList& present, const QStringList& unchecked)
{
    const QStringList before = m_adapterChoice.leftOut();
    m_adapterChoice.choose(present, unchecked);
    const QStringList leftOut = m_adapterChoice.leftOut();
    m_engine->setExcludedAdapters(leftOut);
    emit discoveryScopeChanged(AdapterChoice::scope(present, leftOut));
    // The user said "not this adapter": its devices leave the list now, not when they count as
    // silent. What was captured on it and waits is dropped with them.
    QStringList newly;
    for (const QString& name : leftOut) {
        if (!before.contains(name))
            newly << name;
    }
    if (newly.isEmpty())
        return;
    drainReplies();
    const QStringList macs = m_registry.removeOnAdapters(newly);
    dropDevices(macs);
    if (!macs.isEmpty())
        emit devicesLeftWithAdapters(macs.size(), newly);
}

QString listdata::discoveryScope() const
{
    // Nothing left out: nothing to say, and no need to ask for the adapters.
    if (m_adapterChoice.leftOut().isEmpty())
        return QString();
    QStringList present;
    for (const AdapterInfo& adapter : m_listAdapters())
        present << adapter.name;
    return AdapterChoice::scope(present, m_adapterChoice.leftOut());
}

void listdata::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    watch_timer->stop();
    m_intakeTimer->stop();
    m_sliceTimer->stop();
    m_dropTimer->stop();
    m_confirmTimer->stop();
    m_engine->shutdown();
    m_engineThread->quit();
    m_engineThread->wait();
    m_batch.clear();
    m_batchNext = 0;
}

void listdata::setRunning(bool value)
{
    if (value == running)
        return;
    running = value;
    // A stopped capture hears nothing: commands wait for their read-back until it runs again.
    if (running)
        m_registry.commands().resume(m_registry.now());
    else
        m_registry.commands().pause(m_registry.now());
}

int listdata::computePage(int total, int perPage, int page, int& start, int& end)
{
    return ::computePage(total, perPage, page, start, end);
}

// ---- replies -----------------------------------------------------------------------------------

void listdata::scheduleIntake()
{
    // A batch still being worked takes the next one itself when it is done.
    if (m_shutDown || m_batchNext < m_batch.size() || m_intakeTimer->isActive())
        return;
    const qint64 wait = kIntakeIntervalMs - (pacingMs() - m_lastIntakeMs);
    m_intakeTimer->start(int(std::max<qint64>(wait, 0)));
}

void listdata::takeBatch()
{
    if (m_shutDown)
        return;
    m_lastIntakeMs = pacingMs();
    m_batch = m_engine->takeReplies();
    m_batchNext = 0;
    workSlice(false);
}

void listdata::workSlice(bool wholeBatch)
{
    auto* sink = dynamic_cast<DeviceRowSink*>(parent());
    if (sink)
        sink->beginRowBatch();
    QElapsedTimer timer;
    timer.start();
    int fresh = 0;
    // The rows of new devices are made when the slice ends: what the window expects them to cost
    // counts against the slice's time from the start.
    const qint64 budgetNs = qint64(kSliceMs) * 1000000;
    while (m_batchNext < m_batch.size()) {
        if (!wholeBatch &&
            (fresh >= kSliceNewDevices || timer.nsecsElapsed() + (sink ? sink->newRowsCostNs(fresh) : 0) >= budgetNs))
            break;
        const DeviceReply& reply = m_batch[m_batchNext++];
        // Taken before its adapter was left out: it goes with the adapter.
        if (reply.device && reply.device->isLeftOut())
            continue;
        const int before = m_registry.count();
        if (reply.earlier)
            fileReply(reply.earlier->info, reply,
                      {reply.earlier->capturedMs, reply.coveredSinceMs, reply.firstCapturedMs});
        fileReply(reply.info, reply, {reply.capturedMs, reply.coveredSinceMs, reply.firstCapturedMs});
        fresh += m_registry.count() - before;
    }
    if (sink)
        sink->endRowBatch();
    if (m_batchNext < m_batch.size()) {
        m_sliceTimer->start();
        return;
    }
    std::vector<DeviceReply>().swap(m_batch);
    m_batchNext = 0;
    if (m_tickWaiting) {
        m_tickWaiting = false;
        watchTick();
    }
    if (m_engine->repliesPending())
        scheduleIntake();
}

void listdata::drainReplies()
{
    if (m_batchNext < m_batch.size())
        workSlice(true);
    m_intakeTimer->stop();
    if (!m_engine->repliesPending())
        return;
    m_lastIntakeMs = pacingMs();
    m_batch = m_engine->takeReplies();
    m_batchNext = 0;
    workSlice(true);
}

void listdata::dealdatalists(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device,
                             const MacAddress& mac)
{
    Q_UNUSED(mac) // the frame's source address; devices are filed under the MAC they report
    DeviceReply reply;
    reply.buffer = buffer;
    reply.device = device;
    fileReply(data, reply, {});
}

void listdata::fileReply(const cmd_info& data, const DeviceReply& reply, DeviceRegistry::ReplyTime time)
{
    const DeviceRegistry::Applied applied =
        m_registry.apply(data, reply.buffer, reply.device, m_engine->refreshFlag, time);
    // A repeat that changes nothing only renews the device's age: the row already shows it.
    if (applied.change == DeviceRegistry::Change::Unchanged)
        return;
    const senddata texts = senddataFromInfo(data);
    if (applied.change == DeviceRegistry::Change::Changed) {
        emit repeatData(applied.position, texts);
        return;
    }
    if (auto* window = dynamic_cast<DeviceRowSink*>(parent()))
        window->singleRecv(texts);
}

// ---- watch -------------------------------------------------------------------------------------

void listdata::dropDevices(const QStringList& macs)
{
    if (macs.isEmpty())
        return;
    auto* sink = dynamic_cast<DeviceRowSink*>(parent());
    // The window removes all the rows of one tick together.
    if (sink)
        sink->beginRowBatch();
    for (const QString& mac : macs)
        emit nopackage(mac);
    if (sink)
        sink->endRowBatch();
}

void listdata::watchTick()
{
    if (!running) {
        watch_timer->stop();
        return;
    }
    // Replies already captured count: a device whose answer still waits is not silent.
    if (m_batchNext < m_batch.size() || m_engine->repliesPending()) {
        m_tickWaiting = true;
        if (m_batchNext >= m_batch.size()) {
            m_intakeTimer->stop();
            takeBatch();
        }
        return;
    }
    last_tick = QTime::currentTime();
    bool more = false;
    dropDevices(m_registry.ageOut(kDropSlice, &more));
    // A whole segment that fell silent leaves a slice at a time, and the window has its turn between.
    if (more)
        m_dropTimer->start();
}

void listdata::refreshCheck()
{
    drainReplies();
    dropDevices(m_registry.removeUnanswered());
}

void listdata::retimer()
{
    watch_timer->start(kWatchIntervalMs);
}

// ---- commands ----------------------------------------------------------------------------------

void listdata::showConfiguration(const cmd_sure& sure, quint32 address, const device_message& message)
{
    targetIp = address;
    m_form->show();
    m_form->deal(sure, message);
}

void listdata::send(QByteArray* frame, int length, const CaptureHandle& device, int failurePlace)
{
    if (!frame)
        return;
    QString error;
    int id = 0;
    const SendResult result = sendCommand(m_registry, *frame, length, device, targetIp, &error, &id);
    if (result == SendResult::Refused) {
        qDebug().noquote() << "command refused:" << error;
        return;
    }
    if (result == SendResult::Failed) {
        qDebug() << "[pcap_sendpacket error]" << failurePlace;
        return;
    }
    CommandOutcome pending;
    if (id > 0 && m_registry.commands().pendingCommand(id, pending)) {
        emit commandSent(id, pending.kind, pending.mac, pending.sent);
    }
}

void listdata::sendMsg(QByteArray* buffer, const CaptureHandle& device)
{
    send(buffer, wire::kConfigFrame, device, 139);
}

void listdata::reboot(const CaptureHandle& dev, QByteArray* buf)
{
    send(buf, wire::kShortFrame, dev, 182);
}
