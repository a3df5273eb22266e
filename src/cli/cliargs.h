// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class Console;

// The options and argument checks the commands share.
namespace cliargs {

// Parses a command's options (args[0] is "quillscope-cli COMMAND"); on --help prints its help and
// sets `status` to 0, on an error to 2. `positional` is "NAME description" of the one argument.
bool parse(Console& console, QCommandLineParser& parser, const QStringList& args, const QString& description,
           const QString& positional, int& status);

QCommandLineOption interfaceOption();
QCommandLineOption userOption(const QString& whose);
QCommandLineOption passwordFileOption();
QCommandLineOption findSecondsOption(const QString& what);
QCommandLineOption dryRunOption();
QCommandLineOption formatOption(const QStringList& formats, const QString& what);
// --history FILE (where history is kept) and --no-history (none kept), for the commands that
// discover; --history alone for the one that reads it.
QList<QCommandLineOption> historyOptions(bool withOff = true);
// Takes the history options into the context; false, with the status, when they contradict.
bool readHistoryOptions(Console& console, const QCommandLineParser& parser, int& status);

// A whole number of seconds from low to high.
bool readSeconds(const QString& text, int low, int high, int& value);

// The --format value, in any case, if it is one of `formats` (lower case); else a usage error.
bool readFormat(Console& console, const QString& text, const QStringList& formats, QString& format, int& status);

// What the commands that send share: the output, how long to wait, and whether to send at all.
struct RunOptions {
    QString format;
    int confirmSeconds = 10;
    int findSeconds = 5;
    bool dryRun = false;
};
// Reads --user (required), --format, --confirm-seconds, --seconds and --dry-run into `run` (whose
// confirmSeconds is the default); on a wrong value sets `status` and returns false.
bool readRunOptions(Console& console, const QCommandLineParser& parser, const QCommandLineOption& user,
                    const QCommandLineOption& format, const QStringList& formats, const QCommandLineOption& confirm,
                    const QCommandLineOption& seconds, RunOptions& run, int& status);

// Every adapter named with --interface exists (otherwise discovery would quietly find nothing).
bool interfacesExist(Console& console, const QStringList& names, int& status);

// No positional argument was given where the command takes none.
bool noArguments(Console& console, const QCommandLineParser& parser, int& status);

} // namespace cliargs
