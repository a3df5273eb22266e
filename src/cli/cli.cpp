#include "cli.h"

#include "clicommands.h"
#include "console.h"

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
    "(clash or cut-off, see --force), 10 not every row applied, 11 restore: the device answers as before,\n"
    "130 interrupted.\n";

} // namespace

int runCli(const QStringList& arguments, CliContext& context)
{
    Console console(context);
    if (arguments.size() < 2 || arguments.at(1) == QLatin1String("--help") || arguments.at(1) == QLatin1String("-h")) {
        console.out() << kSummary;
        console.out().flush();
        return arguments.size() < 2 ? cliexit::kUsage : cliexit::kOk;
    }
    const QString command = arguments.at(1);
    const QStringList rest = QStringList{arguments.at(0) + QLatin1Char(' ') + command} + arguments.mid(2);
    if (command == QLatin1String("list"))
        return runList(console, rest);
    if (command == QLatin1String("watch"))
        return runWatch(console, rest);
    if (command == QLatin1String("set"))
        return runDeviceCommand(console, rest, CommandKind::SetConfiguration);
    if (command == QLatin1String("reboot"))
        return runDeviceCommand(console, rest, CommandKind::Reboot);
    if (command == QLatin1String("restore"))
        return runDeviceCommand(console, rest, CommandKind::Restore);
    if (command == QLatin1String("apply"))
        return runApply(console, rest);
    return console.usage(QStringLiteral("unknown command \"%1\" (see --help)").arg(command));
}
