// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicesteps.h"

#include "captureadvice.h"
#include "capturerights.h"
#include "changerun.h"
#include "cliargs.h"
#include "clisecrets.h"
#include "clisession.h"
#include "console.h"
#include "deviceregistry.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>

namespace devicesteps {

namespace {

// After the first reply, the receive thread asks again within 500 ms and every device answers that.
constexpr qint64 kSegmentSettlesMs = 1500;

} // namespace

bool captureAllowed(Console& console, int& status)
{
    const CliContext& context = console.context();
    // A captureRights callback in the context replaces the built-in check; haveCaptureRights runs
    // only when none is set.
    if (context.captureRights ? context.captureRights() : haveCaptureRights())
        return true;
    status = console.fail(cliexit::kNoCaptureRights, CaptureAdvice::noCaptureDetails(console.context().programPath));
    return false;
}

void findDevices(Console& console, CliSession& session, const QStringList& adapters, const QVector<MacAddress>& macs,
                 int seconds)
{
    session.start(adapters);
    QElapsedTimer sinceFirst;
    session.waitFor(
        [&] {
            if (console.interrupted())
                return true;
            // A capture problem ends the wait only while the registry is empty; once a device is
            // known, the search goes on.
            if (session.registry().count() == 0)
                return !session.captureProblem().isEmpty();
            // The clock starts when this condition first sees a device, not when the session
            // starts: seen at 400 ms, the wait ends at about 1900 ms at the earliest.
            if (!sinceFirst.isValid())
                sinceFirst.start();
            // With no MACs, all_of is true and the settling time alone decides.
            return sinceFirst.elapsed() >= kSegmentSettlesMs &&
                   std::all_of(macs.begin(), macs.end(),
                               [&](const MacAddress& mac) { return session.registry().find(mac) != nullptr; });
        },
        seconds * 1000);
}

bool prepare(Console& console, const QCommandLineParser& parser, const QCommandLineOption& user,
             const QCommandLineOption& passwordFile, const QVector<MacAddress>& macs, int findSeconds,
             CliSession& session, Credentials& credentials, int& status)
{
    const QStringList adapters = parser.values(QStringLiteral("interface"));
    credentials.user = parser.value(user);
    // The order counts: the password is not read when an adapter or the capture rights are
    // missing.
    if (!cliargs::interfacesExist(console, adapters, status) || !captureAllowed(console, status) ||
        !readPassword(console, parser.value(passwordFile), credentials.user, credentials.password, status))
        return false;
    findDevices(console, session, adapters, macs, findSeconds);
    if (console.interrupted()) {
        status = cliexit::kInterrupted;
        return false;
    }
    // Only an empty registry makes a capture problem fatal. MACs that did not answer are not
    // reported here, so the caller must look them up itself.
    if (session.registry().count() == 0 && !session.captureProblem().isEmpty()) {
        status = console.fail(cliexit::kNoAdapter, session.captureProblem());
        return false;
    }
    return true;
}

bool run(Console& console, CliSession& session, QVector<RowPlan>& rows, const ChangeRun::Deadlines& deadlines,
         const CommandOrigin& origin)
{
    ChangeRun change(session.registry(), [&session] { session.drain(); });
    change.setOrigin(origin);
    change.start(rows, deadlines);
    session.waitFor([&] { return change.finished() || console.interrupted(); }, INT_MAX);
    // Taken from the change and not from the interrupt flag, so a run that finished just as the
    // user interrupted still counts as complete.
    const bool interrupted = !change.finished();
    if (interrupted)
        change.abandon();
    // Read back after abandon(), so the caller's rows hold the outcomes that abandoning gave them.
    rows = change.rows();
    return !interrupted;
}

} // namespace devicesteps
