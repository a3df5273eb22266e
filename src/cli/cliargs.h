#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class Console;

// The options and argument checks the commands share.
namespace cliargs {

// Parses a command's options; on --help prints it and sets `status` to 0, on an error to 2.
bool parse(Console& console, QCommandLineParser& parser, const QStringList& args, const QString& description,
           const QString& positional, int& status);

QCommandLineOption interfaceOption();
QCommandLineOption userOption(const QString& whose);
QCommandLineOption passwordFileOption();
QCommandLineOption findSecondsOption(const QString& what);

// A whole number of seconds from low to high.
bool readSeconds(const QString& text, int low, int high, int& value);

// Every adapter named with --interface exists (otherwise discovery would quietly find nothing).
bool interfacesExist(Console& console, const QStringList& names, int& status);

} // namespace cliargs
