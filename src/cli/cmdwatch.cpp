// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli watch: one line per device that appears, changes, falls silent or comes back.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "devicesteps.h"
#include "displaytext.h"
#include "monotonicclock.h"
#include "planschema.h"
#include "timetext.h"

#include <QHash>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// What the watch remembers of a device it has seen: how it was last shown, and since when it is
// silent (-1 while it answers). Silent devices are forgotten after a while, and there is a ceiling
// on how many are kept, so a segment full of passing MACs cannot grow the watch without end.
struct Remembered {
    planschema::DeviceRow view;
    qint64 silentSinceMs = -1;
};

constexpr int kMaxRemembered = 100000;

void forget(QHash<QString, Remembered>& known, qint64 nowMs, qint64 forgetAfterMs)
{
    std::vector<std::pair<qint64, QString>> silent;
    for (auto it = known.begin(); it != known.end();) {
        if (it->silentSinceMs >= 0 && nowMs - it->silentSinceMs >= forgetAfterMs) {
            it = known.erase(it);
            continue;
        }
        if (it->silentSinceMs >= 0)
            silent.emplace_back(it->silentSinceMs, it.key());
        ++it;
    }
    // Over the ceiling: the longest silent go first.
    if (known.size() <= kMaxRemembered)
        return;
    std::sort(silent.begin(), silent.end());
    for (size_t i = 0; i < silent.size() && known.size() > kMaxRemembered; ++i)
        known.remove(silent[i].second);
}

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
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Runs until interrupted and prints one line per event: a device appeared, "
                                       "changed (the fields, old and new), fell silent (the window's rule: no reply "
                                       "for more than 6 s, checked every 6 s) or came back. Ctrl+C ends it with "
                                       "status 130."),
                        QString(), status))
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
    CliSession session;
    QHash<QString, Remembered> known;
    auto emitLine = [&](const QString& event, const planschema::DeviceRow& v, const QJsonObject& changes) {
        const QString time = isoNow();
        if (jsonl) {
            QJsonObject line = planschema::documentHead();
            line.insert(QStringLiteral("event"), event);
            line.insert(QStringLiteral("mac"), v.mac);
            if (event == QLatin1String("changed"))
                line.insert(QStringLiteral("changes"), changes);
            else
                line.insert(QStringLiteral("device"), planschema::deviceJson(v));
            clioutput::printJsonLine(out, line);
            writeFailed = writeFailed || !console.outputOk();
            return;
        }
        QString text = time + QLatin1Char(' ') + event + QLatin1Char(' ') + v.mac;
        if (event == QLatin1String("changed")) {
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
                const QJsonObject change = it.value().toObject();
                text += QStringLiteral(" %1 '%2' -> '%3'")
                            .arg(it.key(), change.value(QStringLiteral("old")).toVariant().toString(),
                                 change.value(QStringLiteral("new")).toVariant().toString());
            }
        } else if (event != QLatin1String("silent")) {
            text += QStringLiteral(" %1 '%2' %3 %4").arg(v.ip, v.name, v.model, v.adapter);
        }
        out << terminalText(text) << '\n';
        writeFailed = writeFailed || !console.outputOk();
    };
    QObject::connect(
        &session, &CliSession::replyFiled,
        [&](const device_entry* before, const device_entry& after, DeviceRegistry::Change change) {
            const planschema::DeviceRow now = planschema::deviceRow(session.registry(), after);
            Remembered& seen = known[now.mac];
            if (change == DeviceRegistry::Change::New) {
                // Silent for longer than it is remembered: it appears anew.
                const bool back =
                    seen.silentSinceMs >= 0 && monotonicMs() - seen.silentSinceMs < qint64(forgetSeconds) * 1000;
                emitLine(back ? QStringLiteral("back") : QStringLiteral("appeared"), now, {});
            } else if (before && change == DeviceRegistry::Change::Changed) {
                // Only what a device reports and where; its times and marks are no change of it.
                QMap<QString, QString> old;
                for (const auto& field : planschema::reportedFields(planschema::deviceRow(session.registry(), *before)))
                    old.insert(field.first, field.second);
                QJsonObject changes;
                for (const auto& field : planschema::reportedFields(now)) {
                    if (old.value(field.first) != field.second)
                        changes.insert(field.first, QJsonObject{{QStringLiteral("old"), old.value(field.first)},
                                                                {QStringLiteral("new"), field.second}});
                }
                // Credentials and other fields nobody is shown are left out, changes and all.
                if (!changes.isEmpty())
                    emitLine(QStringLiteral("changed"), now, changes);
            }
            seen.view = now;
            seen.silentSinceMs = -1;
        });
    QObject::connect(&session, &CliSession::devicesDropped, [&](const QStringList& macs) {
        for (const QString& mac : macs) {
            Remembered& seen = known[mac];
            if (seen.view.mac.isEmpty())
                seen.view.mac = mac;
            seen.silentSinceMs = monotonicMs();
            emitLine(QStringLiteral("silent"), seen.view, {});
        }
        forget(known, monotonicMs(), qint64(forgetSeconds) * 1000);
    });
    QTimer sweep;
    QObject::connect(&sweep, &QTimer::timeout, [&] { forget(known, monotonicMs(), qint64(forgetSeconds) * 1000); });
    sweep.start(std::min(forgetSeconds, 60) * 1000);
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
        return console.fail(cliexit::kNoAdapter, Cli::tr("nothing can be found: %1").arg(session.captureProblem()));
    return cliexit::kInterrupted;
}
