#include "cli.h"

#include "adapters.h"
#include "applyrows.h"
#include "capturerights.h"
#include "clisession.h"
#include "commandframes.h"
#include "configcheck.h"
#include "deviceregistry.h"
#include "devicesettings.h"
#include "displaytext.h"
#include "macindex.h"
#include "senddata.h"
#include "wirebytes.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>

namespace {

const char kSummary[] =
    "quillscope-cli: finds the managed devices on the local Ethernet segment and changes their IP settings.\n"
    "\n"
    "Commands:\n"
    "  list     discover for a few seconds and print every device once\n"
    "  watch    print one line per device that appears, changes, falls silent or comes back\n"
    "  set      change a device's address, netmask, gateway or name, and confirm it by read-back\n"
    "  reboot   reboot a device, confirmed when it falls silent and answers again\n"
    "  restore  restore a device's factory settings, confirmed when it answers with changed values\n"
    "  apply    configure many devices from a device list saved by the window, or a CSV file\n"
    "\n"
    "Run \"quillscope-cli COMMAND --help\" for a command's options. Capture needs root, or the\n"
    "CAP_NET_RAW and CAP_NET_ADMIN capabilities. Passwords are never taken from the command line: they\n"
    "come from --password-file, the QUILLSCOPE_PASSWORD variable, or a prompt on the terminal.\n"
    "\n"
    "Exit statuses: 0 done, 1 failed, 2 usage, 3 sent but not confirmed, 4 no capture rights,\n"
    "5 unknown MAC, 6 wrong credentials, 7 invalid value, 8 unreadable or malformed file, 9 refused\n"
    "(clash or cut-off, see --force), 10 not every row applied, 130 interrupted.\n";

// One device as the command line prints it.
struct DeviceView {
    QString name;
    QString model;
    QString version;
    QString ip;
    QString mode;
    QString netmask;
    QString gateway;
    QString mac;
    QString adapter;
    quint32 ipValue = 0;
};

DeviceView viewOf(const device_entry& entry)
{
    const senddata d = senddataFromInfo(entry.info);
    DeviceView v;
    v.name = d.device_name;
    v.model = d.model_number;
    // The version field is padded with NULs; they are no part of the text.
    QString version = d.version;
    version.remove(QChar(0));
    v.version = d.version_extra.isEmpty() ? version : version + QLatin1Char(' ') + d.version_extra;
    v.ip = d.ip;
    v.mode = d.ip_mode;
    v.netmask = d.netmask;
    v.gateway = d.gateway;
    v.mac = d.mac;
    v.adapter = entry.target.handle ? entry.target.handle->adapterName() : QString();
    v.ipValue = (quint32(entry.info.ip[0]) << 24) | (quint32(entry.info.ip[1]) << 16) |
                (quint32(entry.info.ip[2]) << 8) | entry.info.ip[3];
    return v;
}

QJsonObject jsonOf(const DeviceView& v)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), v.name);
    o.insert(QStringLiteral("model"), v.model);
    o.insert(QStringLiteral("version"), v.version);
    o.insert(QStringLiteral("ip"), v.ip);
    o.insert(QStringLiteral("mode"), v.mode);
    o.insert(QStringLiteral("netmask"), v.netmask);
    o.insert(QStringLiteral("gateway"), v.gateway);
    o.insert(QStringLiteral("mac"), v.mac);
    o.insert(QStringLiteral("adapter"), v.adapter);
    return o;
}

// The fields a user sees, by name, in output order.
QVector<QPair<QString, QString>> fieldsOf(const DeviceView& v)
{
    return {{QStringLiteral("name"), v.name},       {QStringLiteral("model"), v.model},
            {QStringLiteral("version"), v.version}, {QStringLiteral("ip"), v.ip},
            {QStringLiteral("mode"), v.mode},       {QStringLiteral("netmask"), v.netmask},
            {QStringLiteral("gateway"), v.gateway}, {QStringLiteral("mac"), v.mac},
            {QStringLiteral("adapter"), v.adapter}};
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Columns padded to their widest cell.
void printTable(QTextStream& out, const QStringList& header, const QVector<QStringList>& rows)
{
    QVector<int> widths;
    for (const QString& h : header)
        widths << h.size();
    for (const QStringList& row : rows) {
        for (int c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], int(row.at(c).size()));
    }
    auto line = [&](const QStringList& cells) {
        QString text;
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1String("  ");
            text += c + 1 < cells.size() ? cells.at(c).leftJustified(widths.at(c)) : cells.at(c);
        }
        out << text << '\n';
    };
    line(header);
    for (const QStringList& row : rows)
        line(row);
    out.flush();
}

// The record's address as the command frames carry it (ipToInt order: first octet lowest).
quint32 frameOrderIp(const cmd_info& info)
{
    return quint32(info.ip[0]) | (quint32(info.ip[1]) << 8) | (quint32(info.ip[2]) << 16) | (quint32(info.ip[3]) << 24);
}

// After the first reply, the receive thread asks again within 500 ms and every device answers that.
constexpr qint64 kSegmentSettlesMs = 1500;

class Cli {
public:
    Cli(const QStringList& arguments, CliContext& context) : m_args(arguments), m_ctx(context) {}

    int run()
    {
        if (m_args.size() < 2 || m_args.at(1) == QLatin1String("--help") || m_args.at(1) == QLatin1String("-h")) {
            out() << kSummary;
            out().flush();
            return m_args.size() < 2 ? cliexit::kUsage : cliexit::kOk;
        }
        const QString command = m_args.at(1);
        const QStringList rest = QStringList{m_args.at(0) + QLatin1Char(' ') + command} + m_args.mid(2);
        if (command == QLatin1String("list"))
            return list(rest);
        if (command == QLatin1String("watch"))
            return watch(rest);
        if (command == QLatin1String("set"))
            return command3(rest, CommandKind::SetConfiguration);
        if (command == QLatin1String("reboot"))
            return command3(rest, CommandKind::Reboot);
        if (command == QLatin1String("restore"))
            return command3(rest, CommandKind::Restore);
        if (command == QLatin1String("apply"))
            return apply(rest);
        return usage(QStringLiteral("unknown command \"%1\" (see --help)").arg(command));
    }

private:
    QTextStream& out() { return *m_ctx.out; }
    QTextStream& err() { return *m_ctx.err; }

    int fail(int status, const QString& message)
    {
        err() << "quillscope-cli: " << message << '\n';
        err().flush();
        return status;
    }
    int usage(const QString& message) { return fail(cliexit::kUsage, message); }

    // Parses a command's options; on --help prints it and sets `status` to 0, on an error to 2.
    bool parse(QCommandLineParser& parser, const QStringList& args, const QString& description,
               const QString& positional, int& status)
    {
        parser.setApplicationDescription(description);
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
        parser.addOption(help);
        if (!positional.isEmpty())
            parser.addPositionalArgument(positional.section(QLatin1Char(' '), 0, 0),
                                         positional.section(QLatin1Char(' '), 1));
        if (!parser.parse(args)) {
            status = usage(parser.errorText());
            return false;
        }
        if (parser.isSet(help)) {
            out() << parser.helpText();
            out().flush();
            status = cliexit::kOk;
            return false;
        }
        return true;
    }

    static QCommandLineOption interfaceOption()
    {
        return QCommandLineOption(QStringLiteral("interface"),
                                  QStringLiteral("Discover on this adapter only (may be given more than once)."),
                                  QStringLiteral("IF"));
    }

    // Every adapter named with --interface exists (otherwise discovery would quietly find nothing).
    bool interfacesExist(const QStringList& names, int& status)
    {
        if (names.isEmpty())
            return true;
        QStringList known;
        for (const AdapterInfo& adapter : listAdapters(nullptr))
            known << adapter.name;
        for (const QString& name : names) {
            if (!known.contains(name)) {
                status = usage(QStringLiteral("there is no adapter named \"%1\"").arg(name));
                return false;
            }
        }
        return true;
    }

    static QCommandLineOption userOption(const QString& whose)
    {
        return QCommandLineOption(QStringLiteral("user"), QStringLiteral("The user name %1 (required).").arg(whose),
                                  QStringLiteral("U"));
    }

    static QCommandLineOption passwordFileOption()
    {
        return QCommandLineOption(
            QStringLiteral("password-file"),
            QStringLiteral("Read the password from the first line of FILE (otherwise QUILLSCOPE_PASSWORD, or a "
                           "prompt on the terminal)."),
            QStringLiteral("FILE"));
    }

    static QCommandLineOption findSecondsOption(const QString& what)
    {
        return QCommandLineOption(QStringLiteral("seconds"),
                                  QStringLiteral("Look for %1 for at most S seconds (default 5).").arg(what),
                                  QStringLiteral("S"), QStringLiteral("5"));
    }

    static bool readSeconds(const QString& text, int low, int high, int& value)
    {
        bool ok = false;
        const int parsed = text.toInt(&ok, 10);
        if (!ok || parsed < low || parsed > high)
            return false;
        value = parsed;
        return true;
    }

    // Discovery can work here at all; otherwise the same advice as the window's status bar.
    bool captureAllowed(int& status)
    {
        if (haveCaptureRights())
            return true;
        status = fail(cliexit::kNoCaptureRights,
                      QStringLiteral("Cannot capture on any network adapter: run Quillscope as root or give it "
                                     "CAP_NET_RAW and CAP_NET_ADMIN:\n  sudo setcap cap_net_raw,cap_net_admin=eip %1")
                          .arg(m_ctx.programPath));
        return false;
    }

    bool interrupted() const { return m_ctx.interrupted && m_ctx.interrupted(); }

    // The password: from --password-file, else QUILLSCOPE_PASSWORD, else a prompt without echo.
    bool password(const QString& file, const QString& user, QString& secret, int& status)
    {
        if (!file.isEmpty()) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                status = usage(QStringLiteral("cannot read the password file %1: %2").arg(file, in.errorString()));
                return false;
            }
            QByteArray line = in.readLine(4096);
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            secret = QString::fromUtf8(line);
            line.fill('\0');
            return true;
        }
        if (m_ctx.environment) {
            const QString fromEnvironment = m_ctx.environment("QUILLSCOPE_PASSWORD");
            if (!fromEnvironment.isNull()) {
                secret = fromEnvironment;
                return true;
            }
        }
        if (m_ctx.askSecret && m_ctx.askSecret(QStringLiteral("Password for %1: ").arg(user), secret))
            return true;
        if (interrupted()) {
            status = cliexit::kInterrupted;
            return false;
        }
        status = usage(QStringLiteral("no password: give --password-file FILE, set QUILLSCOPE_PASSWORD, or run on a "
                                      "terminal to be asked"));
        return false;
    }

    // ---- list ------------------------------------------------------------------------------------

    int list(const QStringList& args)
    {
        QCommandLineParser parser;
        const QCommandLineOption seconds(QStringLiteral("seconds"),
                                         QStringLiteral("Discover for S seconds (default 3)."), QStringLiteral("S"),
                                         QStringLiteral("3"));
        const QCommandLineOption format(
            QStringLiteral("format"),
            QStringLiteral("table (default), json (one array of objects) or csv (with a header row). In table and "
                           "csv, control characters in device texts are shown as symbols; json keeps them, escaped."),
            QStringLiteral("FORMAT"), QStringLiteral("table"));
        parser.addOptions({seconds, format, interfaceOption()});
        int status = cliexit::kOk;
        if (!parse(parser, args,
                   QStringLiteral("Discovers for a few seconds and prints each device once, sorted by IP address: "
                                  "name, model, version, IP, address mode, netmask, gateway, MAC and the adapter it "
                                  "answered on."),
                   QString(), status))
            return status;
        int duration = 3;
        if (!readSeconds(parser.value(seconds), 1, 3600, duration))
            return usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));
        const QString kind = parser.value(format);
        if (kind != QLatin1String("table") && kind != QLatin1String("json") && kind != QLatin1String("csv"))
            return usage(QStringLiteral("--format must be table, json or csv"));
        if (!parser.positionalArguments().isEmpty())
            return usage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
        if (!interfacesExist(parser.values(QStringLiteral("interface")), status) || !captureAllowed(status))
            return status;

        CliSession session;
        session.start(parser.values(QStringLiteral("interface")));
        session.waitFor([this] { return interrupted(); }, duration * 1000);
        if (interrupted())
            return cliexit::kInterrupted;
        if (!session.captureProblem().isEmpty() && session.registry().count() == 0)
            return fail(cliexit::kFailed, QStringLiteral("nothing can be found: %1").arg(session.captureProblem()));

        QVector<DeviceView> devices;
        for (int i = 0; i < session.registry().count(); ++i)
            devices << viewOf(session.registry().at(i));
        std::sort(devices.begin(), devices.end(), [](const DeviceView& a, const DeviceView& b) {
            return a.ipValue != b.ipValue ? a.ipValue < b.ipValue : a.mac < b.mac;
        });
        if (kind == QLatin1String("json")) {
            QJsonArray array;
            for (const DeviceView& v : devices)
                array.append(jsonOf(v));
            out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        } else if (kind == QLatin1String("csv")) {
            out() << "name,model,version,ip,mode,netmask,gateway,mac,adapter\n";
            for (const DeviceView& v : devices) {
                QStringList cells;
                for (const auto& field : fieldsOf(v))
                    cells << csvField(visibleText(field.second));
                out() << cells.join(QLatin1Char(',')) << '\n';
            }
        } else {
            QVector<QStringList> rows;
            for (const DeviceView& v : devices) {
                QStringList cells;
                for (const auto& field : fieldsOf(v))
                    cells << visibleText(field.second);
                rows << cells;
            }
            printTable(out(), {"NAME", "MODEL", "VERSION", "IP", "MODE", "NETMASK", "GATEWAY", "MAC", "ADAPTER"}, rows);
        }
        out().flush();
        return cliexit::kOk;
    }

    // ---- watch -----------------------------------------------------------------------------------

    int watch(const QStringList& args)
    {
        QCommandLineParser parser;
        const QCommandLineOption format(QStringLiteral("format"),
                                        QStringLiteral("text (default) or jsonl (one JSON object a line)."),
                                        QStringLiteral("FORMAT"), QStringLiteral("text"));
        parser.addOptions({format, interfaceOption()});
        int status = cliexit::kOk;
        if (!parse(parser, args,
                   QStringLiteral("Runs until interrupted and prints one line per event: a device appeared, changed "
                                  "(the fields, old and new), fell silent (the window's rule: no reply for more than "
                                  "6 s, checked every 6 s) or came back."),
                   QString(), status))
            return status;
        const bool jsonl = parser.value(format) == QLatin1String("jsonl");
        if (!jsonl && parser.value(format) != QLatin1String("text"))
            return usage(QStringLiteral("--format must be text or jsonl"));
        if (!parser.positionalArguments().isEmpty())
            return usage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
        if (!interfacesExist(parser.values(QStringLiteral("interface")), status) || !captureAllowed(status))
            return status;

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
                out() << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << '\n';
            } else {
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
                out() << text << '\n';
            }
            out().flush();
        };
        QObject::connect(&session, &CliSession::replyFiled,
                         [&](const device_entry* before, const device_entry& after, DeviceRegistry::Change change) {
                             const DeviceView now = viewOf(after);
                             if (change == DeviceRegistry::Change::New) {
                                 emitLine(silent.remove(now.mac) ? QStringLiteral("back") : QStringLiteral("appeared"),
                                          now, {});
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
                emitLine(QStringLiteral("silent"), lastSeen.value(mac, DeviceView{{}, {}, {}, {}, {}, {}, {}, mac, {}}),
                         {});
            }
        });
        session.start(parser.values(QStringLiteral("interface")));
        session.startWatch();
        session.waitFor([this] { return interrupted(); }, INT_MAX);
        return cliexit::kOk;
    }

    // ---- set, reboot, restore --------------------------------------------------------------------

    struct Target {
        MacAddress mac{};
        QString macText;
    };

    bool readTarget(const QStringList& positional, Target& target, int& status)
    {
        if (positional.size() != 1) {
            status = usage(QStringLiteral("give exactly one MAC address (see --help)"));
            return false;
        }
        target.macText = positional.first();
        if (!parseDialogMac(target.macText, target.mac) || !isUnicastMac(target.mac)) {
            status = fail(cliexit::kInvalidValue,
                          QStringLiteral("\"%1\" is not the MAC address of a device").arg(target.macText));
            return false;
        }
        target.macText = macText(target.mac);
        return true;
    }

    // Discovers until every MAC has answered, and the segment has had time to answer one request of
    // the adapter's own (so other devices, whose addresses a change must not take, are known too);
    // or until the time is up.
    void findDevices(CliSession& session, const QStringList& adapters, const QVector<MacAddress>& macs, int seconds)
    {
        session.start(adapters);
        QElapsedTimer sinceFirst;
        session.waitFor(
            [&] {
                if (interrupted())
                    return true;
                if (session.registry().count() == 0)
                    return false;
                if (!sinceFirst.isValid())
                    sinceFirst.start();
                return sinceFirst.elapsed() >= kSegmentSettlesMs &&
                       std::all_of(macs.begin(), macs.end(),
                                   [&](const MacAddress& mac) { return session.registry().find(mac) != nullptr; });
            },
            seconds * 1000);
    }

    // What a command to devices needs before it may send: the adapters named exist, a password,
    // capture rights, and the devices found. False, with the exit status, when one is missing.
    bool prepare(const QCommandLineParser& parser, const QCommandLineOption& user,
                 const QCommandLineOption& passwordFile, const QVector<MacAddress>& macs, int findSeconds,
                 CliSession& session, QString& secret, int& status)
    {
        const QStringList adapters = parser.values(QStringLiteral("interface"));
        if (!interfacesExist(adapters, status) ||
            !password(parser.value(passwordFile), parser.value(user), secret, status) || !captureAllowed(status))
            return false;
        findDevices(session, adapters, macs, findSeconds);
        if (interrupted()) {
            status = cliexit::kInterrupted;
            return false;
        }
        return true;
    }

    static bool credentialsMatch(const device_entry& entry, const QString& user, const QString& secret)
    {
        // The sign-in rule of the window: both exactly as the device reports them.
        return entry.userName() == user && entry.userPassword() == secret;
    }

    // New settings for a live device: the given texts, the device's own values where none is given,
    // checked as the dialog checks them, and what they would do to the network.
    struct Plan {
        AddressCheck check;
        DeviceSettings current;
        DeviceSettings wanted;
        QStringList risks; // another live device's address, or a likely cut-off
    };

    static Plan planChange(const DeviceRegistry& registry, const device_entry& entry, const QString& ip,
                           const QString& netmask, const QString& gateway, const QString* name)
    {
        Plan plan;
        plan.current = settingsOf(entry.info);
        plan.check = checkAddresses(ip.isEmpty() ? dotted(plan.current.ip) : ip,
                                    netmask.isEmpty() ? dotted(plan.current.netmask) : netmask,
                                    gateway.isEmpty() ? dotted(plan.current.gateway) : gateway);
        if (!plan.check.ok())
            return plan;
        plan.wanted = plan.current;
        plan.wanted.ip = plan.check.ip;
        plan.wanted.netmask = plan.check.netmask;
        plan.wanted.gateway = plan.check.gateway;
        if (name)
            plan.wanted.name = *name;
        QStringList users;
        for (const quint64 key : registry.answeringWith(plan.check.ip)) {
            if (key != macKey(entry.target.mac))
                users << macText(macFromKey(key));
        }
        if (!users.isEmpty())
            plan.risks << QStringLiteral("%1 is already the address of %2")
                              .arg(dotted(plan.check.ip), users.join(QStringLiteral(", ")));
        plan.risks << cutOffRisks(plan.check.ip, plan.check.netmask, plan.check.gateway);
        return plan;
    }

    // Sends a command frame to a live device at its current address; the command id, or 0 with the
    // reason in `error`.
    static int send(DeviceRegistry& registry, const device_entry& entry, QByteArray& frame, int length,
                    int confirmSeconds, QString& error)
    {
        int id = 0;
        const CaptureHandle handle = entry.target.handle;
        if (registry.sendCommand(frame, length, handle, frameOrderIp(entry.info), &error, &id, confirmSeconds * 1000) !=
            DeviceRegistry::SendResult::Sent)
            return 0;
        return id;
    }

    // Waits for the outcome of a command; empty when the wait was interrupted.
    std::optional<CommandOutcome> outcomeOf(CliSession& session, int id)
    {
        std::optional<CommandOutcome> outcome;
        const QMetaObject::Connection connection =
            QObject::connect(&session.registry().commands(), &CommandTracker::settled, [&](const CommandOutcome& o) {
                if (o.id == id)
                    outcome = o;
            });
        session.waitFor([&] { return outcome.has_value() || interrupted(); }, INT_MAX);
        QObject::disconnect(connection);
        return outcome;
    }

    static QString describe(const CommandOutcome& outcome)
    {
        switch (outcome.result) {
        case CommandResult::Applied:
            return QStringLiteral("applied");
        case CommandResult::OtherValues:
            return QStringLiteral("sent, not confirmed: the device answers with %1 / %2 / %3, name '%4'")
                .arg(dotted(outcome.after.ip), dotted(outcome.after.netmask), dotted(outcome.after.gateway),
                     visibleText(outcome.after.name));
        case CommandResult::NotConfirmed:
            break;
        }
        return QStringLiteral("sent, not confirmed: no confirming reply within %1 s").arg(outcome.timeoutSeconds);
    }

    int command3(const QStringList& args, CommandKind kind)
    {
        QCommandLineParser parser;
        const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("New IP address."), QStringLiteral("A"));
        const QCommandLineOption netmask(QStringLiteral("netmask"), QStringLiteral("New netmask."),
                                         QStringLiteral("M"));
        const QCommandLineOption gateway(QStringLiteral("gateway"), QStringLiteral("New gateway."),
                                         QStringLiteral("G"));
        const QCommandLineOption name(QStringLiteral("name"),
                                      QStringLiteral("New device name (at most 63 bytes of UTF-8)."),
                                      QStringLiteral("N"));
        const QCommandLineOption user = userOption(QStringLiteral("the device reports"));
        const QCommandLineOption passwordFile = passwordFileOption();
        const int defaultConfirm =
            kind == CommandKind::Reboot ? DeviceRegistry::kRebootConfirmMs / 1000 : DeviceRegistry::kConfirmMs / 1000;
        const QCommandLineOption confirm(
            QStringLiteral("confirm-seconds"),
            QStringLiteral("Wait at most S seconds for the device to confirm (default %1).").arg(defaultConfirm),
            QStringLiteral("S"), QString::number(defaultConfirm));
        const QCommandLineOption seconds = findSecondsOption(QStringLiteral("the device"));
        const QCommandLineOption force(QStringLiteral("force"),
                                       QStringLiteral("Send settings that clash with another device's address or "
                                                      "would likely cut the device off its network."));
        QString description;
        if (kind == CommandKind::SetConfiguration) {
            parser.addOptions({ip, netmask, gateway, name});
            description = QStringLiteral(
                "Changes a device's address, netmask, gateway or name. Values not given stay as the device reports "
                "them. The user name and password must be the ones the device reports. The change is confirmed when "
                "a reply from the device carries the new values.");
        } else if (kind == CommandKind::Reboot) {
            description = QStringLiteral("Reboots a device; confirmed when it falls silent and answers again.");
        } else {
            description =
                QStringLiteral("Restores a device's factory settings; confirmed when it answers with changed values.");
        }
        parser.addOptions({user, passwordFile, confirm, seconds, interfaceOption()});
        if (kind == CommandKind::SetConfiguration)
            parser.addOption(force);
        int status = cliexit::kOk;
        if (!parse(parser, args, description, QStringLiteral("MAC The device's MAC address, as 02:00:00:00:10:01."),
                   status))
            return status;
        Target target;
        if (!readTarget(parser.positionalArguments(), target, status))
            return status;
        if (!parser.isSet(user))
            return usage(QStringLiteral("--user is required"));
        int confirmSeconds = defaultConfirm;
        int findSeconds = 5;
        if (!readSeconds(parser.value(confirm), 1, 3600, confirmSeconds))
            return usage(QStringLiteral("--confirm-seconds must be a whole number from 1 to 3600"));
        if (!readSeconds(parser.value(seconds), 1, 3600, findSeconds))
            return usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));

        // Every given value is checked before anything is sent or even looked for.
        if (kind == CommandKind::SetConfiguration) {
            // An option given with an empty text is an address that fails, not one left out.
            auto given = [&](const QCommandLineOption& option) {
                return parser.isSet(option) && parser.value(option).isEmpty() ? QStringLiteral("\"\"")
                                                                              : parser.value(option);
            };
            const QString refusal = checkGivenAddresses(given(ip), given(netmask), given(gateway));
            if (!refusal.isEmpty())
                return fail(cliexit::kInvalidValue, refusal);
            if (parser.isSet(name) && deviceNameBytes(parser.value(name)).size() != parser.value(name).toUtf8().size())
                return fail(cliexit::kInvalidValue, QStringLiteral("the name is longer than 63 bytes"));
            if (!parser.isSet(ip) && !parser.isSet(netmask) && !parser.isSet(gateway) && !parser.isSet(name))
                return usage(QStringLiteral("nothing to set: give --ip, --netmask, --gateway or --name"));
        }
        QString secret;
        CliSession session;
        if (!prepare(parser, user, passwordFile, {target.mac}, findSeconds, session, secret, status))
            return status;
        const device_entry* entry = session.registry().find(target.mac);
        if (!entry) {
            QString message =
                QStringLiteral("no device with MAC %1 answered within %2 s").arg(target.macText).arg(findSeconds);
            if (!session.captureProblem().isEmpty())
                message += QStringLiteral(" (%1)").arg(session.captureProblem());
            return fail(cliexit::kUnknownMac, message);
        }
        if (!credentialsMatch(*entry, parser.value(user), secret))
            return fail(cliexit::kWrongCredentials,
                        QStringLiteral("the user name or password is not the one %1 reports").arg(target.macText));

        QByteArray frame;
        int length = wire::kShortFrame;
        if (kind == CommandKind::SetConfiguration) {
            const QString newName = parser.value(name);
            const Plan plan = planChange(session.registry(), *entry, parser.value(ip), parser.value(netmask),
                                         parser.value(gateway), parser.isSet(name) ? &newName : nullptr);
            if (!plan.check.ok())
                return fail(cliexit::kInvalidValue, plan.check.text);
            // A device that already has these settings could not confirm anything by its replies.
            if (plan.wanted.sameConfiguration(plan.current)) {
                out() << target.macText << ": unchanged (it already has these settings; nothing sent)\n";
                out().flush();
                return cliexit::kOk;
            }
            if (!plan.risks.isEmpty() && !parser.isSet(force)) {
                for (const QString& risk : plan.risks)
                    err() << "quillscope-cli: " << risk << '\n';
                return fail(cliexit::kRefused, QStringLiteral("nothing sent (use --force to send anyway)"));
            }
            frame = buildSetConfigFrame(entry->target.frame, target.mac, plan.check.ip, plan.check.netmask,
                                        plan.check.gateway, plan.wanted.name);
            length = wire::kConfigFrame;
        } else {
            const bool reboot = kind == CommandKind::Reboot;
            frame =
                buildShortCommand(entry->target.frame, reboot ? wire::kOpReboot : wire::kOpRestore, target.mac, reboot);
        }
        QString error;
        const int id = send(session.registry(), *entry, frame, length, confirmSeconds, error);
        if (id == 0)
            return fail(cliexit::kFailed, QStringLiteral("nothing sent: %1").arg(error));
        const std::optional<CommandOutcome> outcome = outcomeOf(session, id);
        if (!outcome)
            return cliexit::kInterrupted;
        out() << target.macText << ": " << describe(*outcome) << '\n';
        out().flush();
        return outcome->result == CommandResult::Applied ? cliexit::kOk : cliexit::kNotConfirmed;
    }

    // ---- apply -----------------------------------------------------------------------------------

    struct RowResult {
        const ApplyRow* row = nullptr;
        QString result;
        QString detail;
        int commandId = 0;
    };

    int apply(const QStringList& args)
    {
        QCommandLineParser parser;
        const QCommandLineOption user = userOption(QStringLiteral("the devices report"));
        const QCommandLineOption passwordFile = passwordFileOption();
        const QCommandLineOption format(QStringLiteral("format"),
                                        QStringLiteral("table (default) or json: the result of every row."),
                                        QStringLiteral("FORMAT"), QStringLiteral("table"));
        const QCommandLineOption confirm(
            QStringLiteral("confirm-seconds"),
            QStringLiteral("Wait at most S seconds for each device to confirm (default 10)."), QStringLiteral("S"),
            QStringLiteral("10"));
        const QCommandLineOption seconds = findSecondsOption(QStringLiteral("the devices"));
        const QCommandLineOption force(QStringLiteral("force"),
                                       QStringLiteral("Also send addresses that another live device answers with, "
                                                      "and settings that would likely cut a device off."));
        parser.addOptions({user, passwordFile, format, confirm, seconds, force, interfaceOption()});
        int status = cliexit::kOk;
        if (!parse(parser, args,
                   QStringLiteral(
                       "Configures many devices in one run. FILE is a device list saved by the window (JSON) or a CSV "
                       "file with the columns mac, ip, netmask, gateway, name; an empty value keeps the device's own. "
                       "Each row is applied to the live device with that MAC; rows that already match are skipped. "
                       "Every row ends applied, unchanged, not found, refused or not confirmed."),
                   QStringLiteral("FILE The device list or CSV file."), status))
            return status;
        if (parser.positionalArguments().size() != 1)
            return usage(QStringLiteral("give exactly one FILE (see --help)"));
        if (!parser.isSet(user))
            return usage(QStringLiteral("--user is required"));
        const bool json = parser.value(format) == QLatin1String("json");
        if (!json && parser.value(format) != QLatin1String("table"))
            return usage(QStringLiteral("--format must be table or json"));
        int confirmSeconds = 10;
        int findSeconds = 5;
        if (!readSeconds(parser.value(confirm), 1, 3600, confirmSeconds))
            return usage(QStringLiteral("--confirm-seconds must be a whole number from 1 to 3600"));
        if (!readSeconds(parser.value(seconds), 1, 3600, findSeconds))
            return usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));

        const ApplyFile file = readApplyFile(parser.positionalArguments().first());
        if (!file.ok())
            return fail(cliexit::kBadFile, file.failure);
        // One device given twice, or one address given to two devices: refused before anything is sent.
        QHash<QString, int> macRows;
        QHash<QString, const ApplyRow*> addressRows;
        for (const ApplyRow& row : file.rows) {
            if (macRows.contains(row.macText))
                return fail(cliexit::kRefused, QStringLiteral("%1 is given in rows %2 and %3; nothing sent")
                                                   .arg(row.macText)
                                                   .arg(macRows.value(row.macText))
                                                   .arg(row.line));
            macRows.insert(row.macText, row.line);
            if (row.ip.isEmpty())
                continue;
            Ipv4Octets octets{};
            parseDottedDecimal(row.ip, octets);
            const QString address = dotted(octets);
            if (const ApplyRow* other = addressRows.value(address))
                return fail(cliexit::kRefused,
                            QStringLiteral("%1 is given to %2 (row %3) and %4 (row %5); nothing sent")
                                .arg(address, other->macText)
                                .arg(other->line)
                                .arg(row.macText)
                                .arg(row.line));
            addressRows.insert(address, &row);
        }
        QVector<MacAddress> macs;
        for (const ApplyRow& row : file.rows)
            macs << row.mac;
        QString secret;
        CliSession session;
        if (!prepare(parser, user, passwordFile, macs, findSeconds, session, secret, status))
            return status;

        QVector<RowResult> results;
        std::map<int, int> pending; // command id -> result index
        QObject::connect(&session.registry().commands(), &CommandTracker::settled, [&](const CommandOutcome& o) {
            const auto it = pending.find(o.id);
            if (it == pending.end())
                return;
            RowResult& r = results[it->second];
            r.result = o.result == CommandResult::Applied ? QStringLiteral("applied") : QStringLiteral("not confirmed");
            r.detail = o.result == CommandResult::Applied ? QString() : describe(o).section(QStringLiteral(": "), 1);
            pending.erase(it);
        });
        for (const ApplyRow& row : file.rows) {
            RowResult r;
            r.row = &row;
            const device_entry* entry = session.registry().find(row.mac);
            if (!entry) {
                r.result = QStringLiteral("not found");
                r.detail = QStringLiteral("no reply within %1 s").arg(findSeconds);
            } else if (!credentialsMatch(*entry, parser.value(user), secret)) {
                r.result = QStringLiteral("refused");
                r.detail = QStringLiteral("the user name or password is not the one the device reports");
            } else {
                const Plan plan = planChange(session.registry(), *entry, row.ip, row.netmask, row.gateway,
                                             row.hasName ? &row.name : nullptr);
                if (!plan.check.ok()) {
                    r.result = QStringLiteral("refused");
                    r.detail = plan.check.text;
                } else if (plan.wanted.sameConfiguration(plan.current)) {
                    r.result = QStringLiteral("unchanged");
                } else if (!plan.risks.isEmpty() && !parser.isSet(force)) {
                    r.result = QStringLiteral("refused");
                    r.detail = plan.risks.join(QStringLiteral("; ")) + QStringLiteral(" (--force sends it anyway)");
                } else {
                    QByteArray frame = buildSetConfigFrame(entry->target.frame, row.mac, plan.check.ip,
                                                           plan.check.netmask, plan.check.gateway, plan.wanted.name);
                    QString error;
                    r.commandId = send(session.registry(), *entry, frame, wire::kConfigFrame, confirmSeconds, error);
                    r.result = r.commandId != 0 ? QStringLiteral("sent") : QStringLiteral("failed");
                    r.detail = error;
                    if (r.commandId != 0)
                        pending.emplace(r.commandId, results.size());
                }
            }
            results << r;
        }
        session.waitFor([&] { return pending.empty() || interrupted(); }, INT_MAX);
        if (interrupted())
            return cliexit::kInterrupted;

        bool allApplied = true;
        for (const RowResult& r : results)
            allApplied = allApplied && (r.result == QLatin1String("applied") || r.result == QLatin1String("unchanged"));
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
            out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        } else {
            QVector<QStringList> rows;
            for (const RowResult& r : results)
                rows << QStringList{QString::number(r.row->line), r.row->macText, r.result, visibleText(r.detail)};
            printTable(out(), {"ROW", "MAC", "RESULT", "DETAIL"}, rows);
        }
        out().flush();
        return allApplied ? cliexit::kOk : cliexit::kNotAllApplied;
    }

    QStringList m_args;
    CliContext& m_ctx;
};

} // namespace

int runCli(const QStringList& arguments, CliContext& context)
{
    Cli cli(arguments, context);
    return cli.run();
}
