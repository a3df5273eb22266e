// quillscope-cli apply: configure many devices from a device list saved by the window, or a CSV file.
#include "clicommands.h"

#include "applyrows.h"
#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "commandframes.h"
#include "console.h"
#include "deviceregistry.h"
#include "devicesteps.h"
#include "displaytext.h"
#include "outcometext.h"

#include <QHash>
#include <QJsonArray>

#include <climits>
#include <map>

namespace {

struct RowResult {
    const ApplyRow* row = nullptr;
    QString result;
    QString detail;
    int commandId = 0;
};

} // namespace

int runApply(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption user = cliargs::userOption(QStringLiteral("the devices report"));
    const QCommandLineOption passwordFile = cliargs::passwordFileOption();
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("table (default) or json: the result of every row."),
                                    QStringLiteral("FORMAT"), QStringLiteral("table"));
    const QCommandLineOption confirm(QStringLiteral("confirm-seconds"),
                                     QStringLiteral("Wait at most S seconds for each device to confirm (default 10)."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption seconds = cliargs::findSecondsOption(QStringLiteral("the devices"));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Also send addresses that another live device answers with, "
                                                  "and settings that would likely cut a device off."));
    parser.addOptions({user, passwordFile, format, confirm, seconds, force, cliargs::interfaceOption()});
    int status = cliexit::kOk;
    if (!cliargs::parse(
            console, parser, args,
            QStringLiteral(
                "Configures many devices in one run. FILE is a device list saved by the window (JSON) or a CSV "
                "file with the columns mac, ip, netmask, gateway, name; an empty value keeps the device's own. "
                "Each row is applied to the live device with that MAC; rows that already match are skipped. "
                "Every row ends applied, unchanged, not found, refused or not confirmed."),
            QStringLiteral("FILE The device list or CSV file."), status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return console.usage(QStringLiteral("give exactly one FILE (see --help)"));
    if (!parser.isSet(user))
        return console.usage(QStringLiteral("--user is required"));
    const bool json = parser.value(format) == QLatin1String("json");
    if (!json && parser.value(format) != QLatin1String("table"))
        return console.usage(QStringLiteral("--format must be table or json"));
    int confirmSeconds = 10;
    int findSeconds = 5;
    if (!cliargs::readSeconds(parser.value(confirm), 1, 3600, confirmSeconds))
        return console.usage(QStringLiteral("--confirm-seconds must be a whole number from 1 to 3600"));
    if (!cliargs::readSeconds(parser.value(seconds), 1, 3600, findSeconds))
        return console.usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));

    const ApplyFile file = readApplyFile(parser.positionalArguments().first());
    if (!file.ok())
        return console.fail(cliexit::kBadFile, file.failure);
    // One device given twice, or one address given to two devices: refused before anything is sent.
    QHash<QString, int> macRows;
    QHash<QString, const ApplyRow*> addressRows;
    for (const ApplyRow& row : file.rows) {
        if (macRows.contains(row.macText))
            return console.fail(cliexit::kRefused, QStringLiteral("%1 is given in rows %2 and %3; nothing sent")
                                                       .arg(row.macText)
                                                       .arg(macRows.value(row.macText))
                                                       .arg(row.line));
        macRows.insert(row.macText, row.line);
        if (row.ip.isEmpty())
            continue;
        Ipv4Address address;
        Ipv4Address::parse(row.ip, address);
        const QString text = address.toString();
        if (const ApplyRow* other = addressRows.value(text))
            return console.fail(cliexit::kRefused,
                                QStringLiteral("%1 is given to %2 (row %3) and %4 (row %5); nothing sent")
                                    .arg(text, other->macText)
                                    .arg(other->line)
                                    .arg(row.macText)
                                    .arg(row.line));
        addressRows.insert(text, &row);
    }
    QVector<MacAddress> macs;
    for (const ApplyRow& row : file.rows)
        macs << row.mac;
    QString secret;
    CliSession session;
    if (!devicesteps::prepare(console, parser, user, passwordFile, macs, findSeconds, session, secret, status))
        return status;

    QVector<RowResult> results;
    std::map<int, int> pending; // command id -> result index
    QObject::connect(&session.registry().commands(), &CommandTracker::settled, [&](const CommandOutcome& o) {
        const auto it = pending.find(o.id);
        if (it == pending.end())
            return;
        RowResult& r = results[it->second];
        r.result = o.result == CommandResult::Applied ? QStringLiteral("applied") : QStringLiteral("not confirmed");
        r.detail = o.result == CommandResult::Applied ? QString() : CommandText::result(o);
        pending.erase(it);
    });
    for (const ApplyRow& row : file.rows) {
        RowResult r;
        r.row = &row;
        const device_entry* entry = session.registry().find(row.mac);
        if (!entry) {
            r.result = QStringLiteral("not found");
            r.detail = QStringLiteral("no reply within %1 s").arg(findSeconds);
        } else if (!devicesteps::credentialsMatch(*entry, parser.value(user), secret)) {
            r.result = QStringLiteral("refused");
            r.detail = QStringLiteral("the user name or password is not the one the device reports");
        } else {
            const devicesteps::Plan plan = devicesteps::planChange(session.registry(), *entry, row.ip, row.netmask,
                                                                   row.gateway, row.hasName ? &row.name : nullptr);
            if (!plan.check.ok()) {
                r.result = QStringLiteral("refused");
                r.detail = plan.check.text;
            } else if (plan.wanted.sameConfiguration(plan.current)) {
                r.result = QStringLiteral("unchanged");
            } else if (!plan.risks.isEmpty() && !parser.isSet(force)) {
                r.result = QStringLiteral("refused");
                r.detail = plan.risks.join(QStringLiteral("; ")) + QStringLiteral(" (--force sends it anyway)");
            } else {
                QByteArray frame = buildSetConfigFrame(entry->target.frame, row.mac, plan.check.ip, plan.check.netmask,
                                                       plan.check.gateway, plan.nameBytes);
                QString error;
                r.commandId = devicesteps::send(session, row.mac, frame, wire::kConfigFrame, confirmSeconds, error);
                r.result = r.commandId != 0 ? QStringLiteral("sent") : QStringLiteral("failed");
                r.detail = error;
                if (r.commandId != 0)
                    pending.emplace(r.commandId, results.size());
            }
        }
        results << r;
    }
    session.waitFor([&] { return pending.empty() || console.interrupted(); }, INT_MAX);
    if (console.interrupted())
        return cliexit::kInterrupted;

    bool allApplied = true;
    for (const RowResult& r : results)
        allApplied = allApplied && (r.result == QLatin1String("applied") || r.result == QLatin1String("unchanged"));
    QTextStream& out = console.out();
    if (json) {
        QJsonArray array;
        for (const RowResult& r : results) {
            QJsonObject o;
            o.insert(QStringLiteral("row"), r.row->line);
            o.insert(QStringLiteral("mac"), r.row->macText);
            o.insert(QStringLiteral("result"), r.result);
            o.insert(QStringLiteral("detail"), r.detail);
            array.append(o);
        }
        clioutput::printJson(out, array);
    } else {
        QVector<QStringList> rows;
        for (const RowResult& r : results)
            rows << QStringList{QString::number(r.row->line), r.row->macText, r.result, visibleText(r.detail)};
        clioutput::printTable(out, {"ROW", "MAC", "RESULT", "DETAIL"}, rows);
    }
    out.flush();
    return allApplied ? cliexit::kOk : cliexit::kNotAllApplied;
}
