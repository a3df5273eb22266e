// SPDX-License-Identifier: GPL-3.0-or-later
#include "historyevent.h"

#include "displaytext.h"
#include "outcometext.h"
#include "planschema.h"
#include "timetext.h"

#include <QJsonDocument>

#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

QString modeWord(bool dhcp)
{
    return dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static IP");
}

QString actionOf(CommandKind kind)
{
    switch (kind) {
    case CommandKind::Reboot:
        return QStringLiteral("reboot");
    case CommandKind::Restore:
        return QStringLiteral("restore");
    case CommandKind::SetConfiguration:
        break;
    }
    return QStringLiteral("set");
}

} // namespace

QJsonObject valuesJson(const DeviceValues& v)
{
    QJsonObject o{{QStringLiteral("ip"), v.ip.toString()},           {QStringLiteral("netmask"), v.netmask.toString()},
                  {QStringLiteral("gateway"), v.gateway.toString()}, {QStringLiteral("name"), v.name()},
                  {QStringLiteral("mode"), modeWord(v.dhcp)},        {QStringLiteral("model"), v.model()},
                  {QStringLiteral("version"), v.version()}};
    const QByteArray nameBytes = v.nameBytes();
    if (!planschema::isUtf8(nameBytes))
        o.insert(QStringLiteral("name_hex"), planschema::nameHex(nameBytes));
    return o;
}

HistoryEvent historyEventOf(const DeviceEvent& event, const QDateTime& time)
{
    HistoryEvent h;
    h.time = time.toUTC();
    h.mac = macText(event.mac);
    h.adapter = event.adapter;
    h.kind = eventKindCode(event.kind);
    h.after = valuesJson(event.after);
    if (event.kind == DeviceEventKind::Changed) {
        // A change keeps only what changed: before and after of those fields.
        const QJsonObject before = valuesJson(event.before());
        QJsonObject changedBefore;
        QJsonObject changedAfter;
        for (auto it = h.after.constBegin(); it != h.after.constEnd(); ++it) {
            if (before.value(it.key()) != it.value()) {
                changedBefore.insert(it.key(), before.value(it.key()));
                changedAfter.insert(it.key(), it.value());
            }
        }
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if (!h.after.contains(it.key()))
                changedBefore.insert(it.key(), it.value());
        }
        h.before = changedBefore;
        h.after = changedAfter;
    }
    if (!event.others.isEmpty())
        h.text = event.others.join(QStringLiteral(", "));
    return h;
}

QString reasonOfResult(CommandResult result)
{
    switch (result) {
    case CommandResult::Applied:
        return QStringLiteral("applied");
    case CommandResult::OtherValues:
        return QStringLiteral("other-values");
    case CommandResult::AsBefore:
        return QStringLiteral("as-before");
    case CommandResult::NotConfirmed:
    case CommandResult::WentBack:
    case CommandResult::Replaced:
    case CommandResult::TwoAnswerers:
    case CommandResult::LeftOut:
        break;
    }
    return QStringLiteral("not-confirmed");
}

HistoryEvent historyEventOf(const CommandOutcome& outcome, const QDateTime& time, const QString& user,
                            const QString& host)
{
    HistoryEvent h;
    h.time = time.toUTC();
    h.mac = macText(outcome.mac);
    h.kind = QStringLiteral("command");
    h.action = actionOf(outcome.kind);
    h.before = planschema::settingsJson(outcome.before);
    if (outcome.kind == CommandKind::SetConfiguration)
        h.sent = planschema::settingsJson(outcome.sent);
    h.reason = reasonOfResult(outcome.result);
    h.text = CommandText::result(outcome);
    h.face = outcome.origin.face;
    h.batch = outcome.origin.batch;
    h.user = user;
    h.host = host;
    return h;
}

QString currentUser()
{
#ifdef Q_OS_UNIX
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    return qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
}

QString currentHost()
{
    return QSysInfo::machineHostName();
}

QJsonObject historyEventJson(const HistoryEvent& event)
{
    QJsonObject o{{QStringLiteral("id"), event.id},
                  {QStringLiteral("time"), isoTime(event.time)},
                  {QStringLiteral("mac"), event.mac},
                  {QStringLiteral("adapter"), event.adapter},
                  {QStringLiteral("kind"), event.kind}};
    if (event.isCommand()) {
        o.insert(QStringLiteral("action"), event.action);
        o.insert(QStringLiteral("before"), event.before);
        if (!event.sent.isEmpty())
            o.insert(QStringLiteral("sent"), event.sent);
        o.insert(QStringLiteral("reason"), event.reason);
        o.insert(QStringLiteral("text"), event.text);
        QJsonObject by{{QStringLiteral("face"), event.face},
                       {QStringLiteral("user"), event.user},
                       {QStringLiteral("host"), event.host}};
        if (!event.batch.isEmpty())
            by.insert(QStringLiteral("batch"), event.batch);
        o.insert(QStringLiteral("by"), by);
        return o;
    }
    if (!event.before.isEmpty())
        o.insert(QStringLiteral("before"), event.before);
    o.insert(QStringLiteral("after"), event.after);
    if (!event.text.isEmpty())
        o.insert(QStringLiteral("with"), event.text);
    return o;
}

QString historyDetail(const HistoryEvent& e)
{
    const QString arrow = QStringLiteral(" \u2192 ");
    const auto text = [](const QJsonObject& values, const char* key) {
        return visibleText(values.value(QLatin1String(key)).toString());
    };
    if (e.isCommand()) {
        QString what = e.action;
        if (!e.sent.isEmpty())
            what +=
                QStringLiteral(" %1 / %2 / %3 '%4'")
                    .arg(text(e.sent, "ip"), text(e.sent, "netmask"), text(e.sent, "gateway"), text(e.sent, "name"));
        return QStringLiteral("%1: %2: %3 (%4@%5, %6)").arg(what, e.reason, e.text, e.user, e.host, e.face);
    }
    if (e.kind == QLatin1String("changed")) {
        QStringList fields;
        for (auto it = e.after.constBegin(); it != e.after.constEnd(); ++it)
            fields << it.key() + QLatin1Char(' ') + text(e.before, qPrintable(it.key())) + arrow +
                          visibleText(it.value().toString());
        return fields.join(QStringLiteral(", "));
    }
    QString detail =
        QStringLiteral("%1 '%2' %3").arg(text(e.after, "ip"), text(e.after, "name"), text(e.after, "model"));
    if (!e.text.isEmpty())
        detail += QStringLiteral(" \u2194 ") + e.text;
    return detail;
}

QByteArray historyCsv(const QVector<HistoryEvent>& events)
{
    const auto field = [](const QString& value) -> QString {
        if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
            !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
            return value;
        QString quoted = value;
        quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    };
    const auto json = [](const QJsonObject& o) -> QString {
        return o.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    QString csv =
        QStringLiteral("id,time,mac,adapter,kind,action,before,after,sent,reason,text,face,user,host,batch\r\n");
    for (const HistoryEvent& e : events) {
        const QStringList cells{
            QString::number(e.id), isoTime(e.time), e.mac,  e.adapter, e.kind, e.action, json(e.before), json(e.after),
            json(e.sent),          e.reason,        e.text, e.face,    e.user, e.host,   e.batch};
        QStringList quoted;
        for (const QString& cell : cells)
            quoted << field(cell);
        csv += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv.toUtf8();
}
