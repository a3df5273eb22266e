// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli list: discover for a few seconds and print every device once.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "devicesteps.h"
#include "planschema.h"

#include <QJsonArray>

#include <algorithm>

// Listens on the network for a set number of seconds, then prints a sorted snapshot of the devices
// heard. The arguments and the right to capture are checked before a session is started, so a
// refused call sends and records nothing through it. The session fills its registry during the
// wait; afterwards the registry is copied into rows, which are sorted once and given to one of
// four writers. A capture problem fails the command only when no device was heard, and an
// interrupt ends it without a list.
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
    parser.addOptions(cliargs::historyOptions());
    int status = cliexit::kOk;
    if (!cliargs::parse(
            console, parser, args,
            QStringLiteral(
                "Discovers for a few seconds and prints each device once, sorted by IP address: "
                "name, model, version, IP, address mode, netmask, gateway, MAC, the adapter it "
                "answered on, whether another device answers with its address there "
                "(conflict: yes, or this-computer when it is this computer's own address), and when it was first and "
                "last heard. A name that is not UTF-8 also comes as its bytes in hexadecimal (name_hex)."),
            QString(), status))
        return status;
    if (!cliargs::readHistoryOptions(console, parser, status))
        return status;
    int duration = 3;
    // The upper bound also keeps the later conversion to milliseconds in range: 3600 * 1000 is
    // 3,600,000, well within an int.
    if (!cliargs::readSeconds(parser.value(seconds), 1, 3600, duration))
        return console.usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));
    QString kind;
    // The checks run from left to right and stop at the first that fails, which has then set
    // `status`. The right to capture is asked last, so mistakes in the arguments are reported
    // first.
    if (!cliargs::readFormat(console, parser.value(format), formats, kind, status) ||
        !cliargs::noArguments(console, parser, status) ||
        !cliargs::interfacesExist(console, parser.values(QStringLiteral("interface")), status) ||
        !devicesteps::captureAllowed(console, status))
        return status;

    CliSession session(console, QStringLiteral("cli"));
    session.start(parser.values(QStringLiteral("interface")));
    // The wait normally lasts the whole duration. It ends early on an interrupt, or when capture
    // has a problem and no device is known; once one has been heard, a problem on some adapter
    // does not cut the time short.
    session.waitFor(
        [&] {
            return console.interrupted() || (session.registry().count() == 0 && !session.captureProblem().isEmpty());
        },
        duration * 1000);
    if (console.interrupted())
        return cliexit::kInterrupted;
    // Asked again because waitFor also returns when the time is up. With no device and no problem
    // the command goes on and prints an empty list with status 0.
    if (session.registry().count() == 0 && !session.captureProblem().isEmpty())
        return console.fail(cliexit::kNoAdapter, session.captureProblem());
    session.drain();

    QVector<planschema::DeviceRow> devices;
    for (int i = 0; i < session.registry().count(); ++i)
        devices << planschema::deviceRow(session.registry(), session.registry().at(i));
    std::sort(devices.begin(), devices.end(), [](const planschema::DeviceRow& a, const planschema::DeviceRow& b) {
        // The MAC settles equal addresses, so two devices in conflict over one IP come out in the
        // same order on each run; std::sort alone promises no order for equal rows.
        return a.ipValue != b.ipValue ? a.ipValue < b.ipValue : a.mac < b.mac;
    });
    QTextStream& out = console.out();
    if (kind == QLatin1String("json")) {
        out << clioutput::terminalSafeJson(QString::fromUtf8(planschema::listJson(devices)));
    } else if (kind == QLatin1String("jsonl")) {
        out << clioutput::terminalSafeJson(QString::fromUtf8(planschema::listJsonLines(devices)));
    } else if (kind == QLatin1String("csv")) {
        out << QString::fromUtf8(planschema::deviceCsv(devices));
    } else {
        QVector<QStringList> rows;
        // The first ten cells match the ten headers below, one to one and in the same order. A
        // column added to deviceCells before the times needs a change to this count and to the
        // headers.
        for (const planschema::DeviceRow& v : devices)
            rows << planschema::deviceCells(v, false).mid(0, 10); // the times are for files and scripts
        clioutput::printTable(
            out, {"NAME", "MODEL", "VERSION", "IP", "MODE", "NETMASK", "GATEWAY", "MAC", "ADAPTER", "CONFLICT"}, rows);
    }
    out.flush();
    return cliexit::kOk;
}
