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
#include "eventhooks.h"
#include "history.h"
#include "journalstream.h"
#include "knowndevices.h"
#include "timetext.h"
#include "watchevent.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QTimer>

#include <climits>
#include <memory>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Silent devices are remembered up to this many (the earliest forgotten first), so a segment full
// of passing MACs cannot grow the watch without end. History remembers beyond it.
constexpr int kMaxRemembered = 100000;
// How often the adapters watched are looked at, so one that goes or returns is said.
constexpr int kAdapterCheckMs = 3000;

// What an adapter is to discovery now.
enum class AdapterState { Ready, Gone, Down, NoAddress };

// The state of each named adapter, from one look at the system's list.
QHash<QString, AdapterState> adapterStates(const QStringList& names)
{
    QHash<QString, AdapterState> states;
    for (const QString& name : names)
        states.insert(name, AdapterState::Gone);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {}; // nothing known: nothing said
    QHash<QString, bool> up;
    QHash<QString, bool> address;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const QString name = QString::fromLocal8Bit(entry->ifa_name);
        if (!states.contains(name))
            continue;
        up[name] = up.value(name) || ((entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING));
        address[name] = address.value(name) || (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET);
    }
    ::freeifaddrs(list);
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (!up.contains(it.key()))
            continue;
        it.value() = !up.value(it.key())        ? AdapterState::Down
                     : !address.value(it.key()) ? AdapterState::NoAddress
                                                : AdapterState::Ready;
    }
    return states;
}

QString adapterStateText(const QString& name, AdapterState state)
{
    switch (state) {
    case AdapterState::Ready:
        return Cli::tr("adapter %1 is ready again: up, with an IPv4 address").arg(name);
    case AdapterState::Gone:
        return Cli::tr("adapter %1 is gone: its devices fall silent until it returns").arg(name);
    case AdapterState::Down:
        return Cli::tr("adapter %1 is down (no link): its devices fall silent until it is up").arg(name);
    case AdapterState::NoAddress:
        return Cli::tr("adapter %1 has no IPv4 address: discovery starts on it only with one").arg(name);
    }
    return QString();
}

} // namespace

int runWatch(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QStringList formats{"text", "jsonl"};
    const QCommandLineOption format = cliargs::formatOption(
        formats, QStringLiteral("a line in words (in the language of the messages), or one JSON object a line"));
    const QCommandLineOption forgetAfter(QStringLiteral("forget-after"),
                                         QStringLiteral("Forget a device that has been silent for S seconds (default "
                                                        "3600): when it comes back it is reported as appeared, "
                                                        "unless history knows it (then it is back)."),
                                         QStringLiteral("S"), QStringLiteral("3600"));
    const QCommandLineOption onEvent(QStringLiteral("on-event"),
                                     QStringLiteral("Run COMMAND for each event of these KINDS (all, or a comma-"
                                                    "separated list), without a shell: its words split as a "
                                                    "service's ExecStart= is, the event in QUILLSCOPE_EVENT_* "
                                                    "variables and as one JSON line on its standard input. May be "
                                                    "given more than once."),
                                     QStringLiteral("KINDS:COMMAND"));
    const QCommandLineOption hookTimeout(QStringLiteral("hook-timeout"),
                                         QStringLiteral("Kill a hook, and what it started, after S seconds (default "
                                                        "30)."),
                                         QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption hookQueue(QStringLiteral("hook-queue"),
                                       QStringLiteral("At most N events wait for a hook (default 1000; 4 hooks run at "
                                                      "once); further ones are counted, said, and not run."),
                                       QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption hookEnv(QStringLiteral("hook-env"),
                                     QStringLiteral("Hand this variable of the watch's environment to hooks as well "
                                                    "(they get only the event's, PATH and LANG). May be given more "
                                                    "than once; QUILLSCOPE_* and the service manager's own "
                                                    "variables are refused."),
                                     QStringLiteral("NAME"));
    parser.addOptions({format, forgetAfter, cliargs::interfaceOption(), onEvent, hookTimeout, hookQueue, hookEnv});
    parser.addOptions(cliargs::historyOptions());
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args,
                        QStringLiteral("Runs until interrupted and prints one line per event: a device appeared, "
                                       "changed (the fields, old and new), fell silent (the window's rule: no reply "
                                       "for more than 6 s, checked every 6 s), came back, began or ceased to share "
                                       "its address with another device or this computer (conflict, "
                                       "conflict-ended), or answers as two devices (flapping). A device history "
                                       "knows is back, not new, also at the start. Silent devices are remembered "
                                       "up to 100,000 (the earliest forgotten first), and history beyond that. On "
                                       "the journal each line carries its priority (warning for conflicts, "
                                       "flapping and changed addresses), and so does every message. A hook runs "
                                       "with no capability, no descriptor but its standard input, output and "
                                       "error, and no way to gain privileges; what it starts is ended when it "
                                       "ends; its output is logged line by line, cut. Ctrl+C or SIGTERM ends it "
                                       "with status 130."),
                        QString(), status))
        return status;
    if (!cliargs::readHistoryOptions(console, parser, status))
        return status;
    QString kind;
    int forgetSeconds = 3600;
    int timeoutSeconds = 30;
    int queueBound = 1000;
    if (!cliargs::readFormat(console, parser.value(format), formats, kind, status))
        return status;
    if (!cliargs::readSeconds(parser.value(forgetAfter), 1, 30 * 24 * 3600, forgetSeconds))
        return console.usage(QStringLiteral("--forget-after must be a whole number of seconds from 1 to 2592000"));
    if (!cliargs::readSeconds(parser.value(hookTimeout), 1, 24 * 3600, timeoutSeconds))
        return console.usage(QStringLiteral("--hook-timeout must be a whole number of seconds from 1 to 86400"));
    if (!cliargs::readSeconds(parser.value(hookQueue), 1, 1000000, queueBound))
        return console.usage(QStringLiteral("--hook-queue must be a whole number from 1 to 1000000"));
    QList<HookSpec> hooks;
    for (const QString& given : parser.values(onEvent)) {
        HookSpec hook;
        QString why;
        if (!eventhooks::parseHook(given, hook, &why))
            return console.usage(QStringLiteral("--on-event %1: %2").arg(given, why));
        hooks << hook;
    }
    HookOptions hookOptions;
    hookOptions.timeoutMs = timeoutSeconds * 1000;
    hookOptions.queueBound = queueBound;
    for (const QString& name : parser.values(hookEnv)) {
        QString why;
        if (!eventhooks::checkPassedName(name, &why))
            return console.usage(QStringLiteral("--hook-env %1: %2").arg(name, why));
        hookOptions.passedNames << name;
    }
    if (!cliargs::noArguments(console, parser, status) ||
        !cliargs::interfacesExist(console, parser.values(QStringLiteral("interface")), status) ||
        !devicesteps::captureAllowed(console, status))
        return status;
    const bool jsonl = kind == QLatin1String("jsonl");
    const bool journal = isJournalStream(STDOUT_FILENO);

    QTextStream& out = console.out();
    // The watch ends at the first line it cannot write: nobody would read the rest.
    bool writeFailed = false;
    // Once devices have been heard, the watch outlives the loss of its adapters: it says so, and
    // hears them again when they return. Until then a capture problem ends it (status 12).
    bool heard = false;
    CliSession session(console, QStringLiteral("cli"));
    session.registry().setSilentMemory(kMaxRemembered, qint64(forgetSeconds) * 1000);
    session.session().wantEvents();
    // What history knew before this run: such a device is back, also in the first pass.
    KnownDevices known;
    if (session.history())
        known.loadFile(session.history()->path());
    // Hooks may neither read nor change the history: its folder is kept from them.
    if (session.history())
        hookOptions.keptAway << QFileInfo(session.history()->path()).absolutePath();
    EventHooks hookRunner(hooks, hookOptions,
                          [&console](int priority, const QString& text) { console.say(priority, text); });
    // When a device was first seen: what history knows, or else when this run first heard it.
    const auto firstSeen = [&](const DeviceEvent& event, const QString& mac) {
        const qint64 ms = session.registry().firstSeenMs(event.mac);
        QDateTime first =
            QDateTime::currentDateTime().addMSecs((ms >= 0 ? ms : event.capturedMs) - session.registry().now());
        const QDateTime before = session.history() ? session.history()->firstSeen(mac) : QDateTime();
        if (before.isValid() && before < first)
            first = before;
        return isoTime(first);
    };
    // The adapters named, and those devices answered on: one that goes or returns is said, since
    // its devices fall silent (or answer again) for a reason no event tells.
    QHash<QString, AdapterState> adapters = adapterStates(parser.values(QStringLiteral("interface")));
    auto emitLine = [&](DeviceEvent event) {
        const QString mac = macText(event.mac);
        // Without history the watch's own memory alone decides, as --forget-after says.
        if (session.history()) {
            if (event.kind == DeviceEventKind::Appeared && known.knows(mac, event.adapter))
                event.kind = DeviceEventKind::Back;
            if (event.kind == DeviceEventKind::Appeared || event.kind == DeviceEventKind::Back ||
                event.kind == DeviceEventKind::Changed)
                known.note(mac, event.adapter);
        }
        const QJsonObject changes = watchevent::changes(event);
        if (event.kind == DeviceEventKind::Changed && changes.isEmpty())
            return;
        const QJsonObject json = watchevent::json(event, changes, firstSeen(event, mac));
        const QString prefix = journal ? QStringLiteral("<%1>").arg(watchevent::priority(event, changes)) : QString();
        if (jsonl) {
            out << prefix;
            clioutput::printJsonLine(out, json);
        } else {
            const QString time = journal ? QString() : isoNow() + QLatin1Char(' ');
            out << prefix << terminalText(time + watchevent::text(event, changes)) << '\n';
            out.flush();
        }
        writeFailed = writeFailed || !console.outputOk();
        heard = true;
        if (!adapters.contains(event.adapter))
            adapters.insert(event.adapter, AdapterState::Ready);
        if (hookRunner.wants(eventKindCode(event.kind))) {
            const QString line = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
            hookRunner.offer(eventKindCode(event.kind), clioutput::terminalSafeJson(line).toUtf8() + '\n',
                             watchevent::environment(event, changes, json.value(QStringLiteral("time")).toString()));
        }
    };
    QTimer adapterCheck;
    QObject::connect(&adapterCheck, &QTimer::timeout, [&] {
        const QHash<QString, AdapterState> now = adapterStates(adapters.keys());
        for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
            if (adapters.value(it.key()) != it.value())
                console.say(clipriority::kWarning, adapterStateText(it.key(), it.value()));
            adapters.insert(it.key(), it.value());
        }
    });
    adapterCheck.start(kAdapterCheckMs);
    QObject::connect(&session.session(), &DeviceSession::deviceEvents, [&](const QVector<DeviceEvent>& events) {
        for (const DeviceEvent& event : events) {
            if (!writeFailed)
                emitLine(event);
        }
    });
    // History's times of first sight are read before the first event: its answer to a question
    // comes after them.
    if (session.history()) {
        auto answered = std::make_shared<bool>(false);
        HistoryFilter none;
        none.mac = QStringLiteral("00:00:00:00:00:00");
        none.limit = 1;
        session.history()->request(none, &session, [answered](const QVector<HistoryEvent>&) { *answered = true; });
        session.waitFor([&] { return *answered || console.interrupted(); }, 10000);
    }
    session.start(parser.values(QStringLiteral("interface")));
    session.startWatch();
    session.waitFor(
        [&] {
            return console.interrupted() || writeFailed ||
                   (!heard && session.registry().count() == 0 && !session.captureProblem().isEmpty());
        },
        INT_MAX);
    // Hooks that run get a moment to end; the rest are ended and counted.
    hookRunner.finish(2000);
    if (writeFailed)
        return cliexit::kWriteFailed; // said by the caller, which finds the output failed
    if (!console.interrupted())
        return console.fail(cliexit::kNoAdapter, session.captureProblem());
    return cliexit::kInterrupted;
}
