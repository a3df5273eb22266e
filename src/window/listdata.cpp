// SPDX-License-Identifier: GPL-3.0-or-later
#include "listdata.h"

#include "adaptermac.h"
#include "cmdsure.h"
#include "commandframes.h"
#include "commandsender.h"
#include "devicerowsink.h"
#include "devicesettings.h"
#include "form.h"
#include "history.h"
#include "historypath.h"
#include "paging.h"
#include "udppacket.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace {

// Joins the discovery session to the window that shows its devices. The session calls back through
// the sink methods: a new device goes straight to the parent if that is a DeviceRowSink, while
// changes and drops leave as signals. Frames built by the configuration dialog come in through
// sendMsg and reboot, and both end in send, which aims at the targetIp last set by
// showConfiguration or by the dialog's device lookup. chooseHistory has to run before
// construction, because the constructor decides there whether history starts.
struct HistoryChoice {
    QString file;
    bool off = false;
};

// Built on first use and shared by the whole process, so it can be filled in before any listdata
// exists.
HistoryChoice& historyChoice()
{
    static HistoryChoice choice;
    return choice;
}

} // namespace

listdata::listdata(QWidget* parent) : QWidget(parent)
{
    // Qt needs the registered type to copy the argument when a signal carrying it is queued.
    qRegisterMetaType<senddata>("senddata");
    // A widget only by descent: kept hidden, so it never covers part of the window it lives in.
    hide();
    watch_timer = new QTimer(this);
    m_form = std::make_unique<Form>();
    // Set before the session starts, so its first replies already find the sink.
    m_session.setSink(this);
    connect(&m_session, &DeviceSession::commandSettled, this, &listdata::commandSettled);
    connect(&m_session, &DeviceSession::captureProblemFound, this, &listdata::captureProblem);
    // Lists the other devices on an address. The index is keyed by adapter and address together,
    // so the same address on two adapters is no clash. A device the registry doesn't know is
    // looked up under adapter 0.
    m_form->setAddressUsers([this](const Ipv4Address& address, const MacAddress& self) {
        QStringList users;
        const device_entry* entry = registry().find(self);
        const quint32 adapter = entry ? entry->adapter : 0;
        for (const quint64 key : registry().addresses().usersOf({adapter, address})) {
            // This computer's own address is a cut-off risk of its own, asked about by the dialog.
            if (key != macKey(self) && key != AddressIndex::kThisComputer)
                users << macText(macFromKey(key));
        }
        return users;
    });
    m_form->setDeviceLookup([this](const MacAddress& mac) -> std::optional<Form::DeviceNow> {
        // What is captured and waiting counts: the device is taken as it answers at this moment.
        drainReplies();
        // Looked up only after the drain, which can change the records; no entry tells the dialog
        // that the device is not in the list now.
        const device_entry* entry = registry().find(mac);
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

    connect(this, &listdata::sendPolling, engine(), &UDPpacket::polling);
    // Direct, so refreshCheck runs in the thread that emits the signal and ends before the emit
    // returns.
    connect(engine(), &UDPpacket::refresh_finished, this, &listdata::refreshCheck, Qt::DirectConnection);
    // The adapters the user left out are never probed, not even by the first pass.
    engine()->setExcludedAdapters(m_adapterChoice.leftOut());
    // Lists the adapters afresh on each call, so one plugged in later is seen too.
    m_listAdapters = [] {
        QVector<AdapterInfo> ethernet;
        for (const AdapterInfo& adapter : listAdapters(nullptr)) {
            if (adapterIsEthernet(adapter.name))
                ethernet << adapter;
        }
        return ethernet;
    };
    // An off choice wins over the stored setting without changing it; with nothing stored, history
    // is kept. It starts before the session does, so the first events are recorded.
    if (!historyChoice().off && QSettings(QStringLiteral("Quillscope"), QStringLiteral("quillscope"))
                                    .value(QStringLiteral("history/enabled"), true)
                                    .toBool())
        startHistory();
    // The engine's thread runs before the aggregator asks it for its first pass.
    m_session.start({}, false);
    emit sendPolling();

    // Direct, so the frame behind the pointer is read before the dialog's emit returns.
    connect(m_form.get(), &Form::oks, this, &listdata::sendMsg, Qt::DirectConnection);
    watch_timer->start(kWatchIntervalMs);
    connect(watch_timer, &QTimer::timeout, this, &listdata::watchTick);
    connect(m_form.get(), &Form::sureReboot, this, &listdata::reboot, Qt::DirectConnection);
    // Restoring shares the slot of rebooting: both frames go out with the short length, and
    // nothing in send tells them apart.
    connect(m_form.get(), &Form::sureRestore, this, &listdata::reboot, Qt::DirectConnection);
}

listdata::~listdata()
{
    shutdown();
}

const device_entry* listdata::findEntry(const QString& macText) const
{
    MacAddress mac{};
    return parseMac(macText, mac) ? registry().find(mac) : nullptr;
}

// The scope text is worked out from the adapters present, so a new lister can change it.
void listdata::setAdapterLister(AdapterLister lister)
{
    m_listAdapters = std::move(lister);
    emit discoveryScopeChanged(discoveryScope());
}

// Devices are counted per adapter number first, then added up per name, because the rows go by
// name. If numbers 3 and 5 are both called eth0, with 10 and 4 devices, the eth0 row shows 14. An
// adapter nobody answered on shows 0.
QVector<AdapterRow> listdata::adapterRows() const
{
    QHash<quint32, int> answering;
    for (int i = 0; i < registry().count(); ++i)
        ++answering[registry().at(i).adapter];
    QHash<QString, int> byName;
    for (auto it = answering.cbegin(); it != answering.cend(); ++it)
        byName[registry().adapterName(it.key())] += it.value();
    QVector<AdapterRow> rows;
    for (const AdapterInfo& adapter : m_listAdapters()) {
        rows.append(AdapterRow{adapter.name, adapter.address, byName.value(adapter.name),
                               m_adapterChoice.isChosen(adapter.name)});
    }
    return rows;
}

void listdata::chooseAdapters(const QStringList& present, const QStringList& unchecked)
{
    // Copied before choose changes it, to find what is newly left out: with eth0 before and eth0,
    // eth1 after, only eth1 is new and named in the signal.
    const QStringList before = m_adapterChoice.leftOut();
    m_adapterChoice.choose(present, unchecked);
    const QStringList leftOut = m_adapterChoice.leftOut();
    QStringList newly;
    for (const QString& name : leftOut) {
        if (!before.contains(name))
            newly << name;
    }
    // The user said "not this adapter": its devices leave the list now, not when they count as
    // silent.
    const QStringList macs = m_session.leaveOut(leftOut, newly);
    emit discoveryScopeChanged(AdapterChoice::scope(present, leftOut));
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

// The timer stops first so that no tick reaches a session that has ended. Closing the window and
// destroying this object both come here, so the steps can run twice.
void listdata::shutdown()
{
    watch_timer->stop();
    // The session's last events reach history before it closes.
    m_session.shutdown();
    // A window that closes waits a little for a file that cannot take what waits, not for long.
    if (m_history)
        m_history->finish(kHistoryFinishMs);
}

// The file counts at every start of history, so turning it back on returns to the same file; the
// off flag counts only at construction.
void listdata::chooseHistory(const QString& file, bool off)
{
    historyChoice() = HistoryChoice{file, off};
}

void listdata::startHistory()
{
    HistoryOptions options;
    options.path = historyPath(historyChoice().file, [](const char* name) { return qEnvironmentVariable(name); });
    m_history = std::make_unique<History>(options);
    connect(m_history.get(), &History::said, this, &listdata::historySaid);
    m_history->attach(m_session, QStringLiteral("window"));
}

void listdata::setHistoryEnabled(bool enabled)
{
    // Stored before the early return, so the wish holds for later runs even if nothing changes in
    // this one.
    QSettings(QStringLiteral("Quillscope"), QStringLiteral("quillscope"))
        .setValue(QStringLiteral("history/enabled"), enabled);
    if (enabled == historyEnabled() || m_session.isShutDown())
        return;
    if (enabled) {
        startHistory();
        return;
    }
    // Not null here: enabled is false and differs from historyEnabled().
    m_history->finish(kHistoryFinishMs);
    m_history.reset();
}

void listdata::setRunning(bool value)
{
    if (value == running)
        return;
    running = value;
    // A stopped capture hears nothing: commands wait for their read-back until it runs again.
    m_session.setRunning(running);
}

// The leading colons pick the free function; without them the method would call itself.
int listdata::computePage(int total, int perPage, int page, int& start, int& end)
{
    return ::computePage(total, perPage, page, start, end);
}

// ---- replies -----------------------------------------------------------------------------------

void listdata::drainReplies()
{
    m_session.drain();
}

void listdata::dealdatalists(const cmd_info& data, const QByteArray& buffer, const CaptureHandle& device,
                             const MacAddress& mac)
{
    Q_UNUSED(mac) // the frame's source address; devices are filed under the MAC they report
    m_session.file(data, buffer, device);
}

// Without a parent that takes rows, this and the other sink calls that look for one do nothing.
void listdata::beginBatch()
{
    if (auto* sink = dynamic_cast<DeviceRowSink*>(parent()))
        sink->beginRowBatch();
}

void listdata::endBatch()
{
    if (auto* sink = dynamic_cast<DeviceRowSink*>(parent()))
        sink->endRowBatch();
}

qint64 listdata::newDevicesCostNs(int rows) const
{
    const auto* sink = dynamic_cast<const DeviceRowSink*>(parent());
    return sink ? sink->newRowsCostNs(rows) : 0;
}

// Anything other than Changed is treated as a new device and gets a new row.
void listdata::filed(const cmd_info& info, const DeviceRegistry::Applied& applied)
{
    const senddata texts = senddataFromInfo(info);
    if (applied.change == DeviceRegistry::Change::Changed) {
        emit repeatData(applied.position, texts);
        return;
    }
    if (auto* window = dynamic_cast<DeviceRowSink*>(parent()))
        window->singleRecv(texts);
}

void listdata::dropped(const QStringList& macs)
{
    for (const QString& mac : macs)
        emit nopackage(mac);
}

// ---- watch -------------------------------------------------------------------------------------

void listdata::watchTick()
{
    // setRunning leaves the timer alone; the first tick after a stop ends it here, and retimer
    // starts it again.
    if (!running) {
        watch_timer->stop();
        return;
    }
    last_tick = QTime::currentTime();
    m_session.watchTick();
}

void listdata::refreshCheck()
{
    m_session.refreshCheck();
}

void listdata::retimer()
{
    watch_timer->start(kWatchIntervalMs);
}

// ---- commands ----------------------------------------------------------------------------------

void listdata::showConfiguration(const cmd_sure& sure, quint32 address, const device_message& message)
{
    // Set before the dialog is filled, since send reads it when the dialog hands over a frame.
    targetIp = address;
    m_form->show();
    m_form->deal(sure, message);
}

// Refused and failed commands end in a debug line, and commandSent is not emitted for them.
// failurePlace only marks the caller in that line.
void listdata::send(QByteArray* frame, int length, const CaptureHandle& device, int failurePlace)
{
    if (!frame)
        return;
    QString error;
    int id = 0;
    const SendResult result = sendCommand(registry(), *frame, length, device, targetIp, &error, &id, -1, nullptr,
                                          CommandOrigin{QStringLiteral("window"), QString()});
    if (result == SendResult::Refused) {
        qDebug().noquote() << "command refused:" << error;
        return;
    }
    if (result == SendResult::Failed) {
        qDebug() << "[pcap_sendpacket error]" << failurePlace;
        return;
    }
    CommandOutcome pending;
    // Announced only while the registry holds the command as pending; kind, MAC and settings come
    // from that record, not from the frame.
    if (id > 0 && registry().commands().pendingCommand(id, pending)) {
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
