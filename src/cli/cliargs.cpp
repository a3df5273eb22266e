// SPDX-License-Identifier: GPL-3.0-or-later
#include "cliargs.h"

#include "adapters.h"
#include "console.h"
#include "planfile.h"

namespace cliargs {

// Returns true when the command should go on. On false it must end with status, which is the usage
// error's or 0 after the help was printed. The command's own options have to be added to the
// parser beforehand, because parsing and the help text both use them.
bool parse(Console& console, QCommandLineParser& parser, const QStringList& args, const QString& description,
           const QString& positional, int& status)
{
    parser.setApplicationDescription(description);
    // Makes -user the same as --user; by default Qt would read it as the short options u, s, e and
    // r.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    // positional holds the argument's name up to the first blank and its description after it:
    // "MAC The device" splits into "MAC" and "The device".
    const QString argument = positional.section(QLatin1Char(' '), 0, 0);
    if (!positional.isEmpty())
        parser.addPositionalArgument(argument, positional.section(QLatin1Char(' '), 1));
    // parse() leaves errors to the caller, whereas process() would print them and exit the program
    // past the console.
    if (!parser.parse(args)) {
        status = console.usage(parser.errorText());
        return false;
    }
    if (parser.isSet(help)) {
        // The usage line names the command ("quillscope-cli set"), not the path the program was started by.
        QString usage = QStringLiteral("Usage: %1 [options]").arg(args.constFirst());
        if (!argument.isEmpty())
            usage += QLatin1Char(' ') + argument;
        // The first line of Qt's help text is its own usage line, which section() cuts off in
        // favour of the one built above.
        console.out() << usage << '\n' << parser.helpText().section(QLatin1Char('\n'), 1);
        console.out().flush();
        status = 0;
        return false;
    }
    return true;
}

QCommandLineOption interfaceOption()
{
    return QCommandLineOption(QStringLiteral("interface"),
                              QStringLiteral("Discover on this adapter only (may be given more than once)."),
                              QStringLiteral("IF"));
}

QCommandLineOption userOption(const QString& whose)
{
    return QCommandLineOption(QStringLiteral("user"), QStringLiteral("The user name %1 (required).").arg(whose),
                              QStringLiteral("U"));
}

QCommandLineOption passwordFileOption()
{
    return QCommandLineOption(
        QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of FILE (otherwise QUILLSCOPE_PASSWORD, or a "
                       "prompt on the terminal)."),
        QStringLiteral("FILE"));
}

QCommandLineOption findSecondsOption(const QString& what)
{
    // The default is text that readSeconds can check like typed input. The 5 in the description is
    // written separately, so change both.
    return QCommandLineOption(QStringLiteral("seconds"),
                              QStringLiteral("Look for %1 for at most S seconds (default 5).").arg(what),
                              QStringLiteral("S"), QStringLiteral("5"));
}

QList<QCommandLineOption> historyOptions(bool withOff)
{
    // Commands that discover keep history; the history command only reads it.
    QList<QCommandLineOption> options{QCommandLineOption(
        QStringLiteral("history"),
        QStringLiteral("%1 FILE (default: $QUILLSCOPE_HISTORY, else $STATE_DIRECTORY/history.sqlite, else "
                       "$XDG_DATA_HOME/Quillscope/history.sqlite, else ~/.local/share/Quillscope/history.sqlite).")
            .arg(withOff ? QStringLiteral("Keep history in") : QStringLiteral("Read history from")),
        QStringLiteral("FILE"))};
    if (withOff)
        options << QCommandLineOption(QStringLiteral("no-history"),
                                      QStringLiteral("Keep no history of what this run sees and does."));
    return options;
}

bool readHistoryOptions(Console& console, const QCommandLineParser& parser, int& status)
{
    // optionNames() lists the options that were given. Unlike isSet() it does not warn for a
    // command whose historyOptions left --no-history undefined.
    const bool off = parser.optionNames().contains(QStringLiteral("no-history"));
    if (off && parser.isSet(QStringLiteral("history"))) {
        status = console.usage(QStringLiteral("give --history or --no-history, not both"));
        return false;
    }
    // Empty when --history was not given, since the option has no default value.
    console.context().historyFile = parser.value(QStringLiteral("history"));
    console.context().historyOff = off;
    return true;
}

QCommandLineOption dryRunOption()
{
    return QCommandLineOption(QStringLiteral("dry-run"),
                              QStringLiteral("Discover, check and print the plan (each device's current and new "
                                             "settings, or why it is refused), and send nothing."));
}

QCommandLineOption formatOption(const QStringList& formats, const QString& what)
{
    // The first format is the default, both in the text and for the parser, so formats must not be
    // empty and its order matters.
    return QCommandLineOption(
        QStringLiteral("format"),
        QStringLiteral("%1 (default %2): %3").arg(formats.join(QStringLiteral(", ")), formats.constFirst(), what),
        QStringLiteral("FORMAT"), formats.constFirst());
}

bool readSeconds(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    // ok turns false for empty text, for "5s" and for a number too large for int. The limits are
    // inclusive, and value is left alone on failure.
    const int parsed = text.toInt(&ok, 10);
    if (!ok || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool readFormat(Console& console, const QString& text, const QStringList& formats, QString& format, int& status)
{
    // Only the typed text is lowered, so formats must hold lower-case names; "JSON" then matches
    // "json".
    const QString lower = text.trimmed().toLower();
    if (formats.contains(lower)) {
        format = lower;
        return true;
    }
    status = console.usage(QStringLiteral("--format must be %1, not %2")
                               .arg(formats.join(QStringLiteral(", ")), planfile::quoteInput(text)));
    return false;
}

// Stops at the first problem, so only one is reported, and run may be partly filled when this
// returns false.
bool readRunOptions(Console& console, const QCommandLineParser& parser, const QCommandLineOption& user,
                    const QCommandLineOption& format, const QStringList& formats, const QCommandLineOption& confirm,
                    const QCommandLineOption& seconds, RunOptions& run, int& status)
{
    if (!parser.isSet(user)) {
        status = console.usage(QStringLiteral("--user is required"));
        return false;
    }
    if (!readFormat(console, parser.value(format), formats, run.format, status))
        return false;
    if (!readSeconds(parser.value(confirm), 1, 3600, run.confirmSeconds)) {
        status = console.usage(QStringLiteral("--confirm-seconds must be a whole number from 1 to 3600"));
        return false;
    }
    if (!readSeconds(parser.value(seconds), 1, 3600, run.findSeconds)) {
        status = console.usage(QStringLiteral("--seconds must be a whole number from 1 to 3600"));
        return false;
    }
    // Looked up by name, so the calling command must have added dryRunOption() to its parser.
    run.dryRun = parser.isSet(QStringLiteral("dry-run"));
    return true;
}

bool interfacesExist(Console& console, const QStringList& names, int& status)
{
    // No name given means no restriction, and the adapters need not be listed.
    if (names.isEmpty())
        return true;
    QStringList known;
    for (const AdapterInfo& adapter : listAdapters(nullptr))
        known << adapter.name;
    for (const QString& name : names) {
        if (!known.contains(name)) {
            status = console.usage(QStringLiteral("there is no adapter named %1").arg(planfile::quoteInput(name)));
            return false;
        }
    }
    return true;
}

// QCommandLineParser accepts surplus words without an error, so a command that takes none has to
// ask here after parsing.
bool noArguments(Console& console, const QCommandLineParser& parser, int& status)
{
    if (parser.positionalArguments().isEmpty())
        return true;
    status = console.usage(
        QStringLiteral("unexpected argument %1").arg(planfile::quoteInput(parser.positionalArguments().constFirst())));
    return false;
}

} // namespace cliargs
