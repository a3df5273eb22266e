// quillscope-cli list: discover for a few seconds and print every device once.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "devicesteps.h"
#include "displaytext.h"

#include <QJsonArray>

#include <algorithm>

int runList(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Discover for S seconds (default 3)."),
                                     QStringLiteral("S"), QStringLiteral("3"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("table (default), json (one array of objects) or csv (with a header row). In table and "
                       "csv, control characters in device texts are shown as symbols; json keeps them, escaped."),
        QStringLiteral("FORMAT"), QStringLiteral("table"));
    parser.addOptions({seconds, format, cliargs::interfaceOption()});
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Discovers for a few seconds and prints each device once, sorted by IP address: "
                                       "name, model, version, IP, address mode, netmask, gateway, MAC and the adapter "
                                       "it answered on."),
                        QString(), status))
        return status;
    int duration = 3;
    if (!cliargs::readSeconds(parser.value(seconds), 1, 3600, duration))
        return console.usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));
    const QString kind = parser.value(format);
    if (kind != QLatin1String("table") && kind != QLatin1String("json") && kind != QLatin1String("csv"))
        return console.usage(QStringLiteral("--format must be table, json or csv"));
    if (!parser.positionalArguments().isEmpty())
        return console.usage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!cliargs::interfacesExist(console, parser.values(QStringLiteral("interface")), status) ||
        !devicesteps::captureAllowed(console, status))
        return status;

    CliSession session;
    session.start(parser.values(QStringLiteral("interface")));
    session.waitFor([&] { return console.interrupted(); }, duration * 1000);
    if (console.interrupted())
        return cliexit::kInterrupted;
    if (!session.captureProblem().isEmpty() && session.registry().count() == 0)
        return console.fail(cliexit::kFailed, QStringLiteral("nothing can be found: %1").arg(session.captureProblem()));

    QVector<DeviceView> devices;
    for (int i = 0; i < session.registry().count(); ++i)
        devices << viewOf(session.registry().at(i));
    std::sort(devices.begin(), devices.end(), [](const DeviceView& a, const DeviceView& b) {
        return a.ipValue != b.ipValue ? a.ipValue < b.ipValue : a.mac < b.mac;
    });
    QTextStream& out = console.out();
    if (kind == QLatin1String("json")) {
        QJsonArray array;
        for (const DeviceView& v : devices)
            array.append(jsonOf(v));
        clioutput::printJson(out, array);
    } else if (kind == QLatin1String("csv")) {
        out << "name,model,version,ip,mode,netmask,gateway,mac,adapter\n";
        for (const DeviceView& v : devices) {
            QStringList cells;
            for (const auto& field : fieldsOf(v))
                cells << clioutput::csvField(visibleText(field.second));
            out << cells.join(QLatin1Char(',')) << '\n';
        }
    } else {
        QVector<QStringList> rows;
        for (const DeviceView& v : devices) {
            QStringList cells;
            for (const auto& field : fieldsOf(v))
                cells << visibleText(field.second);
            rows << cells;
        }
        clioutput::printTable(out, {"NAME", "MODEL", "VERSION", "IP", "MODE", "NETMASK", "GATEWAY", "MAC", "ADAPTER"},
                              rows);
    }
    out.flush();
    return cliexit::kOk;
}
