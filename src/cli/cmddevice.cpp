// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli set, reboot and restore: one command to one device, confirmed by read-back.
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "configcheck.h"
#include "console.h"
#include "deviceregistry.h"
#include "devicesteps.h"
#include "planfile.h"

namespace {

// The exit status of a one-device command that ended with this row.
int statusOf(const RowPlan& row, bool dryRun)
{
    // Has no default branch, so that a compiler with switch warnings on can point out a reason
    // added later without a status here.
    switch (row.reason) {
    case RowReason::Applied:
    case RowReason::Unchanged:
        return cliexit::kOk;
    case RowReason::Planned:
        // Planned is the expected end of a dry run. After a real run it means the row never got a
        // result, which counts as not confirmed.
        return dryRun ? cliexit::kOk : cliexit::kNotConfirmed;
    case RowReason::NotFound:
        return cliexit::kUnknownMac;
    case RowReason::WrongCredentials:
        return cliexit::kWrongCredentials;
    case RowReason::Clash:
        return cliexit::kRefused;
    case RowReason::UnusableAddress:
        // Separates a setting that --force would let through, which is refused, from an address
        // that cannot be used at all, which is an invalid value.
        return row.forceable ? cliexit::kRefused : cliexit::kInvalidValue;
    case RowReason::NameTooLong:
        return cliexit::kInvalidValue;
    case RowReason::AsBefore:
        return cliexit::kAsBefore;
    case RowReason::Interrupted:
        return cliexit::kInterrupted;
    case RowReason::Failed:
        return cliexit::kFailed;
    // These reasons leave the switch and share the final return: the device did not show the
    // wanted result, or not yet.
    case RowReason::Waiting:
    case RowReason::OtherValues:
    case RowReason::NotConfirmed:
        break;
    }
    return cliexit::kNotConfirmed;
}

// A value given on the command line that may be sent: empty when it may, else why not.
QString checkGiven(const QString& what, const QString& text)
{
    if (text.contains(QChar(0)))
        return Cli::tr("the %1 holds a NUL byte").arg(what);
    return QString();
}

} // namespace

// Serves set, reboot and restore with one flow: `kind` selects the options, the default wait and
// the row's action, and the command is then planned and run as a plan of a single row. This way it
// shares planning, sending and reporting with apply.
int runDeviceCommand(Console& console, const QStringList& args, CommandKind kind)
{
    QCommandLineParser parser;
    const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("New IP address."), QStringLiteral("A"));
    const QCommandLineOption netmask(QStringLiteral("netmask"), QStringLiteral("New netmask."), QStringLiteral("M"));
    const QCommandLineOption gateway(QStringLiteral("gateway"), QStringLiteral("New gateway."), QStringLiteral("G"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("New device name (at most 63 bytes of UTF-8)."), QStringLiteral("N"));
    const QCommandLineOption user = cliargs::userOption(QStringLiteral("the device reports"));
    const QCommandLineOption passwordFile = cliargs::passwordFileOption();
    // The registry keeps milliseconds and the option takes whole seconds. The result is used three
    // times: in the help text, as the parser's default and as the starting value in `run`.
    const int defaultConfirm = kind == CommandKind::SetConfiguration ? DeviceRegistry::kConfirmMs / 1000
                                                                     : DeviceRegistry::kRebootConfirmMs / 1000;
    const QCommandLineOption confirm(
        QStringLiteral("confirm-seconds"),
        QStringLiteral("Wait at most S seconds for the device to confirm (default %1).").arg(defaultConfirm),
        QStringLiteral("S"), QString::number(defaultConfirm));
    const QCommandLineOption seconds = cliargs::findSecondsOption(QStringLiteral("the device"));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Send settings that clash with another device's address or "
                                                  "would likely cut the device off its network."));
    const QStringList formats{"text", "json"};
    const QCommandLineOption format =
        cliargs::formatOption(formats, QStringLiteral("a line, or a JSON document as apply writes it"));
    QString command;
    QString description;
    if (kind == CommandKind::SetConfiguration) {
        command = QStringLiteral("set");
        // Added for set alone, so reboot or restore with --ip fails in parsing as an unknown
        // option instead of ignoring the value. Code that queries these options must stay inside
        // the set branch.
        parser.addOptions({ip, netmask, gateway, name});
        description = QStringLiteral(
            "Changes a device's address, netmask, gateway or name. Values not given stay as the device reports "
            "them. The user name and password must be the ones the device reports. The change counts as applied "
            "once three replies of the device in a row carry the new values.");
    } else if (kind == CommandKind::Reboot) {
        command = QStringLiteral("reboot");
        description = QStringLiteral("Reboots a device; confirmed when it falls silent for at least three request "
                                     "intervals and answers again.");
    } else {
        command = QStringLiteral("restore");
        description = QStringLiteral(
            "Restores a device's factory settings; confirmed when it soon answers with changed values, or falls "
            "silent and answers again. A device that answers as before all along exits with 11: it may already "
            "have had its factory settings, or it did not act.");
    }
    parser.addOptions(
        {user, passwordFile, confirm, seconds, format, cliargs::dryRunOption(), cliargs::interfaceOption()});
    parser.addOptions(cliargs::historyOptions());
    // Reboot and restore carry no settings that could clash, so --force is unknown to them and the
    // row keeps its default.
    if (kind == CommandKind::SetConfiguration)
        parser.addOption(force);
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args, description,
                        QStringLiteral("MAC The device's MAC address: 02:00:00:00:10:01, 02-00-00-00-10-01 or "
                                       "0200.0000.1001."),
                        status))
        return status;
    // Has to precede the session, whose constructor decides from the context whether to open a
    // history.
    if (!cliargs::readHistoryOptions(console, parser, status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return console.usage(QStringLiteral("give exactly one MAC address (see --help)"));
    PlanRow row;
    row.line = 1;
    row.action = kind == CommandKind::Reboot    ? PlanRow::Action::Reboot
                 : kind == CommandKind::Restore ? PlanRow::Action::Restore
                                                : PlanRow::Action::Set;
    const QString macText = parser.positionalArguments().constFirst();
    // Surrounding blanks are tolerated, but the message quotes the text as typed. A broadcast or
    // multicast address such as ff:ff:ff:ff:ff:ff is refused even when it parses, because no
    // single device owns it.
    if (!parseMac(macText.trimmed(), row.mac) || !isUnicastMac(row.mac))
        return console.fail(cliexit::kInvalidValue,
                            Cli::tr("%1 is not the MAC address of a device").arg(planfile::quoteInput(macText)));
    cliargs::RunOptions run;
    // Must be set before the options are read, since readRunOptions takes the value already there
    // as the default.
    run.confirmSeconds = defaultConfirm;
    if (!cliargs::readRunOptions(console, parser, user, format, formats, confirm, seconds, run, status))
        return status;

    // Every given value is checked before anything is asked, looked for or sent.
    if (kind == CommandKind::SetConfiguration) {
        // Asks whether options were given, not whether they hold text, so an empty value gets past
        // here and meets its own error further down.
        if (!parser.isSet(ip) && !parser.isSet(netmask) && !parser.isSet(gateway) && !parser.isSet(name))
            return console.usage(QStringLiteral("nothing to set: give --ip, --netmask, --gateway or --name"));
        const struct {
            const QCommandLineOption& option;
            QString what;
        } given[] = {{ip, Cli::tr("IP address")},
                     {netmask, Cli::tr("netmask")},
                     {gateway, Cli::tr("gateway")},
                     {name, Cli::tr("name")}};
        // Options left out have an empty value and pass, so the loop needs no test for them.
        for (const auto& g : given) {
            const QString problem = checkGiven(g.what, parser.value(g.option));
            if (!problem.isEmpty())
                return console.fail(cliexit::kInvalidValue, problem);
        }
        // An option given with an empty text is an address that fails, not one left out.
        auto value = [&](const QCommandLineOption& option) {
            // With --ip "" the option is set but empty, so the check receives two quote
            // characters, which no address parser accepts. If --ip is left out it receives an
            // empty string, which stands for a value not given.
            return parser.isSet(option) && parser.value(option).isEmpty() ? QStringLiteral("\"\"")
                                                                          : parser.value(option);
        };
        const AddressCheck check = checkGivenAddresses(value(ip), value(netmask), value(gateway));
        if (!check.ok()) {
            // Finds the option to quote in the message; any problem other than netmask or gateway
            // is put down to the IP address.
            const QCommandLineOption& failed = check.problem == AddressCheck::Problem::Netmask   ? netmask
                                               : check.problem == AddressCheck::Problem::Gateway ? gateway
                                                                                                 : ip;
            // Quotes the value as given, not the two quote characters put in for an empty one.
            return console.fail(
                cliexit::kInvalidValue,
                QStringLiteral("%1 (%2)").arg(check.plainText(), planfile::quoteInput(parser.value(failed))));
        }
        // Addresses lose surrounding blanks, but the name is kept exactly as typed, since blanks
        // may be part of it.
        row.ip = parser.value(ip).trimmed();
        row.netmask = parser.value(netmask).trimmed();
        row.gateway = parser.value(gateway).trimmed();
        row.name = parser.value(name);
        // In a row an empty name means that the device keeps its own, so without this test --name
        // "" would quietly change nothing.
        if (parser.isSet(name) && row.name.isEmpty())
            return console.fail(cliexit::kInvalidValue, Cli::tr("the name is empty; a device keeps a name"));
        // Compares the device's form of the name with its full UTF-8 form; different sizes mean it
        // did not fit. The limit is in bytes, not characters: 32 times "é" is 64 bytes, one too
        // many.
        if (deviceNameBytes(row.name).size() != row.name.toUtf8().size())
            return console.fail(cliexit::kInvalidValue, Cli::tr("the name is longer than 63 bytes"));
        row.force = parser.isSet(force);
    }

    Credentials credentials;
    // Created only after all values have passed, so a mistyped option starts no session and opens
    // no history. It is a local object, and its destructor ends both on each return below.
    CliSession session(console, QStringLiteral("cli"));
    if (!devicesteps::prepare(console, parser, user, passwordFile, {row.mac}, run.findSeconds, session, credentials,
                              status))
        return status;
    // Planning reads the registry, so replies still waiting in the engine must be filed first.
    session.drain();
    // One row goes in and one is expected back; the code below relies on rows.first() without
    // testing for an empty result.
    QVector<RowPlan> rows = planRows(session.registry(), {row}, &credentials);
    if (rows.first().reason == RowReason::NotFound)
        rows.first().text = Cli::tr("no device with this MAC answered within %1 s").arg(run.findSeconds);
    bool interrupted = false;
    // A row with nothing to send, such as one whose device was not found, skips the sending step
    // and goes straight to the report with the reason planning gave it.
    if (!run.dryRun && rows.first().sends())
        interrupted = !devicesteps::run(console, session, rows,
                                        ChangeRun::Deadlines{run.confirmSeconds * 1000, run.confirmSeconds * 1000},
                                        CommandOrigin{QStringLiteral("cli"), QString()});
    // Runs for each outcome that got this far, including an interrupt, so the user sees the row's
    // reason as well as the exit status.
    clioutput::printResults(console, run.format, command, run.dryRun, rows);
    // An interrupt takes precedence over whatever reason the row ended with.
    return interrupted ? cliexit::kInterrupted : statusOf(rows.first(), run.dryRun);
}
