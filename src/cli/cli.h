// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// Exit statuses of quillscope-cli; each kind of failure has its own.
namespace cliexit {
constexpr int kOk = 0;
constexpr int kFailed = 1;           // the capture did not take a frame
constexpr int kUsage = 2;            // unknown option or command, missing argument, no password to be had
constexpr int kNotConfirmed = 3;     // sent, but the device's replies did not confirm it in time
constexpr int kNoCaptureRights = 4;  // neither root nor CAP_NET_RAW and CAP_NET_ADMIN
constexpr int kUnknownMac = 5;       // no device with that MAC answered
constexpr int kWrongCredentials = 6; // the user name or password is not what the device reports
constexpr int kInvalidValue = 7;     // a MAC, address or name that may not be sent
constexpr int kBadFile = 8;          // a plan or password file that cannot be read, or a row in it that is wrong
constexpr int kRefused = 9;          // it would clash with another device or cut the device off (--force)
constexpr int kNotAllApplied = 10;   // apply: at least one row was not applied
constexpr int kAsBefore = 11;        // restore: the device answered as before all along
constexpr int kNoAdapter = 12;       // no adapter to discover on: none has an IPv4 address, or none opens
constexpr int kWriteFailed = 13;     // the output could not be written (a full disk, an I/O error)
constexpr int kHistoryLost = 14;     // events of the run could not be written to history
constexpr int kInterrupted = 130;    // SIGINT or SIGTERM before the command was done
constexpr int kOutputClosed = 141;   // standard output's reader went away (a closed pipe), as SIGPIPE ends a program
} // namespace cliexit

// What the command line talks to, so the commands can be run without a terminal in tests.
struct CliContext {
    QTextStream* out = nullptr;
    QTextStream* err = nullptr;
    // An environment variable's value; null when it is not set.
    std::function<QString(const char* name)> environment;
    // Asks for a secret without echo; false when there is no terminal to ask on.
    std::function<bool(const QString& prompt, QString& secret)> askSecret;
    // True once the user asked the program to stop (SIGINT, SIGTERM).
    std::function<bool()> interrupted;
    // The program's own path, for the advice on capabilities.
    QString programPath;
    // Whether this process may capture at all; null asks the system.
    std::function<bool()> captureRights;
    // Why standard output could not be written, in the system's words, and whether its reader went
    // away (a closed pipe). Null: only the stream's own status tells, without a reason.
    std::function<QString()> outputFailure;
    std::function<bool()> outputClosed;
    // Where history is kept (--history; empty: the usual place), and whether none is (--no-history).
    QString historyFile;
    bool historyOff = false;
    // Events of the run that could not be written to history (set as the run ends).
    qint64 historyUnwritten = 0;
    // Standard error is the journal: each line it gets starts with its priority.
    bool errorsToJournal = false;
};

// The journal's priorities (syslog's levels) of what the program says.
namespace clipriority {
constexpr int kError = 3;
constexpr int kWarning = 4;
constexpr int kNotice = 5;
constexpr int kInfo = 6;
} // namespace clipriority

// Runs one command line (arguments[0] is the program) and returns the exit status.
int runCli(const QStringList& arguments, CliContext& context);

// The command line's own texts are translated in this context (English unless the locale asks for
// Chinese).
class Cli {
    Q_DECLARE_TR_FUNCTIONS(Cli)
};
