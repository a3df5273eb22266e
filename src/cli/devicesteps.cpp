#include "devicesteps.h"

#include "capturerights.h"
#include "cliargs.h"
#include "clisecrets.h"
#include "clisession.h"
#include "commandframes.h"
#include "commandsender.h"
#include "console.h"
#include "deviceregistry.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>

namespace devicesteps {

namespace {

// After the first reply, the receive thread asks again within 500 ms and every device answers that.
constexpr qint64 kSegmentSettlesMs = 1500;

} // namespace

bool captureAllowed(Console& console, int& status)
{
    if (haveCaptureRights())
        return true;
    status =
        console.fail(cliexit::kNoCaptureRights,
                     QStringLiteral("Cannot capture on any network adapter: run Quillscope as root or give it "
                                    "CAP_NET_RAW and CAP_NET_ADMIN:\n  sudo setcap cap_net_raw,cap_net_admin=eip %1")
                         .arg(console.context().programPath));
    return false;
}

void findDevices(Console& console, CliSession& session, const QStringList& adapters, const QVector<MacAddress>& macs,
                 int seconds)
{
    session.start(adapters);
    QElapsedTimer sinceFirst;
    session.waitFor(
        [&] {
            if (console.interrupted())
                return true;
            if (session.registry().count() == 0)
                return false;
            if (!sinceFirst.isValid())
                sinceFirst.start();
            return sinceFirst.elapsed() >= kSegmentSettlesMs &&
                   std::all_of(macs.begin(), macs.end(),
                               [&](const MacAddress& mac) { return session.registry().find(mac) != nullptr; });
        },
        seconds * 1000);
}

bool prepare(Console& console, const QCommandLineParser& parser, const QCommandLineOption& user,
             const QCommandLineOption& passwordFile, const QVector<MacAddress>& macs, int findSeconds,
             CliSession& session, QString& secret, int& status)
{
    const QStringList adapters = parser.values(QStringLiteral("interface"));
    if (!cliargs::interfacesExist(console, adapters, status) ||
        !readPassword(console, parser.value(passwordFile), parser.value(user), secret, status) ||
        !captureAllowed(console, status))
        return false;
    findDevices(console, session, adapters, macs, findSeconds);
    if (console.interrupted()) {
        status = cliexit::kInterrupted;
        return false;
    }
    return true;
}

bool credentialsMatch(const device_entry& entry, const QString& user, const QString& secret)
{
    return entry.userName() == user && entry.userPassword() == secret;
}

Plan planChange(const DeviceRegistry& registry, const device_entry& entry, const QString& ip, const QString& netmask,
                const QString& gateway, const QString* name)
{
    Plan plan;
    plan.current = settingsOf(entry.info);
    plan.check = checkAddresses(ip.isEmpty() ? plan.current.ip.toString() : ip,
                                netmask.isEmpty() ? plan.current.netmask.toString() : netmask,
                                gateway.isEmpty() ? plan.current.gateway.toString() : gateway);
    if (!plan.check.ok())
        return plan;
    plan.wanted = plan.current;
    plan.wanted.ip = plan.check.ip;
    plan.wanted.netmask = plan.check.netmask;
    plan.wanted.gateway = plan.check.gateway;
    // A name not being changed goes back as the device's own bytes, not decoded and encoded again.
    plan.nameBytes = name ? deviceNameBytes(*name) : recordNameBytes(entry.info);
    if (name)
        plan.wanted.name = QString::fromUtf8(plan.nameBytes);
    // Another device's address matters only when the address changes.
    if (plan.wanted.ip != plan.current.ip) {
        QStringList users;
        for (const quint64 key : registry.addresses().usersOf({entry.adapter, plan.check.ip})) {
            if (key != macKey(entry.target.mac))
                users << macText(macFromKey(key));
        }
        if (!users.isEmpty())
            plan.risks << QStringLiteral("%1 is already the address of %2")
                              .arg(plan.check.ip.toString(), users.join(QStringLiteral(", ")));
    }
    plan.risks << cutOffRisks(plan.check.ip, plan.check.netmask, plan.check.gateway,
                              templateSourceAddress(entry.target.frame));
    return plan;
}

int send(CliSession& session, const MacAddress& mac, QByteArray& frame, int length, int confirmSeconds, QString& error)
{
    session.drain();
    const device_entry* entry = session.registry().find(mac);
    if (!entry) {
        error = QStringLiteral("%1 is not answering; nothing sent").arg(macText(mac));
        return 0;
    }
    int id = 0;
    const CaptureHandle handle = entry->target.handle;
    if (sendCommand(session.registry(), frame, length, handle, Ipv4Address::fromBytes(entry->info.ip).frameOrder(),
                    &error, &id, confirmSeconds * 1000) != SendResult::Sent)
        return 0;
    return id;
}

std::optional<CommandOutcome> outcomeOf(Console& console, CliSession& session, int id)
{
    std::optional<CommandOutcome> outcome;
    const QMetaObject::Connection connection =
        QObject::connect(&session.registry().commands(), &CommandTracker::settled, [&](const CommandOutcome& o) {
            if (o.id == id)
                outcome = o;
        });
    session.waitFor([&] { return outcome.has_value() || console.interrupted(); }, INT_MAX);
    QObject::disconnect(connection);
    return outcome;
}

} // namespace devicesteps
