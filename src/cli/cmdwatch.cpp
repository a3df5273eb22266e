// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli watch: one line per event of a device (appeared, changed, silent, back, conflict,
// conflict-ended, flapping), as the session raises them.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "devicesteps.h"
#include "displaytext.h"
#include "planschema.h"
#include "timetext.h"

#include <QJsonArray>
#include <QMap>

#include <climits>

namespace {

// Silent devices are remembered up to this many (the earliest forgotten first), so a segment full
// of passing MACs cannot grow the watch without end.
constexpr int kMaxRemembered = 100000;

} // namespace

int runWatch(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QStringList formats{"text", "jsonl"};
    const QCommandLineOption format = cliargs::formatOption(formats, QStringLiteral("a line of text, or one JSON "
                                                                                    "object a line"));
    const QCommandLineOption forgetAfter(QStringLiteral("forget-after"),
                                         QStringLiteral("Forget a device that has been silent for S seconds (default "
                                                        "3600): when it comes back it is reported as appeared."),
                                         QStringLiteral("S"), QStringLiteral("3600"));
    parser.addOptions({format, forgetAfter, cliargs::interfaceOption()});
    parser.addOptions(cliargs::historyOptions());
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Runs until interrupted and prints one line per event: a device appeared, "
                                       "changed (the fields, old and new), fell silent (the window's rule: no reply "
                                       "for more than 6 s, checked every 6 s), came back, began or ceased to share "
                                       "its address with another device or this computer (conflict, "
                                       "conflict-ended), or answers as two devices (flapping). Ctrl+C ends it with "
                                       "status 130."),
                        QString(), status))
        return status;
    if (!cliargs::readHistoryOptions(console, parser, status))
        return status;
    QString kind;
    int forgetSeconds = 3600;
    if (!cliargs::readFormat(console, parser.value(format), formats, kind, status))
        return status;
    if (!cliargs::readSeconds(parser.value(forgetAfter), 1, 30 * 24 * 3600, forgetSeconds))
        return console.usage(QStringLiteral("--forget-after must be a whole number of seconds from 1 to 2592000"));
    if (!cliargs::noArguments(console, parser, status) ||
        !cliargs::interfacesExist(console, parser.values(QStringLiteral("interface")), status) ||
        !devicesteps::captureAllowed(console, status))
        return status;
    const bool jsonl = kind == QLatin1String("jsonl");

    QTextStream& out = console.out();
    // The watch ends at the first line it cannot write: nobody would read the rest.
    bool writeFailed = false;
    CliSession session(console, QStringLiteral("cli"));
    session.registry().setSilentMemory(kMaxRemembered, qint64(forgetSeconds) * 1000);
    session.session().wantEvents();
    auto emitLine = [&](const DeviceEvent& event) {
        const planschema::DeviceRow now = planschema::deviceRow(event);
        const QString word = eventKindCode(event.kind);
        QJsonObject changes;
        if (event.kind == DeviceEventKind::Changed) {
            // Only what a device reports and where; its times and marks are no change of it.
            QMap<QString, QString> old;
            for (const auto& field : planschema::reportedFields(planschema::deviceRow(event, true)))
                old.insert(field.first, field.second);
            for (const auto& field : planschema::reportedFields(now)) {
                if (old.value(field.first) != field.second)
                    changes.insert(field.first, QJsonObject{{QStringLiteral("old"), old.value(field.first)},
                                                            {QStringLiteral("new"), field.second}});
            }
            if (changes.isEmpty())
                return;
        }
        if (jsonl) {
            QJsonObject line = planschema::documentHead();
            line.insert(QStringLiteral("event"), word);
            line.insert(QStringLiteral("mac"), now.mac);
            if (event.kind == DeviceEventKind::Changed)
                line.insert(QStringLiteral("changes"), changes);
            else
                line.insert(QStringLiteral("device"), planschema::deviceJson(now));
            if (!event.others.isEmpty())
                line.insert(QStringLiteral("with"), QJsonArray::fromStringList(event.others));
            clioutput::printJsonLine(out, line);
            writeFailed = writeFailed || !console.outputOk();
            return;
        }
        QString text = isoNow() + QLatin1Char(' ') + word + QLatin1Char(' ') + now.mac;
        if (event.kind == DeviceEventKind::Changed) {
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
                const QJsonObject change = it.value().toObject();
                text += QStringLiteral(" %1 '%2' -> '%3'")
                            .arg(it.key(), change.value(QStringLiteral("old")).toString(),
                                 change.value(QStringLiteral("new")).toString());
            }
        } else if (event.kind != DeviceEventKind::Silent) {
            text += QStringLiteral(" %1 '%2' %3 %4").arg(now.ip, now.name, now.model, now.adapter);
            if (!event.others.isEmpty())
                text += QStringLiteral(" with ") + event.others.join(QLatin1Char(','));
        }
        out << terminalText(text) << '\n';
        writeFailed = writeFailed || !console.outputOk();
    };
    QObject::connect(&session.session(), &DeviceSession::deviceEvents, [&](const QVector<DeviceEvent>& events) {
        for (const DeviceEvent& event : events) {
            if (!writeFailed)
                emitLine(event);
        }
    });
    session.start(parser.values(QStringLiteral("interface")));
    session.startWatch();
    session.waitFor(
        [&] {
            return console.interrupted() || writeFailed ||
                   (session.registry().count() == 0 && !session.captureProblem().isEmpty());
        },
        INT_MAX);
    if (writeFailed)
        return cliexit::kWriteFailed; // said by the caller, which finds the output failed
    if (!console.interrupted())
        return console.fail(cliexit::kNoAdapter, session.captureProblem());
    return cliexit::kInterrupted;
}
