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

namespace {

void refuse(RowPlan& plan, RowReason reason, const QString& text)
{
    plan.reason = reason;
    plan.text = text;
}

// The row alone: its device, the credentials, the settings it asks for and their checks.
RowPlan planRow(const DeviceRegistry& registry, const PlanRow& row, const Credentials* credentials)
{
    RowPlan plan;
    plan.row = row;
    const device_entry* entry = registry.find(row.mac);
    if (!entry) {
        refuse(plan, RowReason::NotFound, ChangePlan::tr("no device with this MAC answers"));
        return plan;
    }
    plan.found = true;
    plan.adapter = entry->adapter;
    plan.current = settingsOf(entry->info);
    if (credentials && (entry->userName() != credentials->user || entry->userPassword() != credentials->password)) {
        refuse(plan, RowReason::WrongCredentials,
               ChangePlan::tr("the user name or password is not the one the device reports"));
        return plan;
    }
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
    plan.nameBytes = row.name.isEmpty() ? recordNameBytes(entry->info) : deviceNameBytes(row.name);
    if (!row.name.isEmpty())
        plan.wanted.name = QString::fromUtf8(plan.nameBytes);
    if (plan.wanted.sameConfiguration(plan.current)) {
        refuse(plan, RowReason::Unchanged, ChangePlan::tr("it already has these settings; nothing sent"));
        return plan;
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

} // namespace

QVector<RowPlan> planChanges(const DeviceRegistry& registry, const QVector<PlanRow>& rows,
                             const Credentials* credentials)
{
    QVector<RowPlan> plans;
    plans.reserve(rows.size());
    QHash<quint64, int> rowOfDevice;
    for (const PlanRow& row : rows) {
        rowOfDevice.insert(macKey(row.mac), plans.size());
        plans << planRow(registry, row, credentials);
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
            const bool moves = planned != rowOfDevice.constEnd() && plans.at(*planned).sends();
            const Ipv4Address address = moves ? plans.at(*planned).wanted.ip : Ipv4Address::fromBytes(entry.info.ip);
            if (!address.isUnspecified())
                finalPlaces[placeKey(entry.adapter, address)].push_back(mac);
        }
        for (RowPlan& plan : plans) {
            // Another device's address matters only to a row that changes its own.
            if (!plan.sends() || plan.row.force || plan.wanted.ip == plan.current.ip)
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

QVector<RowPlan> planCommands(const DeviceRegistry& registry, const QVector<PlanRow>& rows,
                              const Credentials* credentials)
{
    QVector<RowPlan> plans;
    plans.reserve(rows.size());
    for (const PlanRow& row : rows) {
        RowPlan plan;
        plan.row = row;
        const device_entry* entry = registry.find(row.mac);
        if (!entry) {
            refuse(plan, RowReason::NotFound, ChangePlan::tr("no device with this MAC answers"));
        } else {
            plan.found = true;
            plan.adapter = entry->adapter;
            plan.current = settingsOf(entry->info);
            if (credentials &&
                (entry->userName() != credentials->user || entry->userPassword() != credentials->password))
                refuse(plan, RowReason::WrongCredentials,
                       ChangePlan::tr("the user name or password is not the one the device reports"));
        }
        plans << plan;
    }
    return plans;
}
