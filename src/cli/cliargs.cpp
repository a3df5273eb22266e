#include "cliargs.h"

#include "adapters.h"
#include "console.h"

namespace cliargs {

bool parse(Console& console, QCommandLineParser& parser, const QStringList& args, const QString& description,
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
        status = console.usage(parser.errorText());
        return false;
    }
    if (parser.isSet(help)) {
        console.out() << parser.helpText();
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
    return QCommandLineOption(QStringLiteral("seconds"),
                              QStringLiteral("Look for %1 for at most S seconds (default 5).").arg(what),
                              QStringLiteral("S"), QStringLiteral("5"));
}

bool readSeconds(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (!ok || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool interfacesExist(Console& console, const QStringList& names, int& status)
{
    if (names.isEmpty())
        return true;
    QStringList known;
    for (const AdapterInfo& adapter : listAdapters(nullptr))
        known << adapter.name;
    for (const QString& name : names) {
        if (!known.contains(name)) {
            status = console.usage(QStringLiteral("there is no adapter named \"%1\"").arg(name));
            return false;
        }
    }
    return true;
}

} // namespace cliargs
