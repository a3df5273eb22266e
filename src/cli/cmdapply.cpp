// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli apply: configure many devices from a plan (the output of list, a device list saved
// by the window, a report of an earlier apply, or a CSV file).
#include "clicommands.h"

#include "cliargs.h"
#include "clioutput.h"
#include "clisession.h"
#include "console.h"
#include "deviceregistry.h"
#include "devicesteps.h"
#include "planfile.h"

#include <QUuid>

// Runs in stages that each may end the command: options, plan file, contradictions within the
// plan, discovery with the password, and planning against what the devices report. Sending starts
// only after all of them, so an early return from any stage leaves the devices untouched. From the
// point where the session exists, its destructor closes discovery and history on every return.
int runApply(Console& console, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption user = cliargs::userOption(QStringLiteral("the devices report"));
    const QCommandLineOption passwordFile = cliargs::passwordFileOption();
    const QStringList formats{"table", "json"};
    const QCommandLineOption format =
        cliargs::formatOption(formats, QStringLiteral("the result of every row, as a table or a JSON document"));
    // The default of 10 matches the one in RunOptions. It applies to sets only; whether the option
    // was really given is asked again when the deadlines are chosen.
    const QCommandLineOption confirm(
        QStringLiteral("confirm-seconds"),
        QStringLiteral("Wait at most S seconds for each device to confirm (default 10 for a set, 60 for a reboot or "
                       "a restore)."),
        QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption seconds = cliargs::findSecondsOption(QStringLiteral("the devices"));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Also send addresses that another device would answer with, and "
                                                  "settings that would likely cut a device off."));
    parser.addOptions(
        {user, passwordFile, format, confirm, seconds, force, cliargs::dryRunOption(), cliargs::interfaceOption()});
    parser.addOptions(cliargs::historyOptions());
    int status = cliexit::kOk;
    if (!cliargs::parse(
            console, parser, args,
            QStringLiteral(
                "Configures many devices in one run. FILE is a plan: the CSV, JSON or JSON lines of list (edited), a "
                "device list saved by the window in either language, a report of an earlier apply or of the window's "
                "batch, or a CSV file with the columns mac, action, ip, netmask, gateway, name, name_hex and mode. A "
                "row's action is set (the default), reboot or restore; a reboot or restore that a report says was "
                "applied is not done again. An empty value keeps the device's own; a row whose mode is DHCP leaves "
                "the device's addresses alone. The plan is checked as a whole before "
                "the password is asked: one device twice, or one address for two devices, is refused (9). Clashes "
                "are judged on the plan's final state, so devices may swap addresses. Every row ends with one "
                "reason: applied, unchanged, other-values, not-confirmed, as-before, wrong-credentials, clash, "
                "unusable-address, not-found, interrupted, failed (planned in a dry run)."),
            QStringLiteral("FILE The plan."), status))
        return status;
    // Must come before the session is built, because the CliSession constructor reads the history
    // settings from the console's context.
    if (!cliargs::readHistoryOptions(console, parser, status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return console.usage(QStringLiteral("give exactly one FILE (see --help)"));
    cliargs::RunOptions run;
    if (!cliargs::readRunOptions(console, parser, user, format, formats, confirm, seconds, run, status))
        return status;

    // The whole plan is read and checked before a password is asked or a frame sent.
    planfile::ReadResult file = planfile::read(parser.positionalArguments().constFirst());
    if (!file.ok())
        return console.fail(cliexit::kBadFile, file.failure);
    // Looks at the rows together, before discovery, so a plan at odds with itself is refused
    // whichever devices are online.
    const QString contradiction = planfile::contradiction(file.rows);
    if (!contradiction.isEmpty())
        return console.fail(cliexit::kRefused, Cli::tr("%1; nothing sent").arg(contradiction));
    QVector<MacAddress> macs;
    for (PlanRow& row : file.rows) {
        // The flag belongs to the run, not to the plan, so it is copied to each row, where
        // planning can see it.
        row.force = parser.isSet(force);
        macs << row.mac;
    }
    Credentials credentials;
    CliSession session(console, QStringLiteral("apply"));
    // Takes the MAC addresses of the whole plan, so that one search serves all rows. On failure it
    // has already set the status to return.
    if (!devicesteps::prepare(console, parser, user, passwordFile, macs, run.findSeconds, session, credentials, status))
        return status;
    // Files the replies still held by the engine; without this the plan would be compared with
    // older records of the devices.
    session.drain();
    QVector<RowPlan> rows = planRows(session.registry(), file.rows, &credentials);
    for (RowPlan& row : rows) {
        // A missing device does not stop the run: its row only gets a clearer text, and the other
        // rows go on.
        if (row.reason == RowReason::NotFound)
            row.text = Cli::tr("no reply within %1 s").arg(run.findSeconds);
        // A new name no device takes is a fault of the plan, as in the file: nothing is sent.
        if (row.reason == RowReason::NameTooLong)
            return console.fail(cliexit::kBadFile,
                                QStringLiteral("%1: line %2: the name is longer than %3 bytes; nothing sent")
                                    .arg(parser.positionalArguments().constFirst())
                                    .arg(row.row.line)
                                    .arg(kMaxNameBytes));
    }
    // Reboots and restores may restart a device, which takes longer than a set.
    ChangeRun::Deadlines deadlines;
    // Without --confirm-seconds a set gets 10 * 1000 = 10000 ms and a restart gets the registry's
    // longer limit. With --confirm-seconds 25 both get 25000 ms. The parser's isSet is false for a
    // mere default value, which is what tells the two cases apart.
    deadlines.setMs = run.confirmSeconds * 1000;
    deadlines.restartMs = parser.isSet(confirm) ? run.confirmSeconds * 1000 : DeviceRegistry::kRebootConfirmMs;
    bool interrupted = false;
    // The step returns false when it was interrupted, hence the negation. It updates `rows` in
    // place, and a dry run skips it, leaving the rows as planned. The id is created once per run,
    // so all commands of one apply share it.
    if (!run.dryRun)
        interrupted = !devicesteps::run(
            console, session, rows, deadlines,
            CommandOrigin{QStringLiteral("apply"), QUuid::createUuid().toString(QUuid::WithoutBraces)});
    // Printed before the interrupt is looked at, so that a run cut short still reports how far
    // each row got.
    clioutput::printResults(console, run.format, QStringLiteral("apply"), run.dryRun, rows);
    if (interrupted)
        return cliexit::kInterrupted;
    // One row without success is enough for kNotAllApplied; the report, not the exit status, tells
    // which row it was.
    const bool allDone =
        std::all_of(rows.begin(), rows.end(), [](const RowPlan& row) { return reasonIsSuccess(row.reason); });
    return allDone ? cliexit::kOk : cliexit::kNotAllApplied;
}
