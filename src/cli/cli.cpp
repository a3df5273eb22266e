// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "clicommands.h"
#include "console.h"
#include "planfile.h"
#include "version.h"

namespace {

// The exit statuses listed here repeat the constants of cliexit in cli.h, so a change to one needs
// the other. Keep the text to ASCII: QTextStream in Qt 5 takes a const char* as Latin-1.
const char kSummary[] =
    "Usage: quillscope-cli COMMAND [options]\n"
    "\n"
    "Finds the managed devices on the local Ethernet segment and changes their IP settings.\n"
    "\n"
    "Commands:\n"
    "  list     discover for a few seconds and print every device once\n"
    "  watch    print one line per device that appears, changes, falls silent or comes back\n"
    "  set      change a device's address, netmask, gateway or name, and confirm it by read-back\n"
    "  reboot   reboot a device, confirmed when it falls silent and answers again\n"
    "  restore  restore a device's factory settings, confirmed by changed values or a restart\n"
    "  apply    configure many devices from a plan: list's output, a window file, a report, a CSV file\n"
    "  history  print what was seen of devices and done to them, kept in the history file\n"
    "  help     show a command's options: quillscope-cli help COMMAND\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help.\n"
    "  -v, --version  Show the version.\n"
    "\n"
    "Capture needs root, or the CAP_NET_RAW and CAP_NET_ADMIN capabilities. Passwords are never taken\n"
    "from the command line: they come from --password-file, the QUILLSCOPE_PASSWORD variable, or a\n"
    "prompt on the terminal. Arguments, files and the prompt are read as UTF-8 whatever the locale.\n"
    "What a run sees and does is kept in a history file (see help history, --no-history).\n"
    "\n"
    "Exit statuses:\n"
    "  0    done: every row applied or unchanged (planned, in a dry run)\n"
    "  1    the capture did not take a frame\n"
    "  2    usage: an unknown command or option, a missing argument, no password to be had\n"
    "  3    sent, but not confirmed by the device's replies\n"
    "  4    no capture rights\n"
    "  5    no device with that MAC answered\n"
    "  6    the user name or password is not the one the device reports\n"
    "  7    a MAC, address or name that may not be sent\n"
    "  8    a plan, password or history file that cannot be read, or a row in it that is wrong\n"
    "  9    refused: a clash with another device's address or a likely cut-off (see --force), a plan\n"
    "       that gives one device twice or one address to two devices, or an event with nothing to put back\n"
    "  10   apply: not every row applied or unchanged\n"
    "  11   restore: the device answers as before\n"
    "  12   no adapter to discover on: none has an IPv4 address, or none can be opened\n"
    "  13   the output could not be written (a full disk, an I/O error); said on standard error\n"
    "  14   done, but events of the run could not be written to history; said on standard error\n"
    "  130  interrupted (Ctrl+C, SIGTERM); the rows so far are printed\n"
    "  141  standard output was closed by its reader (as by | head), quietly\n";

} // namespace

// Picks the command from arguments[1] and hands it the options after it. Whatever branch is taken,
// the status returned passes through console.finish, or comes from console.usage for an unknown
// command.
int runCli(const QStringList& arguments, CliContext& context)
{
    Console console(context);
    // value() gives an empty string when no command was typed, where at() would need the element
    // to exist.
    const QString first = arguments.value(1);
    // A bare call prints the same summary as --help but ends with kUsage, so a script that forgot
    // the command sees a failure.
    if (arguments.size() < 2 || first == QLatin1String("--help") || first == QLatin1String("-h")) {
        console.out() << kSummary;
        return console.finish(arguments.size() < 2 ? cliexit::kUsage : cliexit::kOk);
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        console.out() << "quillscope-cli " << QS_VERSION << '\n';
        return console.finish(cliexit::kOk);
    }
    QString command = first;
    // Empty when nothing follows the command, as mid() accepts a start past the end.
    QStringList rest = arguments.mid(2);
    // "help COMMAND" is "COMMAND --help".
    if (command == QLatin1String("help")) {
        if (rest.isEmpty()) {
            console.out() << kSummary;
            return console.finish(cliexit::kOk);
        }
        // For "help set" this leaves the command set with --help as its one option; words after
        // the command name are dropped.
        command = rest.constFirst();
        rest = QStringList{QStringLiteral("--help")};
    }
    // QCommandLineParser skips the first element as the program name, and cliargs::parse prints it
    // in the usage line. So "quillscope-cli set --user U" becomes the list "quillscope-cli set",
    // "--user", "U".
    rest.prepend(QStringLiteral("quillscope-cli ") + command);
    // Whatever a command ends with, output it could not write is a failure of its own.
    if (command == QLatin1String("list"))
        return console.finish(runList(console, rest));
    if (command == QLatin1String("watch"))
        return console.finish(runWatch(console, rest));
    // set, reboot and restore share one function, and the CommandKind tells it which is meant.
    if (command == QLatin1String("set"))
        return console.finish(runDeviceCommand(console, rest, CommandKind::SetConfiguration));
    if (command == QLatin1String("reboot"))
        return console.finish(runDeviceCommand(console, rest, CommandKind::Reboot));
    if (command == QLatin1String("restore"))
        return console.finish(runDeviceCommand(console, rest, CommandKind::Restore));
    if (command == QLatin1String("apply"))
        return console.finish(runApply(console, rest));
    if (command == QLatin1String("history"))
        return console.finish(runHistory(console, rest));
    // Names are matched exactly, so "List" ends here, and so does "help" with an unknown command,
    // since command then holds the word after it.
    return console.usage(QStringLiteral("unknown command %1 (see --help)").arg(planfile::quoteInput(command)));
}
