// SPDX-License-Identifier: GPL-3.0-or-later
#include "changeplan.h"

#include "configcheck.h"
#include "deviceregistry.h"

#include <QHash>

#include <unordered_map>

QString reasonCode(RowReason reason)
{
    switch (reason) {
    case RowReason::Planned:
        return QStringLiteral("planned");
    case RowReason::Waiting:
        return QStringLiteral("waiting");
    case RowReason::Applied:
        return QStringLiteral("applied");
    case RowReason::Unchanged:
        return QStringLiteral("unchanged");
    case RowReason::OtherValues:
        return QStringLiteral("other-values");
    case RowReason::NotConfirmed:
        return QStringLiteral("not-confirmed");
    case RowReason::AsBefore:
        return QStringLiteral("as-before");
    case RowReason::WrongCredentials:
        return QStringLiteral("wrong-credentials");
    case RowReason::Clash:
        return QStringLiteral("clash");
    case RowReason::UnusableAddress:
        return QStringLiteral("unusable-address");
    case RowReason::NameTooLong:
        return QStringLiteral("name-too-long");
    case RowReason::NotFound:
        return QStringLiteral("not-found");
    case RowReason::Interrupted:
        return QStringLiteral("interrupted");
    case RowReason::Failed:
        break;
    }
    return QStringLiteral("failed");
}

bool reasonIsSuccess(RowReason reason)
{
    return reason == RowReason::Applied || reason == RowReason::Unchanged || reason == RowReason::Planned;
}

QString actionCode(PlanRow::Action action)
{
    switch (action) {
    case PlanRow::Action::Reboot:
        return QStringLiteral("reboot");
    case PlanRow::Action::Restore:
        return QStringLiteral("restore");
    case PlanRow::Action::Set:
        break;
    }
    return QStringLiteral("set");
}

bool parseAction(const QString& word, PlanRow::Action& action)
{
    const QString w = word.trimmed().toLower();
    for (const PlanRow::Action a : {PlanRow::Action::Set, PlanRow::Action::Reboot, PlanRow::Action::Restore}) {
        if (w == actionCode(a)) {
            action = a;
            return true;
        }
    }
    return false;
}

CommandKind commandOf(PlanRow::Action action)
{
    switch (action) {
    case PlanRow::Action::Reboot:
        return CommandKind::Reboot;
    case PlanRow::Action::Restore:
        return CommandKind::Restore;
    case PlanRow::Action::Set:
        break;
    }
    return CommandKind::SetConfiguration;
}

QString RowPlan::modeText() const
{
    const bool set = row.action == PlanRow::Action::Set && hasWanted &&
                     (reason == RowReason::Planned || reason == RowReason::Waiting || reason == RowReason::Applied ||
                      reason == RowReason::OtherValues || reason == RowReason::NotConfirmed);
    if (set)
        return QStringLiteral("Static IP");
    if (found)
        return current.dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static IP");
    switch (row.mode) {
    case PlanRow::Mode::Dhcp:
        return QStringLiteral("DHCP");
    case PlanRow::Mode::Static:
        return QStringLiteral("Static IP");
    case PlanRow::Mode::Unknown:
        break;
    }
    return QString();
}

namespace {

void refuse(RowPlan& plan, RowReason reason, const QString& text)
{
    plan.reason = reason;
    plan.text = text;
}

// The row's device, and whether it reports these credentials; false (the row refused) when not.
const device_entry* findDevice(const DeviceRegistry& registry, RowPlan& plan, const Credentials* credentials)
{
    const device_entry* entry = registry.find(plan.row.mac);
    if (!entry) {
        refuse(plan, RowReason::NotFound, ChangePlan::tr("no device with this MAC answers"));
        return nullptr;
    }
    plan.found = true;
    plan.adapter = entry->adapter;
    plan.current = settingsOf(entry->info);
    if (credentials && (entry->userName() != credentials->user || entry->userPassword() != credentials->password)) {
        refuse(plan, RowReason::WrongCredentials,
               ChangePlan::tr("the user name or password is not the one the device reports"));
        return nullptr;
    }
    return entry;
}

// The name a set row sends: the device's own bytes, unless the row gives another name (as text, or
// as exact bytes). Empty when the new name is longer than a device takes (the row is then refused).
bool planName(RowPlan& plan, const device_entry& entry)
{
    const PlanRow& row = plan.row;
    const QByteArray own = recordNameBytes(entry.info);
    QByteArray bytes = own;
    // The text shown for the device's own bytes is no new name, whatever its length or encoding.
    if (row.nameBytesGiven && (row.name.isEmpty() || row.name == QString::fromUtf8(row.nameBytes))) {
        bytes = row.nameBytes;
    } else if (!row.name.isEmpty() && row.name != plan.current.name()) {
        QString text = row.name;
        text.remove(QChar(0));
        bytes = text.toUtf8();
    }
    if (bytes != own && bytes.size() > kMaxNameBytes) {
        refuse(plan, RowReason::NameTooLong,
               ChangePlan::tr("name too long: %1 bytes, a device takes %2").arg(bytes.size()).arg(kMaxNameBytes));
        return false;
    }
    plan.nameBytes = bytes;
    if (bytes != own)
        plan.wanted.nameBytes = bytes;
    return true;
}

// A set row alone: its device, the credentials, the settings it asks for and their checks.
RowPlan planRow(const DeviceRegistry& registry, const PlanRow& row, const Credentials* credentials)
{
    RowPlan plan;
    plan.row = row;
    const device_entry* entry = findDevice(registry, plan, credentials);
    if (!entry)
        return plan;
    // A row for a DHCP device (a saved list says so) leaves its addresses to DHCP: the lease it had
    // then is no address to fix it to.
    const bool dhcpRow = row.mode == PlanRow::Mode::Dhcp;
    if (dhcpRow && (!row.ip.isEmpty() || !row.netmask.isEmpty() || !row.gateway.isEmpty()))
        plan.notes << ChangePlan::tr("the row is for a DHCP device: its addresses are left as the device has them");
    const AddressCheck check =
        checkAddresses(dhcpRow || row.ip.isEmpty() ? plan.current.ip.toString() : row.ip,
                       dhcpRow || row.netmask.isEmpty() ? plan.current.netmask.toString() : row.netmask,
                       dhcpRow || row.gateway.isEmpty() ? plan.current.gateway.toString() : row.gateway);
    if (!check.ok()) {
        refuse(plan, RowReason::UnusableAddress, check.plainText());
        return plan;
    }
    plan.wanted = plan.current;
    plan.hasWanted = true;
    plan.wanted.ip = check.ip;
    plan.wanted.netmask = check.netmask;
    plan.wanted.gateway = check.gateway;
    // A name not being changed goes back as the device's own bytes, not decoded and encoded again.
    if (!planName(plan, *entry))
        return plan;
    if (plan.wanted.sameConfiguration(plan.current)) {
        refuse(plan, RowReason::Unchanged, ChangePlan::tr("it already has these settings; nothing sent"));
        return plan;
    }
    // A name that fills the whole field goes back as much of it as a frame holds.
    if (plan.nameBytes.size() > kMaxNameBytes) {
        plan.notes << ChangePlan::tr("the device's name is %1 bytes, and a frame holds %2: it goes back cut to them")
                          .arg(plan.nameBytes.size())
                          .arg(kMaxNameBytes);
        plan.nameBytes = cutNameBytes(plan.nameBytes);
        plan.wanted.nameBytes = plan.nameBytes;
    }
    if (plan.current.dhcp)
        plan.notes << ChangePlan::tr("the device answers in DHCP mode and will answer with a static address");
    const QStringList risks =
        cutOffRisks(check.ip, check.netmask, check.gateway, templateSourceAddress(entry->target.frame));
    if (!risks.isEmpty() && !row.force) {
        refuse(plan, RowReason::UnusableAddress, risks.join(QLatin1Char(' ')));
        plan.forceable = true;
    }
    return plan;
}

quint64 placeKey(quint32 adapter, const Ipv4Address& address)
{
    return (quint64(adapter) << 32) | address.number();
}

// A reboot or restore row alone: its device and the credentials.
RowPlan planCommandRow(const DeviceRegistry& registry, const PlanRow& row, const Credentials* credentials)
{
    RowPlan plan;
    plan.row = row;
    if (findDevice(registry, plan, credentials) && row.doneBefore)
        refuse(plan, RowReason::Unchanged, ChangePlan::tr("done already, as the report says; nothing sent"));
    return plan;
}

} // namespace

QVector<RowPlan> planRows(const DeviceRegistry& registry, const QVector<PlanRow>& rows, const Credentials* credentials)
{
    QVector<RowPlan> plans;
    plans.reserve(rows.size());
    QHash<quint64, int> rowOfDevice;
    for (const PlanRow& row : rows) {
        rowOfDevice.insert(macKey(row.mac), plans.size());
        plans << (row.action == PlanRow::Action::Set ? planRow(registry, row, credentials)
                                                     : planCommandRow(registry, row, credentials));
    }
    // The plan's final state: every device that answers, at the address it will have. A row that is
    // refused stays where it is, which can refuse another in turn, so this runs until it settles.
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_map<quint64, std::vector<quint64>> finalPlaces;
        for (int i = 0; i < registry.count(); ++i) {
            const device_entry& entry = registry.at(i);
            const quint64 mac = macKey(entry.info.mac);
            const auto planned = rowOfDevice.constFind(mac);
            const bool moves = planned != rowOfDevice.constEnd() && plans.at(*planned).sends() &&
                               plans.at(*planned).row.action == PlanRow::Action::Set;
            const Ipv4Address address = moves ? plans.at(*planned).wanted.ip : Ipv4Address::fromBytes(entry.info.ip);
            if (!address.isUnspecified())
                finalPlaces[placeKey(entry.adapter, address)].push_back(mac);
        }
        for (RowPlan& plan : plans) {
            // Another device's address matters only to a row that changes its own.
            if (!plan.sends() || plan.row.action != PlanRow::Action::Set || plan.row.force ||
                plan.wanted.ip == plan.current.ip)
                continue;
            const std::vector<quint64>& users = finalPlaces[placeKey(plan.adapter, plan.wanted.ip)];
            if (users.size() < 2)
                continue;
            QStringList others;
            for (const quint64 user : users) {
                if (user == macKey(plan.row.mac))
                    continue;
                const auto other = rowOfDevice.constFind(user);
                others << (other != rowOfDevice.constEnd() && plans.at(*other).sends()
                               ? ChangePlan::tr("%1 (row %2)")
                                     .arg(macText(macFromKey(user)))
                                     .arg(plans.at(*other).row.line)
                               : macText(macFromKey(user)));
            }
            refuse(plan, RowReason::Clash,
                   ChangePlan::tr("%1 would also be the address of %2")
                       .arg(plan.wanted.ip.toString(), others.join(QStringLiteral(", "))));
            plan.forceable = true;
            changed = true;
        }
    }
    return plans;
}
