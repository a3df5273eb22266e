// quillscope-cli watch: one line per device that appears, changes, falls silent or comes back.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "devicesteps.h"
#include "displaytext.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <climits>

int runWatch(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("text (default) or jsonl (one JSON object a line)."),
                                    QStringLiteral("FORMAT"), QStringLiteral("text"));
    parser.addOptions({format, cliargs::interfaceOption()});
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Runs until interrupted and prints one line per event: a device appeared, "
                                       "changed (the fields, old and new), fell silent (the window's rule: no reply "
                                       "for more than 6 s, checked every 6 s) or came back."),
                        QString(), status))
        return status;
    const bool jsonl = parser.value(format) == QLatin1String("jsonl");
    if (!jsonl && parser.value(format) != QLatin1String("text"))
        return console.usage(QStringLiteral("--format must be text or jsonl"));
    if (!parser.positionalArguments().isEmpty())
        return console.usage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!cliargs::interfacesExist(console, parser.values(QStringLiteral("interface")), status) ||
        !devicesteps::captureAllowed(console, status))
        return status;

    QTextStream& out = console.out();
    CliSession session;
    QSet<QString> silent;
    QHash<QString, DeviceView> lastSeen;
    auto emitLine = [&](const QString& event, const DeviceView& v, const QJsonObject& changes) {
        const QString time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        if (jsonl) {
            QJsonObject line;
            line.insert(QStringLiteral("time"), time);
            line.insert(QStringLiteral("event"), event);
            line.insert(QStringLiteral("mac"), v.mac);
            if (event == QLatin1String("changed"))
                line.insert(QStringLiteral("changes"), changes);
            else
                line.insert(QStringLiteral("device"), jsonOf(v));
            clioutput::printJsonLine(out, line);
            return;
        }
        QString text = time + QLatin1Char(' ') + event + QLatin1Char(' ') + v.mac;
        if (event == QLatin1String("changed")) {
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
                const QJsonObject change = it.value().toObject();
                text += QStringLiteral(" %1 '%2' -> '%3'")
                            .arg(it.key(), visibleText(change.value(QStringLiteral("old")).toString()),
                                 visibleText(change.value(QStringLiteral("new")).toString()));
            }
        } else if (event != QLatin1String("silent")) {
            text += QStringLiteral(" %1 '%2' %3 %4").arg(v.ip, visibleText(v.name), v.model, v.adapter);
        }
        out << text << '\n';
        out.flush();
    };
    QObject::connect(&session, &CliSession::replyFiled,
                     [&](const device_entry* before, const device_entry& after, DeviceRegistry::Change change) {
                         const DeviceView now = viewOf(after);
                         if (change == DeviceRegistry::Change::New) {
                             emitLine(silent.remove(now.mac) ? QStringLiteral("back") : QStringLiteral("appeared"), now,
                                      {});
                         } else if (before && change == DeviceRegistry::Change::Changed) {
                             const auto oldFields = fieldsOf(viewOf(*before));
                             const auto newFields = fieldsOf(now);
                             QJsonObject changes;
                             for (int i = 0; i < oldFields.size(); ++i) {
                                 if (oldFields.at(i).second != newFields.at(i).second)
                                     changes.insert(oldFields.at(i).first,
                                                    QJsonObject{{QStringLiteral("old"), oldFields.at(i).second},
                                                                {QStringLiteral("new"), newFields.at(i).second}});
                             }
                             // Credentials and other fields nobody is shown are left out, changes and all.
                             if (!changes.isEmpty())
                                 emitLine(QStringLiteral("changed"), now, changes);
                         }
                         lastSeen.insert(now.mac, now);
                     });
    QObject::connect(&session, &CliSession::devicesDropped, [&](const QStringList& macs) {
        for (const QString& mac : macs) {
            silent.insert(mac);
            DeviceView gone;
            gone.mac = mac;
            emitLine(QStringLiteral("silent"), lastSeen.value(mac, gone), {});
        }
    });
    session.start(parser.values(QStringLiteral("interface")));
    session.startWatch();
    session.waitFor([&] { return console.interrupted(); }, INT_MAX);
    return cliexit::kOk;
}
