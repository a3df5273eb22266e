// quillscope-cli set, reboot and restore: one command to one device, confirmed by read-back.
#include "clicommands.h"

#include "cliargs.h"
#include "clisession.h"
#include "commandframes.h"
#include "console.h"
#include "deviceregistry.h"
#include "devicesteps.h"
#include "outcometext.h"

namespace {

struct Target {
    MacAddress mac{};
    QString macText;
};

bool readTarget(Console& console, const QStringList& positional, Target& target, int& status)
{
    if (positional.size() != 1) {
        status = console.usage(QStringLiteral("give exactly one MAC address (see --help)"));
        return false;
    }
    target.macText = positional.first();
    if (!parseDialogMac(target.macText, target.mac) || !isUnicastMac(target.mac)) {
        status = console.fail(cliexit::kInvalidValue,
                              QStringLiteral("\"%1\" is not the MAC address of a device").arg(target.macText));
        return false;
    }
    target.macText = macText(target.mac);
    return true;
}

} // namespace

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
        description = QStringLiteral(
            "Restores a device's factory settings; confirmed when it soon answers with changed values, or falls "
            "silent and answers again. A device that answers as before all along exits with 11: it may already "
            "have had its factory settings, or it did not act.");
    }
    parser.addOptions({user, passwordFile, confirm, seconds, cliargs::interfaceOption()});
    if (kind == CommandKind::SetConfiguration)
        parser.addOption(force);
    int status = cliexit::kOk;
    if (!cliargs::parse(console, parser, args, description,
                        QStringLiteral("MAC The device's MAC address, as 02:00:00:00:10:01."), status))
        return status;
    Target target;
    if (!readTarget(console, parser.positionalArguments(), target, status))
        return status;
    if (!parser.isSet(user))
        return console.usage(QStringLiteral("--user is required"));
    int confirmSeconds = defaultConfirm;
    int findSeconds = 5;
    if (!cliargs::readSeconds(parser.value(confirm), 1, 3600, confirmSeconds))
        return console.usage(QStringLiteral("--confirm-seconds must be a whole number from 1 to 3600"));
    if (!cliargs::readSeconds(parser.value(seconds), 1, 3600, findSeconds))
        return console.usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));

    // Every given value is checked before anything is sent or even looked for.
    if (kind == CommandKind::SetConfiguration) {
        // An option given with an empty text is an address that fails, not one left out.
        auto given = [&](const QCommandLineOption& option) {
            return parser.isSet(option) && parser.value(option).isEmpty() ? QStringLiteral("\"\"")
                                                                          : parser.value(option);
        };
        const QString refusal = checkGivenAddresses(given(ip), given(netmask), given(gateway));
        if (!refusal.isEmpty())
            return console.fail(cliexit::kInvalidValue, refusal);
        if (parser.isSet(name) && deviceNameBytes(parser.value(name)).size() != parser.value(name).toUtf8().size())
            return console.fail(cliexit::kInvalidValue, QStringLiteral("the name is longer than 63 bytes"));
        if (!parser.isSet(ip) && !parser.isSet(netmask) && !parser.isSet(gateway) && !parser.isSet(name))
            return console.usage(QStringLiteral("nothing to set: give --ip, --netmask, --gateway or --name"));
    }
    QString secret;
    CliSession session;
    if (!devicesteps::prepare(console, parser, user, passwordFile, {target.mac}, findSeconds, session, secret, status))
        return status;
    const device_entry* entry = session.registry().find(target.mac);
    if (!entry) {
        QString message =
            QStringLiteral("no device with MAC %1 answered within %2 s").arg(target.macText).arg(findSeconds);
        if (!session.captureProblem().isEmpty())
            message += QStringLiteral(" (%1)").arg(session.captureProblem());
        return console.fail(cliexit::kUnknownMac, message);
    }
    if (!devicesteps::credentialsMatch(*entry, parser.value(user), secret))
        return console.fail(cliexit::kWrongCredentials,
                            QStringLiteral("the user name or password is not the one %1 reports").arg(target.macText));

    QTextStream& out = console.out();
    QByteArray frame;
    int length = wire::kShortFrame;
    if (kind == CommandKind::SetConfiguration) {
        const QString newName = parser.value(name);
        const devicesteps::Plan plan =
            devicesteps::planChange(session.registry(), *entry, parser.value(ip), parser.value(netmask),
                                    parser.value(gateway), parser.isSet(name) ? &newName : nullptr);
        if (!plan.check.ok())
            return console.fail(cliexit::kInvalidValue, plan.check.text);
        // A device that already has these settings could not confirm anything by its replies.
        if (plan.wanted.sameConfiguration(plan.current)) {
            out << target.macText << ": unchanged (it already has these settings; nothing sent)\n";
            out.flush();
            return cliexit::kOk;
        }
        if (!plan.risks.isEmpty() && !parser.isSet(force)) {
            for (const QString& risk : plan.risks)
                console.err() << "quillscope-cli: " << risk << '\n';
            return console.fail(cliexit::kRefused, QStringLiteral("nothing sent (use --force to send anyway)"));
        }
        frame = buildSetConfigFrame(entry->target.frame, target.mac, plan.check.ip, plan.check.netmask,
                                    plan.check.gateway, plan.nameBytes);
        length = wire::kConfigFrame;
    } else {
        const bool reboot = kind == CommandKind::Reboot;
        frame = buildShortCommand(entry->target.frame, reboot ? wire::kOpReboot : wire::kOpRestore, target.mac, reboot);
    }
    QString error;
    const int id = devicesteps::send(session, target.mac, frame, length, confirmSeconds, error);
    if (id == 0)
        return console.fail(cliexit::kFailed, QStringLiteral("nothing sent: %1").arg(error));
    const std::optional<CommandOutcome> outcome = devicesteps::outcomeOf(console, session, id);
    if (!outcome)
        return cliexit::kInterrupted;
    if (outcome->result == CommandResult::Applied)
        out << target.macText << ": applied\n";
    else
        out << target.macText << ": sent, not confirmed: " << CommandText::result(*outcome) << '\n';
    out.flush();
    if (outcome->result == CommandResult::AsBefore)
        return cliexit::kAsBefore;
    return outcome->result == CommandResult::Applied ? cliexit::kOk : cliexit::kNotConfirmed;
}
