// SPDX-License-Identifier: GPL-3.0-or-later
#include "historyevent.h"

#include "displaytext.h"
#include "historyjudge.h"
#include "outcometext.h"
#include "planschema.h"
#include "timetext.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <vector>

#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Builds a history event from a device sighting or a command's outcome, and renders events as
// JSON, CSV or a line of text. The two historyEventOf overloads fill the struct, and the output
// functions then branch on whether the event is a command or something seen. JSON and CSV each
// have two routes, one from the event's own objects and one from JSON texts copied through
// unparsed. Both routes must give the same result, so a member added to historyEventJson also
// belongs in historyEventJsonText, and a new CSV column belongs in both the header and the row.
QString modeWord(bool dhcp)
{
    return dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static IP");
}

// SetConfiguration leaves the switch and shares the final return, which also gives a value outside
// the enumeration a word. With no default label, a compiler can warn when a new kind is not
// handled here.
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
    // The "name" member is text, so a name whose bytes are not valid UTF-8 could not be rebuilt
    // from it. The hex member keeps the exact bytes beside it.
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
    // Starts with the full set of values; a Changed event narrows it below.
    h.after = valuesJson(event.after);
    if (event.kind == DeviceEventKind::Changed) {
        // A change keeps only what changed: before and after of those fields.
        const QJsonObject after = h.after;
        // The full set was copied out first, because changedFields only inserts and needs both
        // targets to start empty. If only the IP differs, before and after each end up with the
        // single member "ip".
        h.after = QJsonObject();
        changedFields(valuesJson(event.before()), after, h.before, h.after);
    }
    // Left empty when nobody else is involved, which the JSON writers and historyDetail take as a
    // sign to leave the part out.
    if (!event.others.isEmpty())
        h.text = event.others.join(QStringLiteral(", "));
    return h;
}

// Three results have their own reason, and the other five share "not-confirmed". The finer
// distinction is not in this code, so a reader who needs it has to turn to the event's text.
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
    // Reboot and restore send no values, so sent stays empty for them, and the writers below test
    // for that emptiness rather than for the action.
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
    // The effective user is looked up, so a program running with another user's rights records
    // that user. getpwuid gives null when the user has no entry, and the environment is asked
    // instead.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    // USERNAME counts only when USER is not set at all; a USER that is set but empty is returned
    // as it is.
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
    // Commands return from inside this block, so the members after it belong to seen events alone.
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
        // The batch is left out rather than written empty when the command belongs to none.
        if (!event.batch.isEmpty())
            by.insert(QStringLiteral("batch"), event.batch);
        o.insert(QStringLiteral("by"), by);
        return o;
    }
    // Among the events built here from sightings only a change has values before, so others carry
    // no "before" member, while "after" is written even when empty.
    if (!event.before.isEmpty())
        o.insert(QStringLiteral("before"), event.before);
    o.insert(QStringLiteral("after"), event.after);
    // The same field is called "with" here, because for a seen event it holds the other parties
    // and not a sentence about an outcome.
    if (!event.text.isEmpty())
        o.insert(QStringLiteral("with"), event.text);
    return o;
}

QString historyDetail(const HistoryEvent& e)
{
    const QString arrow = QStringLiteral(" \u2192 ");
    // Device values go through visibleText before they are shown. A missing key reads as an empty
    // string, so an incomplete object still gives a line.
    const auto text = [](const QJsonObject& values, const char* key) {
        return visibleText(values.value(QLatin1String(key)).toString());
    };
    if (e.isCommand()) {
        QString what = e.action;
        if (!e.sent.isEmpty())
            what +=
                QStringLiteral(" %1 / %2 / %3 '%4'")
                    .arg(text(e.sent, "ip"), text(e.sent, "netmask"), text(e.sent, "gateway"), text(e.sent, "name"));
        // All values go into one arg call, which fills the places in a single pass. A "%1" inside
        // a device name or a message is therefore printed as it is and not taken for a place to
        // fill.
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

// The column order here is the order in which historyCsvRow appends its fields; change both
// together.
QByteArray historyCsvHeader()
{
    return QByteArrayLiteral("id,time,mac,adapter,kind,action,before,after,sent,reason,text,face,user,host,batch\r\n");
}

namespace {

// An empty object becomes no bytes at all rather than "{}", so its CSV column stays empty.
QByteArray compactJson(const QJsonObject& o)
{
    return o.isEmpty() ? QByteArray() : QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A JSON object's text as the file holds it, when it is one; none otherwise.
QByteArray objectText(const QByteArray& text)
{
    // Looks at the first and last byte and does not parse, which keeps the raw route cheap. An
    // empty text fails the test and stays empty.
    return text.startsWith('{') && text.endsWith('}') ? text : QByteArray();
}

// A text as a JSON string: quoted, with quotes, backslashes and control characters escaped.
void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Bytes of a multi-byte UTF-8 character are 0x80 and above. As a signed char they would be
        // negative and fall below 0x20, so the comparison needs the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            const char* shorts = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
            if (shorts) {
                out += shorts;
            } else {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

QByteArray historyCsvRow(const HistoryEvent& e, const QByteArray& before, const QByteArray& after,
                         const QByteArray& sent)
{
    QByteArray row;
    // Quotes a value only when it holds a comma, a quote or a line break, and doubles the quotes
    // inside: a"b becomes "a""b". Each call leaves a trailing comma for the next field.
    const auto field = [&row](const QString& value) {
        if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
            !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) {
            row += value.toUtf8();
        } else {
            QString quoted = value;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            row += '"' + quoted.toUtf8() + '"';
        }
        row += ',';
    };
    const auto json = [&row](const QByteArray& text) {
        if (!text.isEmpty())
            row += '"' + QByteArray(text).replace('"', "\"\"") + '"';
        row += ',';
    };
    field(QString::number(e.id));
    field(isoTime(e.time));
    field(e.mac);
    field(e.adapter);
    field(e.kind);
    field(e.action);
    json(objectText(before));
    json(objectText(after));
    json(objectText(sent));
    for (const QString* text : {&e.reason, &e.text, &e.face, &e.user, &e.host, &e.batch})
        field(*text);
    // Takes off the comma the last field left behind, before the line ending.
    row.chop(1);
    row += "\r\n";
    return row;
}

QByteArray historyCsvRow(const HistoryEvent& e)
{
    return historyCsvRow(e, compactJson(e.before), compactJson(e.after), compactJson(e.sent));
}

QByteArray historyEventJsonText(const HistoryEvent& e, const QByteArray& before, const QByteArray& after,
                                const QByteArray& sent, int schema)
{
    // The members as historyEventJson makes them, in the order a JSON document keeps them (by name).
    std::vector<std::pair<const char*, QByteArray>> members;
    const auto text = [&members](const char* name, const QString& value) {
        QByteArray quoted;
        appendJsonString(quoted, value);
        members.emplace_back(name, quoted);
    };
    // A text that is no object is written as {}, so the result remains valid JSON; callers that
    // would rather omit the member test objectText first.
    const auto object = [&members](const char* name, const QByteArray& value) {
        const QByteArray o = objectText(value);
        members.emplace_back(name, o.isEmpty() ? QByteArray("{}") : o);
    };
    members.emplace_back("id", QByteArray::number(e.id));
    text("time", isoTime(e.time));
    text("mac", e.mac);
    text("adapter", e.adapter);
    text("kind", e.kind);
    if (e.isCommand()) {
        text("action", e.action);
        object("before", before);
        if (!objectText(sent).isEmpty())
            object("sent", sent);
        text("reason", e.reason);
        text("text", e.text);
        // Built as a real object, since these values come from the event's strings and not from
        // stored JSON; QJsonObject sorts and escapes them.
        QJsonObject by{
            {QStringLiteral("face"), e.face}, {QStringLiteral("user"), e.user}, {QStringLiteral("host"), e.host}};
        if (!e.batch.isEmpty())
            by.insert(QStringLiteral("batch"), e.batch);
        members.emplace_back("by", compactJson(by));
    } else {
        if (!objectText(before).isEmpty())
            object("before", before);
        object("after", after);
        if (!e.text.isEmpty())
            text("with", e.text);
    }
    if (schema > 0)
        members.emplace_back("schema", QByteArray::number(schema));
    // QJsonObject keeps its keys sorted, so sorting by name gives the same member order as
    // historyEventJson. The names are ASCII literals, for which a byte comparison is enough.
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    QByteArray out = "{";
    for (const auto& [name, value] : members) {
        // A length above 1 means that a member already follows the opening brace, so a comma is
        // due.
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += name;
        out += "\":";
        out += value;
    }
    out += '}';
    return out;
}

QByteArray historyCsv(const QVector<HistoryEvent>& events)
{
    QByteArray csv = historyCsvHeader();
    for (const HistoryEvent& e : events)
        csv += historyCsvRow(e);
    return csv;
}
