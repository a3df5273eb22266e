// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchevent.h"

#include "cli.h"
#include "displaytext.h"
#include "planschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

namespace watchevent {

namespace {

// Turns one device event into a sentence, a JSON object, a journal priority and hook variables.
// The sentence, the JSON and the variables take their values from planschema::deviceRow, so they
// agree with each other. The result of changes() is worked out first and passed to the other
// functions, which don't compute it again; environment() also calls text() for its sentence. Words
// for people go through Cli::tr, while JSON keys and variable names stay fixed. Nothing is kept
// between calls.
QString fieldWord(const QString& field)
{
    if (field == QLatin1String("ip"))
        return Cli::tr("address");
    if (field == QLatin1String("netmask"))
        return Cli::tr("netmask");
    if (field == QLatin1String("gateway"))
        return Cli::tr("gateway");
    if (field == QLatin1String("name"))
        return Cli::tr("name");
    if (field == QLatin1String("mode"))
        return Cli::tr("address mode");
    if (field == QLatin1String("model"))
        return Cli::tr("model");
    if (field == QLatin1String("version"))
        return Cli::tr("version");
    if (field == QLatin1String("adapter"))
        return Cli::tr("adapter");
    // A field without a word here goes by its key, so a change of it is still told.
    return field;
}

QString values(const planschema::DeviceRow& row)
{
    // One arg() call fills all the places together, so a device name that holds "%1" is not taken
    // for a placeholder. A mode other than exactly "DHCP" is told as static.
    return Cli::tr("%1, netmask %2, gateway %3, name '%4', model %5, version %6, %7")
        .arg(row.ip, row.netmask, row.gateway, row.name, row.model, row.version,
             row.mode == QLatin1String("DHCP") ? Cli::tr("address by DHCP") : Cli::tr("static address"));
}

QString others(const DeviceEvent& event)
{
    QStringList names;
    // The code "this-computer" becomes words only in the sentence; json() and environment() pass
    // it on as it is.
    for (const QString& other : event.others)
        names << (other == QLatin1String("this-computer") ? Cli::tr("this computer") : other);
    return names.join(QStringLiteral(", "));
}

} // namespace

QJsonObject changes(const DeviceEvent& event)
{
    QJsonObject changed;
    // Other kinds give an empty object, which priority() then reads as no change of address.
    if (event.kind != DeviceEventKind::Changed)
        return changed;
    // Only what a device reports and where; its times and marks are no change of it.
    QMap<QString, QString> old;
    // The row made with true supplies the old values, keyed by field so that the new row can be
    // compared in its own order.
    for (const auto& field : planschema::reportedFields(planschema::deviceRow(event, true)))
        old.insert(field.first, field.second);
    for (const auto& field : planschema::reportedFields(planschema::deviceRow(event))) {
        if (old.value(field.first) != field.second)
            changed.insert(field.first, QJsonObject{{QStringLiteral("old"), old.value(field.first)},
                                                    {QStringLiteral("new"), field.second}});
    }
    return changed;
}

QJsonObject json(const DeviceEvent& event, const QJsonObject& changes, const QString& firstSeen)
{
    planschema::DeviceRow now = planschema::deviceRow(event);
    // Must be set before deviceJson(now) below; a Changed line carries no device, so there it has
    // no effect.
    now.firstSeen = firstSeen;
    QJsonObject line = planschema::documentHead();
    line.insert(QStringLiteral("event"), eventKindCode(event.kind));
    line.insert(QStringLiteral("mac"), now.mac);
    if (event.kind == DeviceEventKind::Changed)
        line.insert(QStringLiteral("changes"), changes);
    else
        line.insert(QStringLiteral("device"), planschema::deviceJson(now));
    // Without others the key is absent, not an empty array; the WITH variable, in contrast, is set
    // even when empty.
    if (!event.others.isEmpty())
        line.insert(QStringLiteral("with"), QJsonArray::fromStringList(event.others));
    return line;
}

QString text(const DeviceEvent& event, const QJsonObject& changes)
{
    const planschema::DeviceRow now = planschema::deviceRow(event);
    switch (event.kind) {
    case DeviceEventKind::Appeared:
        return Cli::tr("%1 appeared on %2: %3").arg(now.mac, now.adapter, values(now));
    case DeviceEventKind::Back:
        return Cli::tr("%1 is back on %2: %3").arg(now.mac, now.adapter, values(now));
    case DeviceEventKind::Silent:
        return Cli::tr("%1 fell silent on %2 (last at %3, name '%4')").arg(now.mac, now.adapter, now.ip, now.name);
    case DeviceEventKind::Changed: {
        QStringList fields;
        // QJsonObject keeps its keys sorted, so the fields are told in key order (gateway before
        // ip), whatever order changes() inserted them in.
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            const QJsonObject change = it.value().toObject();
            fields << Cli::tr("%1 '%2' \u2192 '%3'")
                          .arg(fieldWord(it.key()), change.value(QStringLiteral("old")).toString(),
                               change.value(QStringLiteral("new")).toString());
        }
        return Cli::tr("%1 changed on %2: %3").arg(now.mac, now.adapter, fields.join(QStringLiteral(", ")));
    }
    case DeviceEventKind::Conflict:
        return Cli::tr("%1 shares its address %2 on %3 with %4").arg(now.mac, now.ip, now.adapter, others(event));
    case DeviceEventKind::ConflictEnded:
        return Cli::tr("%1 no longer shares its address %2 on %3").arg(now.mac, now.ip, now.adapter);
    case DeviceEventKind::Flapping:
        return Cli::tr("%1 answers as two devices on %2, in turn: %3").arg(now.mac, now.adapter, values(now));
    }
    // Reached only for a kind without a case above; the text is then empty.
    return QString();
}

int priority(const DeviceEvent& event, const QJsonObject& changes)
{
    const bool address = changes.contains(QStringLiteral("ip")) || changes.contains(QStringLiteral("netmask")) ||
                         changes.contains(QStringLiteral("gateway"));
    // The || terms bind tighter than ?:, so any one of them gives 4. A change of only the name
    // gives 6; one of name and ip gives 4.
    return event.kind == DeviceEventKind::Conflict || event.kind == DeviceEventKind::Flapping || address ? 4 : 6;
}

QProcessEnvironment environment(const DeviceEvent& event, const QJsonObject& changes, const QString& time)
{
    const planschema::DeviceRow now = planschema::deviceRow(event);
    // Starts empty, not as a copy of this process's environment: PATH and the like are not in it.
    QProcessEnvironment env;
    // Each value one line as the journal shows it; where that is not the value itself, its exact
    // bytes in hexadecimal beside it (for the name, the bytes the device sent).
    const auto put = [&](const char* name, const QString& value, const QByteArray& exact = QByteArray()) {
        const QString key = QStringLiteral("QUILLSCOPE_EVENT_") + QLatin1String(name);
        const QString shown = terminalText(value);
        // Only a null array means that no exact bytes were given; an empty one that is not null is
        // taken as the value's bytes.
        const QByteArray bytes = exact.isNull() ? value.toUtf8() : exact;
        env.insert(key, shown);
        // Two cases need the hexadecimal: terminalText() altered the value, or its UTF-8 is not
        // what was sent. A name byte e9 shown as é has the UTF-8 c3a9, so NAME_HEX says e9.
        if (shown != value || bytes != value.toUtf8())
            env.insert(key + QStringLiteral("_HEX"), QString::fromLatin1(bytes.toHex()));
    };
    put("KIND", eventKindCode(event.kind));
    put("MAC", now.mac);
    put("ADAPTER", now.adapter);
    put("TIME", time);
    put("IP", now.ip);
    put("NETMASK", now.netmask);
    put("GATEWAY", now.gateway);
    put("NAME", now.name, now.nameBytes);
    put("MODE", now.mode);
    put("MODEL", now.model);
    put("VERSION", now.version);
    put("WITH", event.others.join(QLatin1Char(',')));
    // No changes give an empty value, not "{}". The compact form puts no line breaks between the
    // fields.
    put("CHANGES",
        changes.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact)));
    // The sentence can hold a device's name, so it goes through put() like the rest and may get a
    // TEXT_HEX.
    put("TEXT", text(event, changes));
    return env;
}

} // namespace watchevent
