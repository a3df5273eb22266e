// SPDX-License-Identifier: GPL-3.0-or-later
#include "outcometext.h"

#include "displaytext.h"

#include <QStringList>

namespace {

// The fields in which a device answers with something else than what was sent: "field sent → now".
QString differences(const DeviceSettings& sent, const DeviceSettings& now)
{
    // The address mode is not compared, so settings that differ in nothing else give an empty
    // text.
    QStringList fields;
    const QString arrow = QStringLiteral(" \u2192 ");
    if (sent.ip != now.ip)
        fields << CommandText::tr("IP address %1").arg(sent.ip.toString() + arrow + now.ip.toString());
    if (sent.netmask != now.netmask)
        fields << CommandText::tr("netmask %1").arg(sent.netmask.toString() + arrow + now.netmask.toString());
    if (sent.gateway != now.gateway)
        fields << CommandText::tr("gateway %1").arg(sent.gateway.toString() + arrow + now.gateway.toString());
    // Bytes are compared but display texts are shown, so a name that differs only in a dropped or
    // invalid character is listed although both sides may look alike.
    if (sent.nameBytes != now.nameBytes)
        fields << CommandText::tr("name %1").arg(QLatin1Char('\'') + visibleText(sent.name()) + QLatin1Char('\'') +
                                                 arrow + QLatin1Char('\'') + visibleText(now.name()) +
                                                 QLatin1Char('\''));
    return fields.join(QStringLiteral(", "));
}

} // namespace

QString CommandText::settings(const DeviceSettings& s)
{
    // The name was chosen by a device or a user, so it passes through visibleText before it joins
    // the sentence.
    return tr("%1 / %2 / %3, name '%4'")
        .arg(s.ip.toString(), s.netmask.toString(), s.gateway.toString(), visibleText(s.name()));
}

QString CommandText::command(CommandKind kind, const MacAddress& mac, const DeviceSettings& sent)
{
    switch (kind) {
    case CommandKind::SetConfiguration:
        // Both texts go in through one arg call. Chained calls would let a name such as "Lab %1"
        // take the MAC address, leaving %2 unfilled.
        return tr("Set %1 on %2").arg(settings(sent), macText(mac));
    case CommandKind::Reboot:
        return tr("Reboot %1").arg(macText(mac));
    case CommandKind::Restore:
        // Leaves the switch for the sentence below, so the function returns a text on every path.
        break;
    }
    return tr("Restore the factory settings of %1").arg(macText(mac));
}

QString CommandText::waiting(CommandKind kind, const MacAddress& mac, const DeviceSettings& sent)
{
    return tr("%1: waiting for the device\u2026").arg(command(kind, mac, sent));
}

QString CommandText::result(const CommandOutcome& outcome)
{
    // The results that return inside the switch read the same for every kind of command; Applied
    // leaves it and is worded by kind below.
    switch (outcome.result) {
    case CommandResult::NotConfirmed:
        return tr("did not confirm within %1 s").arg(outcome.timeoutSeconds);
    case CommandResult::OtherValues:
        // Here after holds what the device answered, and the list names just the fields that
        // differ from sent.
        return tr("answered, but with other values (sent \u2192 answered): %1")
            .arg(differences(outcome.sent, outcome.after));
    case CommandResult::WentBack:
        return tr("took the new settings, then went back to %1").arg(settings(outcome.after));
    case CommandResult::Replaced:
        return tr("replaced by a later command");
    case CommandResult::TwoAnswerers:
        return tr("not confirmed: two devices answer as %1").arg(macText(outcome.mac));
    case CommandResult::LeftOut:
        return tr("not confirmed: discovery stopped on that adapter");
    case CommandResult::AsBefore:
        return tr("answers as before (%1): it may already have had its factory settings, or it did not act")
            .arg(settings(outcome.after));
    case CommandResult::Applied:
        break;
    }
    if (outcome.kind == CommandKind::Reboot)
        return tr("went silent and answers again");
    if (outcome.kind == CommandKind::Restore)
        return tr("now answers with %1").arg(settings(outcome.after));
    // Reached for an applied set-configuration command. The values are not repeated, since
    // outcome() already puts them in front through command().
    return tr("now answers with the new settings");
}

QString CommandText::unchanged(const MacAddress& mac, const DeviceSettings& settings)
{
    // The settings stand for both what was asked and what the device has, so one argument serves
    // the whole sentence.
    return tr("%1: nothing sent, the device already has these settings")
        .arg(command(CommandKind::SetConfiguration, mac, settings));
}

QString CommandText::outcome(const CommandOutcome& outcome)
{
    // Plain concatenation: a "%1" inside a device name is not read as a placeholder here.
    return command(outcome.kind, outcome.mac, outcome.sent) + QStringLiteral(": ") + result(outcome);
}
