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

// Prints recorded device events, filtered by device, time and kind, or turns one applied command's
// event into a plan that restores the earlier values. runHistory checks the arguments first and
// then takes one of two paths: --as-plan fetches a single event and hands it to writePlanOf, while
// the others stream the matching rows through one filter. The json, jsonl and csv rows are
// gathered as bytes beside the text stream, so the two must be flushed in a fixed order. readTime
// turns the time options into filter bounds, and jsonText writes the head of the JSON document,
// which is built by hand so that rows can follow as they are read.
QString jsonText(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A single value as JSON writes it: wrapped in an array, and unwrapped again.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cutting the first and last byte removes the brackets: the number 1 becomes [1], three bytes,
    // and mid(1, 1) gives back 1. A string keeps its quotes and escapes.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The version of the history command's JSON.
constexpr int kHistorySchema = 1;

// A time as a user gives it: ISO 8601 (with or without its UTC offset), "today", "yesterday", or a
// span back from now ("30m", "2h", "7d"). A day (a date alone, today, yesterday) is its start, or with
// `endOfDay` its last millisecond, so that --since D --until D is the whole day D. Invalid for
// anything else.
QDateTime readTime(const QString& given, const QDateTime& now, bool endOfDay)
{
    const QString text = given.trimmed();
    // The end of a day is found from the next midnight, not by adding 24 hours, so it also holds
    // on a day when the clocks change. For 2026-12-16 it is 2026-12-17T00:00 less 1 ms, which is
    // 2026-12-16T23:59:59.999 local time.
    const auto day = [endOfDay](const QDate& date) {
        return endOfDay ? QDateTime(date.addDays(1), QTime(0, 0)).addMSecs(-1) : QDateTime(date, QTime(0, 0));
    };
    if (text == QLatin1String("today"))
        return day(now.toLocalTime().date());
    if (text == QLatin1String("yesterday"))
        return day(now.toLocalTime().date().addDays(-1));
    // Nine digits at most keep the arithmetic below in range: 999999999 days are about 8.6e13
    // seconds, far inside a qint64. The unit must be a small letter, and a sign or a space between
    // number and unit does not match.
    static const QRegularExpression span(QStringLiteral("^(\\d{1,9})([smhd])$"));
    const QRegularExpressionMatch back = span.match(text);
    if (back.hasMatch()) {
        const qint64 n = back.captured(1).toLongLong();
        const QChar unit = back.captured(2).at(0);
        const qint64 seconds = unit == QLatin1Char('s')   ? n
                               : unit == QLatin1Char('m') ? n * 60
                               : unit == QLatin1Char('h') ? n * 3600
                                                          : n * 86400;
        // A span names a moment, not a day, so endOfDay has no effect on it: "2h" is 7200 seconds
        // before now for --since and --until alike.
        return now.addSecs(-seconds);
    }
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The length check lets only a bare date count as a day. Text with a time after the date goes
    // on to the parsing below, so its time is not dropped.
    if (date.isValid() && text.size() == 10)
        return day(date);
    QString iso = text;
    // A date and time parted by a space is taken too: "2026-12-16 10:00" is read as
    // "2026-12-16T10:00".
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // The second attempt reads the same text without the milliseconds format. If it fails as well,
    // the invalid QDateTime is what tells the caller that the text was no time.
    return time.isValid() ? time : QDateTime::fromString(iso, Qt::ISODate);
}

// The plan that puts back the values a command found: one set row with them, the name as its exact
// bytes. What no command can bring back is refused, never written as a plan that would say
// "unchanged": a device's DHCP mode (a set makes a device static), and an empty name (a plan's empty
// name keeps the device's own).
int writePlanOf(Console& console, const HistoryEvent& e, const QString& format)
{
    // The refusals come before any output, so a refused event leaves nothing on standard output
    // that could be mistaken for a plan. Their order matters: the kind of event and its outcome
    // are settled before the settings are read from it.
    if (!e.isCommand())
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 is no command, so there is nothing to put back").arg(e.id));
    if (e.action == QLatin1String("reboot"))
        return console.fail(cliexit::kRefused,
                            Cli::tr("event %1 rebooted the device: no settings changed, none to put back").arg(e.id));
    // Only "applied" passes. With any other reason the old values count as still in place, and the
    // message gives that reason to the user.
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
    // What was sent is preferred as the command's target values, and the values recorded
    // afterwards stand in when the event holds none. They serve only to judge what the command did
    // to the name; the plan itself is filled from `before`.
    const DeviceSettings after = planschema::settingsOfJson(e.sent.isEmpty() ? e.after : e.sent);
    // Only a change from no name to some name is refused. When both are empty the command left the
    // name alone, and an empty name in the plan then does the same.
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
    // Static is the right mode for every row that gets here, since an event whose earlier settings
    // had DHCP on was refused above.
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
    // The row's name fields stay unset in this branch, which in a plan means that the device keeps
    // its name. The note goes to the error stream, so standard output holds the plan alone and can
    // be redirected to a file.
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
        // The bytes are marked as given only when the name is not valid UTF-8, where the text form
        // could not reproduce them. For a UTF-8 name the text is enough.
        plan.row.nameBytesGiven = !planschema::isUtf8(before.nameBytes);
    }
    if (format == QLatin1String("json"))
        clioutput::printJson(console.out(), planschema::reportDocument(QStringLiteral("history"), false, {plan}));
    else
        console.out() << QString::fromUtf8(planschema::reportCsv({plan}, false));
    return cliexit::kOk;
}

} // namespace

// Works in the order parse, validate, open, write. Usage errors are therefore reported before the
// history file is touched, and a file that cannot be opened is reported before any output. The
// helpers in cliargs return false when the command should end, with the exit code to return left
// in `status`.
int runHistory(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("Events from TIME on: ISO 8601 (2026-12-16, 2026-12-16T10:00, "
                                                  "with or without the UTC offset), today, yesterday, or a span back "
                                                  "from now (30m, 2h, 7d)."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption until(
        QStringLiteral("until"),
        QStringLiteral("Events up to TIME (as --since; a day, such as 2026-12-16 or today, up to its "
                       "end). An --until before --since is refused."),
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
    if (!cliargs::parse(
            console, parser, args,
            QStringLiteral("Prints what history keeps, in the order it happened: the devices seen (appeared, changed "
                           "with before and after, silent, back, conflict, conflict-ended, flapping) and "
                           "the commands sent (set, reboot, restore: who, from where, when, the values "
                           "before, what was sent and how it ended). Never a device's user name or "
                           "password."),
            QStringLiteral("[MAC|ID] One device's events (its MAC), or with --as-plan an event's ID."), status) ||
        !cliargs::readHistoryOptions(console, parser, status))
        return status;
    QString kindOfOutput;
    if (!cliargs::readFormat(console, parser.value(format), formats, kindOfOutput, status))
        return status;
    if (parser.positionalArguments().size() > 1)
        return console.usage(QStringLiteral("give at most one MAC address or event ID (see --help)"));
    // value(0) gives an empty string when no argument was passed. Without --as-plan that means
    // every device; with it, the number check below refuses it.
    const QString given = parser.positionalArguments().value(0);
    const QString path = historyPath(console.context().historyFile, console.context().environment);
    HistoryStore store;
    QString problem;
    HistoryFilter filter;
    // This branch returns before the time and kind options are read, so the filter holds the ID
    // alone and cannot hide the event asked for.
    if (parser.isSet(asPlan)) {
        bool number = false;
        filter.id = given.toLongLong(&number);
        // IDs count from 1 here: text that is no number, zero and negative numbers are all usage
        // errors.
        if (!number || filter.id <= 0)
            return console.usage(QStringLiteral("--as-plan takes the ID of a command's event (see --help)"));
        // The format is held against the user only if --format was given. Without it the listing's
        // default does not apply and the plan is written as CSV.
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
        // The filter gets the address as macText writes it, not as it was typed, so spaces around
        // the argument play no part in the match.
        filter.mac = macText(mac);
    }
    // One reading of the clock serves both bounds, so that --since 2h --until 1h spans exactly one
    // hour.
    const QDateTime now = QDateTime::currentDateTime();
    // Each option is paired with the filter field it fills. Comparing `into` with the address of
    // filter.until is what asks readTime for the end of a day for --until and the start for
    // --since. An option not given leaves its field invalid, which means no bound.
    for (const auto& [option, into] : {std::make_pair(&since, &filter.since), std::make_pair(&until, &filter.until)}) {
        if (!parser.isSet(*option))
            continue;
        *into = readTime(parser.value(*option), now, into == &filter.until);
        if (!into->isValid())
            return console.usage(QStringLiteral("--%1: %2 is no time (see --help)")
                                     .arg(option->names().constFirst(), planfile::quoteInput(parser.value(*option))));
    }
    // Equal bounds are allowed. --since today --until yesterday is refused, because yesterday ends
    // at 23:59:59.999, 1 ms before today starts.
    if (filter.since.isValid() && filter.until.isValid() && filter.until < filter.since)
        return console.usage(
            QStringLiteral("--until %1 is before --since %2: no time is both (see --help)")
                .arg(planfile::quoteInput(parser.value(until)), planfile::quoteInput(parser.value(since))));
    for (const QString& value : parser.values(kind)) {
        // Empty parts are skipped, so "silent,,back" gives two kinds. Lists from repeated options
        // add up in the same filter.
        for (const QString& word : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString k = word.trimmed().toLower();
            DeviceEventKind known;
            // "command" is tested first because it is no DeviceEventKind and parseEventKind would
            // not know it. `known` only receives the parsed value; the filter keeps the word
            // itself, in small letters.
            if (k != QLatin1String("command") && !parseEventKind(k, known))
                return console.usage(
                    QStringLiteral("--kind: %1 is no kind of event (see --help)").arg(planfile::quoteInput(word)));
            filter.kinds << k;
        }
    }
    if (!store.openToRead(path, &problem))
        return console.fail(cliexit::kBadFile, problem);
    // Written as read, a row at a time: an export of a million events holds one in memory. A stream
    // that cannot be written (a full disk, a reader gone) ends the reading at its next block.
    QTextStream& out = console.out();
    const auto more = [&out] { return out.status() == QTextStream::Ok; };
    // Rows that are UTF-8 already go as they are, without a turn through the stream's text, gathered
    // into blocks.
    QByteArray pending;
    // The stream is flushed before the bytes are written to its device directly; otherwise a
    // header still in the stream's buffer would come out after the rows. A short write sets the
    // stream's status by hand, since the stream did not do the writing, and that is what more()
    // looks at. A stream without a device takes the bytes as text.
    const auto writePending = [&out, &pending] {
        QIODevice* device = out.device();
        out.flush();
        if (device && !pending.isEmpty() && device->write(pending) != pending.size())
            out.setStatus(QTextStream::WriteFailed);
        else if (!device)
            out << QString::fromUtf8(pending);
        pending.clear();
    };
    const auto bytes = [&pending, &writePending](const QByteArray& row) {
        pending += row;
        // Rows are passed on in blocks of at least 64 KiB. Whatever is left below that size waits
        // for the last writePending() after the reading.
        if (pending.size() >= 65536)
            writePending();
    };
    bool read = true;
    if (kindOfOutput == QLatin1String("json")) {
        const QJsonObject head{{QStringLiteral("schema"), kHistorySchema},
                               {QStringLiteral("host"), currentHost()},
                               {QStringLiteral("time"), isoNow()}};
        out << "{\n";
        // QJsonObject keeps its keys sorted, so the head comes out as host, schema, time, whatever
        // the order above. Each line can end in a comma because "events" always follows.
        for (auto it = head.constBegin(); it != head.constEnd(); ++it)
            out << "    " << jsonText(QJsonValue(it.key())) << ": " << jsonText(it.value()) << ",\n";
        out << "    \"events\": [";
        bool first = true;
        read = store.forEachRow(filter, [&](const HistoryRow& row) {
            // The comma is written before each row but the first, since it is not known while
            // reading whether another row will come.
            bytes((first ? QByteArray("\n        ") : QByteArray(",\n        ")) +
                  historyEventJsonText(row.event, row.before, row.after, row.sent));
            first = false;
            return more();
        });
        // With no events the bracket closes at once and gives "events": []. After rows it goes on
        // a line of its own. It is written also when the reading ended early; the exit code then
        // tells of the failure.
        bytes(first ? "]\n}\n" : "\n    ]\n}\n");
    } else if (kindOfOutput == QLatin1String("jsonl")) {
        read = store.forEachRow(filter, [&](const HistoryRow& row) {
            // Each line carries the schema number itself, because this format has no head to hold
            // it.
            bytes(historyEventJsonText(row.event, row.before, row.after, row.sent, kHistorySchema) + '\n');
            return more();
        });
    } else if (kindOfOutput == QLatin1String("csv")) {
        out << QString::fromUtf8(historyCsvHeader());
        read = store.forEachRow(filter, [&](const HistoryRow& row) {
            bytes(historyCsvRow(row.event, row.before, row.after, row.sent));
            return more();
        });
    } else {
        // A table's columns are as wide as their widest cell: measured in a first reading, printed in
        // a second.
        const QStringList header{"ID", "TIME", "MAC", "ADAPTER", "KIND", "DETAIL"};
        // Five cells for six headers: DETAIL comes last and is not padded, so it is neither built
        // nor measured in the first reading.
        const auto cells = [](const HistoryEvent& e) {
            return QStringList{QString::number(e.id), isoTime(e.time), e.mac, terminalText(e.adapter), e.kind};
        };
        QVector<int> widths;
        for (const QString& h : header)
            widths << h.size();
        read = store.forEach(filter, [&](const HistoryEvent& e) {
            const QStringList row = cells(e);
            for (int c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], int(row.at(c).size()));
            // Nothing is written in this pass, so there is no output failure to stop for.
            return true;
        });
        const auto line = [&](const QStringList& row, const QString& last) {
            QString text;
            for (int c = 0; c < row.size(); ++c)
                text += row.at(c).leftJustified(widths.at(c)) + QLatin1String("  ");
            text += last;
            // Padding that ends up last on the line is removed, as when an event has no detail.
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            out << text << '\n';
        };
        line(header.mid(0, 5), header.last());
        // A failed first reading skips the second. If a row added in between has a wider cell,
        // leftJustified does not cut it; only that line's columns shift.
        if (read)
            read = store.forEach(filter, [&](const HistoryEvent& e) {
                line(cells(e), terminalText(historyDetail(e)));
                return more();
            });
    }
    // Writes the rows still gathered. Without this call an export smaller than one block would
    // lose all its rows.
    writePending();
    out.flush();
    if (!read)
        return console.fail(cliexit::kBadFile, Cli::tr("%1 could not be read to the end").arg(path));
    return cliexit::kOk;
}
