// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli list: discover for a few seconds and print every device once.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "devicesteps.h"
#include "planfile.h"

#include <QJsonArray>

#include <algorithm>

int runList(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Discover for S seconds (default 3)."),
                                     QStringLiteral("S"), QStringLiteral("3"));
    const QStringList formats{"table", "json", "jsonl", "csv"};
    const QCommandLineOption format = cliargs::formatOption(
        formats, QStringLiteral("a table for people; a JSON document with the devices; one JSON object a line; or "
                                "CSV with a header row. Rows in every format but table are rows of an apply plan. "
                                "The table shows control characters as symbols; the others keep device texts "
                                "exactly as the devices report them."));
    parser.addOptions({seconds, format, cliargs::interfaceOption()});
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Discovers for a few seconds and prints each device once, sorted by IP address: "
                                       "name, model, version, IP, address mode, netmask, gateway, MAC, the adapter it "
                                       "answered on, whether another device answers with its address there "
                                       "(conflict), and when it was first and last heard."),
                        QString(), status))
        return status;
    int duration = 3;
    if (!cliargs::readSeconds(parser.value(seconds), 1, 3600, duration))
        return console.usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));
    QString kind;
    if (!cliargs::readFormat(console, parser.value(format), formats, kind, status) ||
        !cliargs::noArguments(console, parser, status) ||
        !cliargs::interfacesExist(console, parser.values(QStringLiteral("interface")), status) ||
        !devicesteps::captureAllowed(console, status))
        return status;

    CliSession session;
    session.start(parser.values(QStringLiteral("interface")));
    session.waitFor(
        [&] {
            return console.interrupted() || (session.registry().count() == 0 && !session.captureProblem().isEmpty());
        },
        duration * 1000);
    if (console.interrupted())
        return cliexit::kInterrupted;
    if (session.registry().count() == 0 && !session.captureProblem().isEmpty())
        return console.fail(cliexit::kNoAdapter, Cli::tr("nothing can be found: %1").arg(session.captureProblem()));
    session.drain();

    QVector<DeviceView> devices;
    for (int i = 0; i < session.registry().count(); ++i)
        devices << viewOf(session.registry(), session.registry().at(i));
    std::sort(devices.begin(), devices.end(), [](const DeviceView& a, const DeviceView& b) {
        return a.ipValue != b.ipValue ? a.ipValue < b.ipValue : a.mac < b.mac;
    });
    QTextStream& out = console.out();
    if (kind == QLatin1String("json")) {
        QJsonArray array;
        for (const DeviceView& v : devices)
            array.append(jsonOf(v));
        QJsonObject document = clioutput::documentHead();
        document.insert(QStringLiteral("devices"), array);
        clioutput::printJson(out, document);
    } else if (kind == QLatin1String("jsonl")) {
        const QJsonObject head = clioutput::documentHead();
        for (const DeviceView& v : devices) {
            QJsonObject line = jsonOf(v);
            for (auto it = head.constBegin(); it != head.constEnd(); ++it)
                line.insert(it.key(), it.value());
            clioutput::printJsonLine(out, line);
        }
    } else if (kind == QLatin1String("csv")) {
        QStringList header;
        for (const auto& field : fieldsOf(DeviceView()))
            header << field.first;
        out << header.join(QLatin1Char(',')) << "\r\n";
        for (const DeviceView& v : devices) {
            QStringList cells;
            for (const auto& field : fieldsOf(v))
                cells << planfile::csvField(field.second);
            out << cells.join(QLatin1Char(',')) << "\r\n";
        }
    } else {
        QVector<QStringList> rows;
        for (const DeviceView& v : devices) {
            QStringList cells;
            const auto fields = fieldsOf(v);
            for (int i = 0; i < 10; ++i) // the times are for files and scripts, not this table
                cells << fields.at(i).second;
            rows << cells;
        }
        clioutput::printTable(
            out, {"NAME", "MODEL", "VERSION", "IP", "MODE", "NETMASK", "GATEWAY", "MAC", "ADAPTER", "CONFLICT"}, rows);
    }
    out.flush();
    return cliexit::kOk;
}
