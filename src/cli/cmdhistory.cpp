// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli history: what the program saw of devices and did to them, from the history file;
// and a plan that puts back what a command changed.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "commandframes.h"
#include "console.h"
#include "displaytext.h"
#include "historypath.h"
#include "historystore.h"
#include "planfile.h"
#include "planschema.h"
#include "timetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The version of the history command's JSON.
constexpr int kHistorySchema = 1;

// A time as a user gives it: ISO 8601 (with or without its UTC offset; a date alone is its start),
// "today", "yesterday", or a span back from now ("30m", "2h", "7d"). Invalid for anything else.
QDateTime readTime(const QString& given, const QDateTime& now)
{
    const QString text = given.trimmed();
    if (text == QLatin1String("today"))
        return QDateTime(now.toLocalTime().date(), QTime(0, 0));
    if (text == QLatin1String("yesterday"))
        return QDateTime(now.toLocalTime().date().addDays(-1), QTime(0, 0));
    static const QRegularExpression span(QStringLiteral("^(\\d{1,9})([smhd])$"));
    const QRegularExpressionMatch back = span.match(text);
    if (back.hasMatch()) {
        const qint64 n = back.captured(1).toLongLong();
        const QChar unit = back.captured(2).at(0);
        const qint64 seconds = unit == QLatin1Char('s')   ? n
                               : unit == QLatin1Char('m') ? n * 60
                               : unit == QLatin1Char('h') ? n * 3600
                                                          : n * 86400;
        return now.addSecs(-seconds);
    }
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10)
        return QDateTime(date, QTime(0, 0));
    QString iso = text;
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return time.isValid() ? time : QDateTime::fromString(iso, Qt::ISODate);
}

// The plan that puts back the values a command found: one set row with them, the name as its exact
// bytes. What no command can bring back is refused, never written as a plan that would say
// "unchanged": a device's DHCP mode (a set makes a device static), and an empty name (a plan's empty
// name keeps the device's own).
int writePlanOf(Console& console, const HistoryEvent& e, const QString& format)
{
    if (!e.isCommand())
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 is no command, so there is nothing to put back").arg(e.id));
    if (e.action == QLatin1String("reboot"))
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 rebooted the device: no settings changed, none to put back").arg(e.id));
    if (e.reason != QLatin1String("applied"))
        return console.fail(
            cliexit::kRefused,
            Cli::tr("event %1 did not apply (%2): the device kept what it had").arg(e.id).arg(e.reason));
    const DeviceSettings before = planschema::settingsOfJson(e.before);
    if (before.dhcp)
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 changed a device that was in DHCP mode: no command turns a device back "
                                    "to DHCP (a set makes it static), so it cannot be put back; set DHCP on the device "
                                    "itself")
                                .arg(e.id));
    const DeviceSettings after = planschema::settingsOfJson(e.sent.isEmpty() ? e.after : e.sent);
    if (before.nameBytes.isEmpty() && !after.nameBytes.isEmpty())
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 named a device that had no name: a plan cannot give an empty name (an "
                                    "empty name keeps the device's own), so it cannot be put back")
                                .arg(e.id));
    RowPlan plan;
    plan.row.line = 1;
    parseMac(e.mac, plan.row.mac);
    plan.row.ip = before.ip.toString();
    plan.row.netmask = before.netmask.toString();
    plan.row.gateway = before.gateway.toString();
    plan.row.mode = PlanRow::Mode::Static;
    // A name longer than a frame carries cannot be sent back: only one the command left as it was (cut
    // to what a frame holds) can stay as the device has it.
    if (before.nameBytes.size() > kMaxNameBytes && after.nameBytes != cutNameBytes(before.nameBytes))
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 renamed a device whose name had %2 bytes: a frame carries %3, so the "
                                    "name cannot be put back; give it on the device itself")
                                .arg(e.id)
                                .arg(before.nameBytes.size())
                                .arg(kMaxNameBytes));
    if (before.nameBytes.size() > kMaxNameBytes) {
        // As list plans do with such a name: no frame carries it whole, so the device keeps its own.
        console.err() << Cli::tr("note: the name before event %1 has %2 bytes and a frame carries %3: the plan "
                                 "leaves the name as the device has it")
                             .arg(e.id)
                             .arg(before.nameBytes.size())
                             .arg(kMaxNameBytes)
                      << Qt::endl;
    } else {
        plan.row.name = before.name();
        plan.row.nameBytes = before.nameBytes;
        plan.row.nameBytesGiven = !planschema::isUtf8(before.nameBytes);
    }
    if (format == QLatin1String("json"))
        clioutput::printJson(console.out(), planschema::reportDocument(QStringLiteral("history"), false, {plan}));
    else
        console.out() << QString::fromUtf8(planschema::reportCsv({plan}, false));
    return cliexit::kOk;
}

} // namespace

int runHistory(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("Events from TIME on: ISO 8601 (2026-12-16, 2026-12-16T10:00, "
                                                  "with or without the UTC offset), today, yesterday, or a span back "
                                                  "from now (30m, 2h, 7d)."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption until(QStringLiteral("until"), QStringLiteral("Events up to TIME (as --since)."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption kind(QStringLiteral("kind"),
                                  QStringLiteral("Events of this kind only (may be given more than once, or as a "
                                                 "comma-separated list): appeared, changed, silent, back, conflict, "
                                                 "conflict-ended, flapping, command."),
                                  QStringLiteral("KIND"));
    const QCommandLineOption asPlan(QStringLiteral("as-plan"),
                                    QStringLiteral("With an event ID: write a plan that puts back the values the "
                                                   "device had before that command, which it applied (CSV, or JSON "
                                                   "with --format json)."));
    const QStringList formats{"table", "json", "jsonl", "csv"};
    const QCommandLineOption format = cliargs::formatOption(
        formats, QStringLiteral("a table for people; a JSON document with the events; one JSON object a line; or CSV "
                                "with a header row"));
    parser.addOptions({since, until, kind, format, asPlan});
    parser.addOptions(cliargs::historyOptions(false));
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Prints what history keeps, oldest first: the devices seen (appeared, changed "
                                       "with before and after, silent, back, conflict, conflict-ended, flapping) and "
                                       "the commands sent (set, reboot, restore: who, from where, when, the values "
                                       "before, what was sent and how it ended). Never a device's user name or "
                                       "password."),
                        QStringLiteral("[MAC|ID] One device's events (its MAC), or with --as-plan an event's ID."),
                        status) ||
        !cliargs::readHistoryOptions(console, parser, status))
        return status;
    QString kindOfOutput;
    if (!cliargs::readFormat(console, parser.value(format), formats, kindOfOutput, status))
        return status;
    if (parser.positionalArguments().size() > 1)
        return console.usage(QStringLiteral("give at most one MAC address or event ID (see --help)"));
    const QString given = parser.positionalArguments().value(0);
    const QString path = historyPath(console.context().historyFile, console.context().environment);
    HistoryStore store;
    QString problem;
    HistoryFilter filter;
    if (parser.isSet(asPlan)) {
        bool number = false;
        filter.id = given.toLongLong(&number);
        if (!number || filter.id <= 0)
            return console.usage(QStringLiteral("--as-plan takes the ID of a command's event (see --help)"));
        if (kindOfOutput != QLatin1String("csv") && kindOfOutput != QLatin1String("json") && parser.isSet(format))
            return console.usage(QStringLiteral("a plan is written as csv or json"));
        if (!store.openToRead(path, &problem))
            return console.fail(cliexit::kBadFile, problem);
        const QVector<HistoryEvent> found = store.query(filter);
        if (found.isEmpty())
            return console.fail(cliexit::kRefused, Cli::tr("there is no event %1 in %2").arg(filter.id).arg(path));
        return writePlanOf(console, found.first(), parser.isSet(format) ? kindOfOutput : QStringLiteral("csv"));
    }
    if (!given.isEmpty()) {
        MacAddress mac{};
        if (!parseMac(given.trimmed(), mac))
            return console.fail(cliexit::kInvalidValue,
                                Cli::tr("%1 is not the MAC address of a device").arg(planfile::quoteInput(given)));
        filter.mac = macText(mac);
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [option, into] : {std::make_pair(&since, &filter.since), std::make_pair(&until, &filter.until)}) {
        if (!parser.isSet(*option))
            continue;
        *into = readTime(parser.value(*option), now);
        if (!into->isValid())
            return console.usage(QStringLiteral("--%1: %2 is no time (see --help)")
                                     .arg(option->names().constFirst(), planfile::quoteInput(parser.value(*option))));
    }
    for (const QString& value : parser.values(kind)) {
        for (const QString& word : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString k = word.trimmed().toLower();
            DeviceEventKind known;
            if (k != QLatin1String("command") && !parseEventKind(k, known))
                return console.usage(
                    QStringLiteral("--kind: %1 is no kind of event (see --help)").arg(planfile::quoteInput(word)));
            filter.kinds << k;
        }
    }
    if (!store.openToRead(path, &problem))
        return console.fail(cliexit::kBadFile, problem);
    const QVector<HistoryEvent> events = store.query(filter);
    QTextStream& out = console.out();
    if (kindOfOutput == QLatin1String("json")) {
        QJsonArray array;
        for (const HistoryEvent& e : events)
            array.append(historyEventJson(e));
        QJsonObject document{{QStringLiteral("schema"), kHistorySchema},
                             {QStringLiteral("host"), currentHost()},
                             {QStringLiteral("time"), isoNow()}};
        document.insert(QStringLiteral("events"), array);
        clioutput::printJson(out, document);
    } else if (kindOfOutput == QLatin1String("jsonl")) {
        for (const HistoryEvent& e : events) {
            QJsonObject line = historyEventJson(e);
            line.insert(QStringLiteral("schema"), kHistorySchema);
            clioutput::printJsonLine(out, line);
        }
    } else if (kindOfOutput == QLatin1String("csv")) {
        out << QString::fromUtf8(historyCsv(events));
    } else {
        QVector<QStringList> rows;
        for (const HistoryEvent& e : events)
            rows << QStringList{QString::number(e.id), isoTime(e.time), e.mac, e.adapter, e.kind, historyDetail(e)};
        clioutput::printTable(out, {"ID", "TIME", "MAC", "ADAPTER", "KIND", "DETAIL"}, rows);
    }
    return cliexit::kOk;
}
