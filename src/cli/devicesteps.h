// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"
#include "changerun.h"
#include "commandtracker.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QVector>

class CliSession;
class Console;

// The steps that every command to devices takes: may it capture at all, the password, finding the
// devices, running a plan and saying how each row ended.
namespace devicesteps {

// Discovery can work here at all; otherwise the same advice as the window's status bar.
bool captureAllowed(Console& console, int& status);

// Discovers until every MAC has answered, and the segment has had time to answer one request of
// the adapter's own (so other devices, whose addresses a change must not take, are known too);
// until the time is up; or until it is clear that no adapter can be used.
void findDevices(Console& console, CliSession& session, const QStringList& adapters, const QVector<MacAddress>& macs,
                 int seconds);

// What a command to devices needs before it may send, in this order: the adapters named exist,
// capture rights, the password, and the devices found (or no usable adapter, status 12). False, with
// the exit status, when one is missing.
bool prepare(Console& console, const QCommandLineParser& parser, const QCommandLineOption& user,
             const QCommandLineOption& passwordFile, const QVector<MacAddress>& macs, int findSeconds,
             CliSession& session, Credentials& credentials, int& status);

// Sends the planned rows and waits until every row has its outcome, or the user interrupts (then
// sent rows end as not confirmed, unsent ones as interrupted). False when interrupted.
bool run(Console& console, CliSession& session, QVector<RowPlan>& rows, const ChangeRun::Deadlines& deadlines,
         const CommandOrigin& origin);

} // namespace devicesteps
